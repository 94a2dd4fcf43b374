// The four runs whose records must not change when the simulator's
// structure changes: the trundor image under the demo's sweep, the
// graphics test card, the serial console with typed lines and the display
// test image. Each record is reduced to a digest (record_digest.h); the
// numbers below were taken from the simulator before its renovation.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "board/board.h"
#include "emu/emulator.h"
#include "house/record_digest.h"
#include "cli/scenario.h"

namespace e2e {
namespace {

using sim::Cycles;

std::string line(const char* format, auto... values) {
  char text[160];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// The record's categories each in their own order, then the totals.
uint64_t digest(sim::Board& board, sim::Emulator& emu) {
  const sim::Record& r = board.chip().record();
  Fnv64 h;
  for (const auto& e : r.pins)
    h.add(line("pin %" PRIu64 " %s %s %d\n", e.t, e.pin.c_str(), e.output ? "out" : "in", e.level ? 1 : 0));
  for (const auto& f : r.spi_frames)
    h.add(line("spi %" PRIu64 " %d %d %d %08X\n", f.t, f.dc ? 1 : 0, f.cs ? 1 : 0, f.bits, f.value));
  for (const auto& b : r.uart_bytes) h.add(line("uart %" PRIu64 " %s %02X\n", b.t, b.direction.c_str(), b.value));
  for (const auto& n : r.faults) h.add(line("fault %" PRIu64 " ", n.t) + n.source + ": " + n.what + "\n");
  for (const auto& n : r.gaps) h.add(line("gap %" PRIu64 " ", n.t) + n.source + ": " + n.what + "\n");
  for (const auto& n : r.notes) h.add(line("note %" PRIu64 " ", n.t) + n.source + ": " + n.what + "\n");
  for (Cycles t : r.resets) h.add(line("reset %" PRIu64 "\n", t));
  h.add(line("instructions %" PRIu64 "\n", emu.instructions()));
  Fnv64 panel;
  for (int y = 0; y < 320; ++y)
    for (int x = 0; x < 240; ++x) panel.add(line("%06X", board.display().pixel_rgb(x, y)));
  h.add(line("panel %016" PRIX64 "\n", panel.value()));
  h.add("terminal " + board.terminal().received() + "\n");
  return h.value();
}

struct BoardRun {
  sim::Board board;
  sim::Emulator emu{board.chip()};
  explicit BoardRun(const char* image) { emu.load(std::string(TRUNDOR_TARGET_DIR) + "/" + image); }
  void run_to(Cycles t) { ASSERT_TRUE(emu.run_until(t).ok()); }
};

TEST(RecordEquality, DemoSweep) {
  BoardRun run("trundor.elf");
  const auto scenario = sim::cli::load_scenario(std::string(TRUNDOR_SOURCE_DIR) + "/demos/scenarios/sweep.json");
  run.board.set_an1_code([&](Cycles t) { return static_cast<uint16_t>(scenario.an1.code_at(t)); });
  run.board.set_an5_code([&](Cycles t) { return static_cast<uint16_t>(scenario.an5.code_at(t)); });
  run.run_to(*scenario.run_for);
  EXPECT_EQ(digest(run.board, run.emu), 0x2F8DD885E5FE1CD9ull);
}

TEST(RecordEquality, GraphicsTestCard) {
  BoardRun run("gfx-demo.elf");
  run.run_to(sim::ms_to_cycles(4000));
  EXPECT_EQ(digest(run.board, run.emu), 0x3D495547E6A7E72Bull);
}

TEST(RecordEquality, ConsoleWithTypedLines) {
  BoardRun run("console-demo.elf");
  run.board.terminal().type("hello\r");
  run.run_to(sim::ms_to_cycles(300));
  run.board.terminal().type("a second line\x7f\r");
  run.run_to(sim::ms_to_cycles(600));
  EXPECT_EQ(run.board.terminal().received(),
            "> hello\r\nhello\r\nhello\r\n> a second line\x7f \x7f\r\na second lin\r\na second lin\r\n> ");
  EXPECT_EQ(digest(run.board, run.emu), 0x9240FDA09F43EDB6ull);
}

TEST(RecordEquality, DisplayTestImage) {
  BoardRun run("display-test.elf");
  run.run_to(sim::ms_to_cycles(2000));
  EXPECT_EQ(digest(run.board, run.emu), 0x91F3ADD7198A4120ull);
}

}  // namespace
}  // namespace e2e
