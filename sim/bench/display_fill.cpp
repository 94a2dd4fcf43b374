#include "bench/display_fill.h"

namespace sim::bench {

std::optional<ScreenFill> first_screen_fill(const RecordLog& record, Cycles bit_cycles) {
  constexpr size_t kWords = 240 * 320;
  constexpr size_t kWindowFrames = 7;  // 0x2A x0 x1 0x2B y0 y1 0x2C
  const auto& f = record.spi_frames;
  for (size_t i = kWindowFrames - 1; i + kWords < f.size(); i++) {
    if (f[i].dc || f[i].value != 0x2C) continue;
    size_t words = 0;
    while (words < kWords && f[i + 1 + words].dc && f[i + 1 + words].bits == 16) words++;
    if (words < kWords) continue;
    const SpiFrame& first = f[i + 1 - kWindowFrames];
    const SpiFrame& last = f[i + kWords];
    return ScreenFill{last.t + 16 * bit_cycles - first.t, kWords * 16 * bit_cycles};
  }
  return std::nullopt;
}

}  // namespace sim::bench
