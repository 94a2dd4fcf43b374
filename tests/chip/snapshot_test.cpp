// Snapshots of the board: taken while every kind of clock event is pending
// (a timer period, a core-timer match, a conversion's flag, an SPI frame
// shifting, a UART frame going out, the terminal typing, a DMA cell about
// to run), the board run on, then put back and run on again: the record
// from the snapshot on is the same both times, event for event, and so are
// the panel and what the terminal got.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "board/board.h"
#include "sfr.h"

namespace sim::test {
namespace {

namespace a = sfr::address;

class Snapshot : public ::testing::Test {
 protected:
  void write(uint32_t address, uint32_t value) {
    ASSERT_EQ(board.chip().bus().write(sfr::physical(address), 4, value), Access::Ok) << std::hex << address;
  }
  void run_for(Cycles c) { board.chip().clock().advance_to(board.chip().clock().now() + c); }

  // Everything the log holds, as text.
  std::string log_text() const {
    std::ostringstream s;
    for (const auto& e : log.pins) s << 'p' << e.t << log.name(e) << e.output << e.level;
    for (const auto& f : log.spi_frames) s << 's' << f.t << ':' << f.value << f.cs;
    for (const auto& b : log.uart_bytes) s << 'u' << b.t << ':' << int(b.value);
    for (const auto& n : log.faults) s << 'f' << n.what;
    for (const auto& n : log.notes) s << 'n' << n.what;
    for (const auto& n : log.gaps) s << 'g' << n.what;
    s << '|' << board.terminal().received() << '|' << board.display().pixels_written();
    return s.str();
  }

  Board board;
  RecordLog log{board.chip().record()};
};

TEST_F(Snapshot, RunOnFromASnapshotGivesTheSameRecord) {
  board.set_an1_code([](Cycles t) { return static_cast<uint16_t>(t / 1000 % 1024); });
  // Timer5 at 1 ms, the converter scanning AN1/AN5, UART2 at 115200 with
  // the DMA feeding its transmitter, SPI1 on the display's pins.
  write(a::PR5, 40000);
  write(a::T5CONSET, 0x8000);
  write(a::AD1CHS, 0x05010000);
  write(a::AD1CON3, 0x0F01);
  write(a::AD1CON2, 0x0005);
  write(a::AD1CON1, 0x80E4);
  write(a::RPB9R, 2);
  write(a::U2RXR, 4);
  write(a::U2BRG, 86);
  write(a::U2MODE, 0x0008);
  write(a::U2STA, 0x1400);
  write(a::U2MODESET, 0x8000);
  write(a::RPB11R, 3);
  write(a::TRISBCLR, 0x0007);  // DC, CS, RST
  write(a::LATBSET, 0x0004);
  write(a::SPI1BRG, 3);
  write(a::SPI1CON, 0x8120);
  board.chip().core_timer().set_compare(30'000);
  run_for(1000);
  board.terminal().type("typed while the frames go");
  write(a::U2TXREG, 'x');
  write(a::U2TXREG, 'y');
  write(a::SPI1BUF, 0x2A);  // a command frame, shifting
  write(a::DMACONSET, 0x8000);
  write(a::DCH1ECON, 0x10 | (55u << 8));  // a cell per U2TX event
  write(a::DCH1SSA, 0x100);
  write(a::DCH1SSIZ, 4);
  write(a::DCH1DSA, sfr::physical(a::U2TXREG));
  write(a::DCH1DSIZ, 1);
  write(a::DCH1CSIZ, 1);
  write(a::DCH1CONSET, 0x80);
  run_for(7);
  ASSERT_GT(board.chip().clock().save().events.size(), 5u) << "the snapshot is to hold events of many kinds";

  const Board::Snapshot snapshot = board.save();
  const size_t pins_then = log.pins.size();
  write(a::SPI1BUF, 0x55);  // what happens after the snapshot must be undone
  run_for(ms_to_cycles(30));
  const std::string first = log_text();
  ASSERT_GT(log.pins.size(), pins_then + 50);

  board.restore(snapshot);
  EXPECT_EQ(log.pins.size(), pins_then) << "the log goes back to the snapshot";
  write(a::SPI1BUF, 0x55);
  run_for(ms_to_cycles(30));
  EXPECT_EQ(log_text(), first);
  EXPECT_GT(board.chip().record().spi_frames(), 1u);
  EXPECT_GT(board.chip().record().uart_bytes(UartDirection::Rx), 10u);
}

// A snapshot taken before a power-on gives back the chip as it was then.
TEST_F(Snapshot, RestoreUndoesAPowerOnAndAnInjectedFault) {
  write(a::TRISACLR, 0x0004);
  write(a::LATASET, 0x0004);
  const Board::Snapshot snapshot = board.save();
  board.stick_converter(7);
  board.power_on();
  EXPECT_FALSE(board.chip().ports().is_output(Pin::RA2));
  board.restore(snapshot);
  EXPECT_TRUE(board.chip().ports().is_output(Pin::RA2));
  EXPECT_TRUE(board.chip().ports().level(Pin::RA2));
  uint32_t lat = 0;
  ASSERT_EQ(board.chip().bus().read(sfr::physical(a::LATA), 4, lat), Access::Ok);
  EXPECT_EQ(lat & 0x4, 0x4u);
}

}  // namespace
}  // namespace sim::test
