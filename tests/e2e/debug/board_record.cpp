#include "board_record.h"

#include <cinttypes>
#include <cstdio>

#include "house/record_digest.h"

namespace e2e {

std::string whole_record(const sim::RecordLog& log, sim::Board& board, const sim::Emulator& emu) {
  std::string text;
  char line[200];
  for (const auto& e : log.pins) {
    std::snprintf(line, sizeof line, "pin %" PRIu64 " %s %d %d\n", e.t, log.name(e).c_str(), e.output, e.level);
    text += line;
  }
  for (const auto& f : log.spi_frames) {
    std::snprintf(line, sizeof line, "spi %" PRIu64 " %d %d %d %08X\n", f.t, f.dc, f.cs, f.bits, f.value);
    text += line;
  }
  for (const auto& b : log.uart_bytes) {
    std::snprintf(line, sizeof line, "uart %" PRIu64 " %d %02X\n", b.t, static_cast<int>(b.direction), b.value);
    text += line;
  }
  for (const auto* notes : {&log.faults, &log.gaps, &log.notes})
    for (const auto& n : *notes) text += std::to_string(n.t) + " " + n.source + ": " + n.what + "\n";
  for (sim::Cycles t : log.resets) text += "reset " + std::to_string(t) + "\n";
  Fnv64 panel;
  for (int y = 0; y < 320; ++y)
    for (int x = 0; x < 240; ++x) panel.add(std::to_string(board.display().pixel_rgb(x, y)));
  std::snprintf(line, sizeof line, "instructions %" PRIu64 "\ncycles %" PRIu64 "\npanel %016" PRIx64 "\n",
                emu.instructions(), emu.cpu_cycles(), panel.value());
  text += line;
  text += "terminal " + board.terminal().received() + "\n";
  return text;
}

}  // namespace e2e
