// The board's serial terminal on UART2's pins: it types only once the
// chip's transmit line is up, reaches the chip only through U2RXR, hears the
// chip only through RPB9R, and both wires carry the frames bit by bit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board.h"
#include "board/host_board.h"
#include "platform/p32mx250.h"

namespace {

using sim::Cycles;
using sim::Pin;

class SerialTerminalTest : public ::testing::Test {
 protected:
  SerialTerminalTest() : host(board) {}

  // 115200 baud 8N1 with both directions on; PPS as given.
  void open(uint32_t u2rxr = 4, uint32_t rpb9r = 2) {
    RPB9R = rpb9r;
    U2RXR = u2rxr;
    U2BRG = 86;
    U2MODE = 0x0008;
    U2STA = 0x1400;
    U2MODESET = 0x8000;
  }

  std::string drain_receive() {
    std::string out;
    while (U2STA & 0x1) out += char(U2RXREG);
    return out;
  }

  // The level of `pin` in the record at time t.
  bool level_at(const char* pin, Cycles t) const {
    bool level = false;
    for (const sim::PinEvent& e : log.pins)
      if (log.name(e) == pin && e.t <= t) level = e.level;
    return level;
  }

  sim::Board board;
  sim::RecordLog log{board.chip().record()};
  sim::HostBoard host;
  static constexpr Cycles kBit = 348;
};

TEST_F(SerialTerminalTest, WaitsForTheLineFromTheChipThenTypesBackToBack) {
  board.terminal().type("hi");
  host.advance(sim::ms_to_cycles(1));
  EXPECT_EQ(log.uart_bytes.size(), 0u);
  const Cycles opened = board.chip().clock().now();
  open();
  host.advance(sim::ms_to_cycles(1));
  EXPECT_EQ(drain_receive(), "hi");
  const auto& bytes = log.uart_bytes;
  ASSERT_EQ(bytes.size(), 2u);
  EXPECT_GE(bytes[0].t, opened);
  EXPECT_LE(bytes[0].t, opened + board.terminal().wait_poll() + 10 * sim::HostBoard::kCyclesPerAccess);
  EXPECT_EQ(bytes[1].t - bytes[0].t, 10 * kBit);
  EXPECT_EQ(board.terminal().waiting(), 0u);
}

TEST_F(SerialTerminalTest, BothWiresCarryTheFrames) {
  open();
  board.terminal().type("\x35");  // 0011 0101
  host.advance(20 * kBit);
  const Cycles start = log.uart_bytes.at(0).t;
  unsigned received = 0;
  for (int i = 0; i < 8; ++i) received |= unsigned(level_at("RB8", start + kBit * (1 + i) + kBit / 2)) << i;
  EXPECT_EQ(received, 0x35u);
  EXPECT_FALSE(level_at("RB8", start + kBit / 2)) << "start bit";
  EXPECT_TRUE(level_at("RB8", start + 9 * kBit + kBit / 2)) << "stop bit";

  U2TXREG = 0xA6;  // 1010 0110
  host.advance(20 * kBit);
  const Cycles sent = log.uart_bytes.at(1).t;
  unsigned transmitted = 0;
  for (int i = 0; i < 8; ++i) transmitted |= unsigned(level_at("RB9", sent + kBit * (1 + i) + kBit / 2)) << i;
  EXPECT_EQ(transmitted, 0xA6u);
  EXPECT_EQ(board.terminal().received(), "\xA6");
}

// U2RXR elsewhere: the typed byte reaches no receiver (noted). U2TX on no
// pin: the terminal hears nothing, and with no line up it types nothing.
TEST_F(SerialTerminalTest, ReachesTheChipOnlyThroughItsPins) {
  open(/*u2rxr=RA1*/ 0);
  board.terminal().type("x");
  host.advance(sim::ms_to_cycles(1));
  EXPECT_EQ(drain_receive(), "");
  bool noted = false;
  for (const auto& n : log.notes) noted |= n.what.find("U2RX does not listen") != std::string::npos;
  EXPECT_TRUE(noted);
  EXPECT_EQ(board.terminal().waiting(), 0u);
}

TEST_F(SerialTerminalTest, HearsTheChipOnlyThroughItsPin) {
  open(/*u2rxr=*/4, /*rpb9r=none*/ 0);
  board.terminal().type("x");
  U2TXREG = 'y';
  host.advance(sim::ms_to_cycles(1));
  EXPECT_EQ(board.terminal().received(), "");
  EXPECT_EQ(board.terminal().waiting(), 1u);  // the line from the chip never came up
  // UART2 did send: the byte just went nowhere the terminal listens.
  ASSERT_EQ(log.uart_bytes.size(), 1u);
  EXPECT_EQ(log.uart_bytes[0].direction, sim::UartDirection::Tx);
}

}  // namespace
