#include "bench/display_fill.h"

#include <algorithm>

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
    std::vector<Cycles> periods;
    periods.reserve(kWords - 1);
    for (size_t k = i + 2; k <= i + kWords; k++) periods.push_back(f[k].t - f[k - 1].t);
    std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
    return ScreenFill{first.t, last.t + 16 * bit_cycles - first.t, kWords * 16 * bit_cycles, periods[periods.size() / 2]};
  }
  return std::nullopt;
}

FrameGaps frame_gaps(const std::vector<SpiFrame>& frames, size_t first, size_t last, Cycles bit_cycles) {
  FrameGaps g;
  bool writing_memory = false;  // the last command was 0x2C: data words are pixels
  for (size_t i = first; i <= last && i < frames.size(); i++) {
    const SpiFrame& f = frames[i];
    if (i > first) {
      const SpiFrame& before = frames[i - 1];
      const Cycles end = before.t + static_cast<Cycles>(before.bits) * bit_cycles;
      const Cycles gap = f.t > end ? f.t - end : 0;
      if (writing_memory && before.dc && f.dc) {
        g.between_pixel_words += gap;
        g.pixel_word_gaps++;
      } else {
        g.elsewhere += gap;
      }
    }
    if (!f.dc) {
      writing_memory = f.value == 0x2C;
      if (writing_memory) g.memory_writes++;
    }
  }
  return g;
}

}  // namespace sim::bench
