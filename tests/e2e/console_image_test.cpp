// The console image in the emulator: lines typed by the board's serial
// terminal come back as the echo, then the line sent byte by byte, then the
// line sent with the DMA, byte for byte and at the configured baud rate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board.h"
#include "emu/emulator.h"
#include "sim_command.h"

namespace {

using sim::Cycles;

// 115200 baud with BRGH and U2BRG = 86: 348 cycles a bit, ten bits a frame.
constexpr Cycles kFrame = 3480;

struct ConsoleRun {
  sim::Board board;
  sim::RecordLog log{board.chip().record()};
  sim::Emulator emu{board.chip()};

  ConsoleRun() { emu.load(e2e::target_image("console-demo.elf")); }
  const std::string& screen() { return board.terminal().received(); }

  void run_ms(uint64_t ms) {
    const auto result = emu.run_until(emu.now() + sim::ms_to_cycles(ms));
    ASSERT_TRUE(result.ok()) << result.reason;
  }
  std::vector<sim::UartByte> bytes(const char* direction) {
    std::vector<sim::UartByte> out;
    for (const auto& b : log.uart_bytes)
      if (std::string(sim::uart_direction_name(b.direction)) == direction) out.push_back(b);
    return out;
  }
};

// What the console answers to one typed line.
std::string answer(const std::string& echo, const std::string& line) {
  return echo + line + "\r\n" + line + "\r\n> ";
}

struct ConsoleCase {
  const char* name;
  std::string typed;
  std::string expected;  // everything on the terminal after the first prompt
};

void PrintTo(const ConsoleCase& c, std::ostream* os) { *os << c.name; }

class ConsoleImage : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(ConsoleImage, AnswersWithEchoAndBothCopies) {
  const ConsoleCase& c = GetParam();
  ConsoleRun run;
  run.board.terminal().type(c.typed);
  run.run_ms(60);
  EXPECT_EQ(run.screen(), "> " + c.expected);
  EXPECT_TRUE(run.log.faults.empty()) << run.log.faults[0].source << ": " << run.log.faults[0].what;
  EXPECT_TRUE(run.log.resets.empty());
  EXPECT_TRUE(run.log.gaps.empty()) << run.log.gaps[0].what;
}

const std::string k64(64, 'w');

INSTANTIATE_TEST_SUITE_P(
    Lines, ConsoleImage,
    ::testing::Values(ConsoleCase{"hello", "hello\r", answer("hello\r\n", "hello")},
                      // One character: the DMA has nothing after the first byte.
                      ConsoleCase{"one_character", "x\r", answer("x\r\n", "x")},
                      // An empty line: the DMA thread sends nothing at all.
                      ConsoleCase{"empty_line", "\r", answer("\r\n", "")},
                      ConsoleCase{"delete", "abd\x7f" "c\r", answer("abd\x7f \x7f" "c\r\n", "abc")},
                      // A full line ends without a return and comes back cut
                      // to the 63 characters a message can hold.
                      ConsoleCase{"full_line", k64, answer(k64, k64.substr(0, 63))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConsoleImageTiming, BytesAtTheConfiguredRate) {
  ConsoleRun run;
  run.board.terminal().type("hello\r");
  run.run_ms(30);
  ASSERT_EQ(run.screen(), "> " + answer("hello\r\n", "hello"));

  // Typed bytes arrive back to back, one frame apart.
  const auto rx = run.bytes("rx");
  ASSERT_EQ(rx.size(), 6u);
  for (size_t i = 1; i < rx.size(); ++i) EXPECT_EQ(rx[i].t - rx[i - 1].t, kFrame) << i;

  // Each echo leaves after its byte has arrived in full.
  const auto tx = run.bytes("tx");
  ASSERT_EQ(tx.size(), 2u + 7 + 7 + 7 + 2);
  for (size_t i = 0; i < rx.size(); ++i) {
    const auto echo = tx[2 + i];  // after the prompt "> "
    EXPECT_EQ(echo.value, rx[i].value);
    EXPECT_GE(echo.t, rx[i].t + kFrame) << i;
  }

  // The two copies go out back to back: the FIFO (byte-wise) and the DMA
  // keep the line busy. The byte-wise copy follows the line feed at once.
  const size_t first_copy = 2 + 7;  // prompt, echo with line feed
  for (size_t i = first_copy; i < first_copy + 7; ++i) EXPECT_EQ(tx[i].t - tx[i - 1].t, kFrame) << i;
  const size_t second_copy = first_copy + 7;
  for (size_t i = second_copy + 1; i < second_copy + 5; ++i) EXPECT_EQ(tx[i].t - tx[i - 1].t, kFrame) << i;
}

// The run cut into many short stretches (as trundor-sim cuts it) gives the
// same bytes at the same times as one long stretch.
TEST(ConsoleImageTiming, SameBytesHoweverTheRunIsSliced) {
  ConsoleRun whole, sliced;
  whole.board.terminal().type("slices\r");
  sliced.board.terminal().type("slices\r");
  whole.run_ms(200);
  for (int i = 0; i < 200; ++i) sliced.run_ms(1);
  EXPECT_EQ(sliced.screen(), "> " + answer("slices\r\n", "slices"));
  ASSERT_EQ(sliced.log.uart_bytes.size(), whole.log.uart_bytes.size());
  for (size_t i = 0; i < whole.log.uart_bytes.size(); ++i) {
    EXPECT_EQ(sliced.log.uart_bytes[i].t, whole.log.uart_bytes[i].t) << i;
    EXPECT_EQ(sliced.log.uart_bytes[i].value, whole.log.uart_bytes[i].value) << i;
  }
}

// A long line typed straight after the first overruns the receive FIFO
// while the console is still answering; the console clears the overrun and
// goes on answering lines.
TEST(ConsoleImageTiming, KeepsAnsweringAfterAnOverrun) {
  ConsoleRun run;
  run.board.terminal().type("one\r" + std::string(20, 'z') + "\r");
  run.run_ms(30);
  bool overrun = false;
  for (const auto& n : run.log.notes) overrun |= n.what.find("overrun") != std::string::npos;
  EXPECT_TRUE(overrun);
  run.board.terminal().type("ok\r");
  run.run_ms(20);
  const std::string tail = answer("ok\r\n", "ok");
  ASSERT_GE(run.screen().size(), tail.size());
  EXPECT_EQ(run.screen().substr(run.screen().size() - tail.size()), tail) << run.screen();
}

TEST(ConsoleImageTiming, SecondLineAfterTheFirstAnswer) {
  ConsoleRun run;
  run.board.terminal().type("ab\r");
  run.run_ms(20);
  run.board.terminal().type("cd\r");
  run.run_ms(20);
  EXPECT_EQ(run.screen(), "> " + answer("ab\r\n", "ab") + answer("cd\r\n", "cd"));
}

}  // namespace
