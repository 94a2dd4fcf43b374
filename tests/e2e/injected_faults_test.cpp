// Faults put into the board on purpose, and what the firmware does under
// them: with the display unplugged the drive loop keeps its timing to the
// cycle; with the converter stuck the motors follow the stuck code, not the
// inputs; with UART2's receiver holding its buffer the console reads the
// same byte again and again. Each injection is a note in the record.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "image_run.h"

namespace e2e {
namespace {

using sim::MotorState;

bool noted(const sim::RecordLog& log, const std::string& what) {
  for (const sim::Note& n : log.notes)
    if (n.source == "injected" && n.what.find(what) != std::string::npos) return true;
  return false;
}

// The motor pins' changes, by name and time.
std::vector<std::tuple<Cycles, std::string, bool, bool>> motor_changes(const ImageRun& run) {
  std::vector<std::tuple<Cycles, std::string, bool, bool>> out;
  for (const sim::PinEvent& e : run.log.pins) {
    const std::string pin = run.log.name(e);
    if (pin == "RA2" || pin == "RA3" || pin == "RB13" || pin == "RB10") out.emplace_back(e.t, pin, e.output, e.level);
  }
  return out;
}

TEST(InjectedFaults, WithTheDisplayUnpluggedTheMotorsKeepTheirTiming) {
  auto level = [](Cycles t) { return static_cast<uint16_t>((t / sim::ms_to_cycles(300)) % 2 ? 900 : 100); };
  ImageRun with, without;
  for (ImageRun* run : {&with, &without}) run->set_codes(level, level);
  without.board.unplug_display();
  with.run_to(sim::ms_to_cycles(2000));
  without.run_to(sim::ms_to_cycles(2000));
  const auto changes = motor_changes(with);
  ASSERT_GT(changes.size(), 8u);
  EXPECT_EQ(motor_changes(without), changes);
  EXPECT_TRUE(noted(without.log, "display module unplugged"));
  EXPECT_FALSE(without.board.display().showing());
  EXPECT_EQ(without.board.display().pixels_written(), 0u);
  EXPECT_GT(without.log.spi_frames.size(), 0u) << "SPI1 still sends; nothing listens";
  EXPECT_EQ(trouble(without.log), "");
}

TEST(InjectedFaults, WithTheConverterStuckTheMotorsFollowTheStuckCode) {
  ImageRun run;
  run.set_codes(100, 100);  // would drive left forward, right back
  run.board.stick_converter(900);
  const auto cycles = run.run_cycles(5);
  ASSERT_EQ(cycles.size(), 5u);
  EXPECT_EQ(cycles[4].text, "900 900");
  EXPECT_EQ(cycles[4].left, MotorState::Back);
  EXPECT_EQ(cycles[4].right, MotorState::Forward);
  EXPECT_TRUE(noted(run.log, "every conversion gives 900"));
}

TEST(InjectedFaults, WithTheReceiverHoldingItsBufferTheConsoleReadsOneByteForEver) {
  ImageRun run("console-demo.elf");
  run.board.hold_uart_receive_buffer();
  run.board.terminal().type("ab\r");
  run.run_to(sim::ms_to_cycles(40));
  const std::string& screen = run.board.terminal().received();
  // The prompt, then the first byte echoed again and again until the line
  // is full; 'b' and the return never get through.
  ASSERT_GE(screen.size(), 2u + 20);
  EXPECT_EQ(screen.substr(0, 2), "> ");
  EXPECT_EQ(screen.substr(2, 20), std::string(20, 'a'));
  EXPECT_EQ(screen.find('b'), std::string::npos);
  EXPECT_TRUE(noted(run.log, "never frees its buffer"));
}

}  // namespace
}  // namespace e2e
