// The boot of the trundor image as one text: every pin edge, UART byte,
// fault, gap and note, and the first three Timer5 interrupt requests, each
// with its cycle, from power-on to the 40th SPI frame of the display's
// bring-up. The text is kept in boot_trace.txt: a change to how the simulator
// is built that changes what the boot shows appears as a readable diff.
//
// To accept an intended change, run the test with TRUNDOR_UPDATE_GOLDEN=1
// and review the diff of boot_trace.txt.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "board/board.h"
#include "emu/emulator.h"
#include "sim_command.h"

namespace e2e {
namespace {

using sim::Cycles;

// Writes each event of the record as a line, as it happens.
class TraceText : public sim::RecordSink {
 public:
  TraceText(const sim::Record& record, size_t max_frames) : record_(record), max_frames_(max_frames) {}

  void pin(const sim::PinEvent& e) override {
    if (full()) return;
    line(e.t, "pin " + record_.trace_name(e.pin) + (e.output ? " out " : " in ") + (e.level ? "1" : "0"));
  }
  void spi_frame(const sim::SpiFrame& f) override {
    if (full()) return;
    ++frames_;
    char text[64];
    std::snprintf(text, sizeof text, "spi %s %d 0x%0*X%s", f.dc ? "data" : "cmd", f.bits, f.bits / 4, f.value,
                  f.cs ? " (not selected)" : "");
    line(f.t, text);
  }
  void uart_byte(const sim::UartByte& b) override {
    line(b.t, std::string("uart ") + sim::uart_direction_name(b.direction) + " " + std::to_string(b.value));
  }
  void fault(const sim::Note& n) override { line(n.t, "fault " + n.source + ": " + n.what); }
  void gap(const sim::Note& n) override { line(n.t, "gap " + n.source + ": " + n.what); }
  void note(const sim::Note& n) override { line(n.t, "note " + n.source + ": " + n.what); }
  void reset(Cycles t) override { line(t, "reset"); }

  bool full() const { return frames_ >= max_frames_; }
  void line(Cycles t, const std::string& what) {
    if (full()) return;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%10" PRIu64 "  ", t);
    text_ += stamp + what + "\n";
  }
  const std::string& text() const { return text_; }

 private:
  const sim::Record& record_;
  size_t max_frames_;
  size_t frames_ = 0;
  std::string text_;
};

TEST(BootTrace, MatchesTheKeptTrace) {
  sim::Board board;
  TraceText trace(board.chip().record(), 40);
  board.chip().record().attach(trace);
  board.set_an1_code([](Cycles) { return uint16_t{600}; });
  board.set_an5_code([](Cycles) { return uint16_t{300}; });
  int requests = 0;
  board.chip().intc().on_event([&](int irq) {
    if (irq == sim::irq::kTimer5 && requests++ < 3) trace.line(board.chip().clock().now(), "interrupt request T5IF");
  });
  sim::Emulator emu(board.chip());
  emu.load(target_image("trundor.elf"));
  ASSERT_TRUE(emu.run_until(sim::ms_to_cycles(300)).ok());
  ASSERT_TRUE(trace.full()) << "the boot sent fewer than 40 SPI frames";
  board.finish();
  board.chip().record().detach(trace);

  const std::string golden_path = std::string(TRUNDOR_SOURCE_DIR) + "/tests/e2e/house/boot_trace.txt";
  if (std::getenv("TRUNDOR_UPDATE_GOLDEN") != nullptr) write_file(golden_path, trace.text());
  const std::string golden = read_file(golden_path);
  if (trace.text() == golden) return;
  // The first line that differs, and the whole trace beside the test's output.
  std::istringstream got(trace.text()), want(golden);
  std::string g, w;
  int n = 1;
  while (std::getline(got, g) && std::getline(want, w) && g == w) ++n;
  const std::string actual = std::string(TRUNDOR_TEST_OUTPUT_DIR) + "/boot_trace.actual.txt";
  write_file(actual, trace.text());
  ADD_FAILURE() << "the boot trace differs from boot_trace.txt at line " << n << ":\n  kept: " << w << "\n  now:  " << g
                << "\nwhole trace: " << actual;
}

}  // namespace
}  // namespace e2e
