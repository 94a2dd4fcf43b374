/*
 * Checks what the board adds around the chip: volts turned into converter codes, input signals,
 * motor states read from the pins, and the HostBoard through which host code reaches the
 * registers. The Board tests write straight to the bus and advance the clock themselves. HostBoard
 * accesses move the clock on their own, and their bus trouble goes into the record, where a
 * RecordLog attached beforehand picks it up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "board/board.h"
#include "board/host_board.h"
#include "sfr.h"

namespace sim::test {
namespace {

namespace a = sfr::address;

TEST(Board, VoltsBecomeTheNearestCodeWithFullScaleAt3V3) {
  struct Case {
    double volts;
    uint16_t code;
  };
  // The code is volts / 3.3 * 1023, rounded: 1.65 V gives 511.5, which goes up to 512. Voltages
  // outside the range stop at 0 or 1023, and NAN gives 0.
  for (const Case& c : std::vector<Case>{{0.0, 0},
                                         {-0.2, 0},
                                         {NAN, 0},
                                         {1.65, 512},
                                         {3.3 / 1023 * 489.4, 489},
                                         {3.3 / 1023 * 489.6, 490},
                                         {3.3, 1023},
                                         {5.0, 1023}})
    EXPECT_EQ(Board::kAnalogScale.code(c.volts), c.code) << c.volts;
}

TEST(Board, InputsReachTheConverterAsCodes) {
  Board board;
  RecordLog log(board.chip().record());
  board.set_an1([](Cycles t) { return t < ms_to_cycles(1) ? 0.0 : 3.3; });
  board.set_an5_code([](Cycles) { return uint16_t{321}; });
  Adc& adc = board.chip().adc();
  Bus& bus = board.chip().bus();
  // AD1CON1 comes last because its value holds the ON bit, so conversions start with the other
  // settings in place.
  for (auto [reg, value] : {std::pair{a::AD1CHS, 0x05010000u}, {a::AD1CON3, 0x0F01u}, {a::AD1CON2, 0x0005u},
                            {a::AD1CON1, 0x80E4u}})
    ASSERT_EQ(bus.write(sfr::physical(reg), 4, value), Access::Ok);
  // AN1 steps from 0 to full scale at 1 ms, so at 2 ms BUF0 must hold a recent reading, not the
  // first one.
  board.chip().clock().advance_to(ms_to_cycles(2));
  EXPECT_EQ(adc.buffer(0), 1023);
  EXPECT_EQ(adc.buffer(1), 321);
}

TEST(Board, MotorStateFollowsTheDirectionPins) {
  struct Case {
    const char* what;
    uint32_t tris_clear, lat_set;  // port A bits 2 (forward), 3 (back)
    MotorState left;
  };
  const std::vector<Case> cases = {
      {"undriven", 0x0, 0x0, MotorState::Off},
      {"one pin driven", 0x4, 0x4, MotorState::Off},
      {"both low", 0xC, 0x0, MotorState::Hold},
      {"forward", 0xC, 0x4, MotorState::Forward},
      {"back", 0xC, 0x8, MotorState::Back},
      {"both high", 0xC, 0xC, MotorState::Both},
  };
  Board board;
  RecordLog log(board.chip().record());
  Bus& bus = board.chip().bus();
  for (const Case& c : cases) {
    // The SET and CLR registers change only the bits written, so without a fresh start the pins of
    // one case would carry over into the next.
    board.power_on();
    // The latch is set while the pin is still an input, so the pin begins to drive at its intended
    // level.
    ASSERT_EQ(bus.write(sfr::physical(a::LATASET), 4, c.lat_set), Access::Ok);
    ASSERT_EQ(bus.write(sfr::physical(a::TRISACLR), 4, c.tris_clear), Access::Ok);
    EXPECT_EQ(board.left_motor(), c.left) << c.what;
    EXPECT_EQ(board.right_motor(), MotorState::Off) << c.what;
  }
  // Bits 13 and 10 become outputs; with RB13 alone high the right motor runs forward.
  ASSERT_EQ(bus.write(sfr::physical(a::TRISBCLR), 4, 0x2400), Access::Ok);
  ASSERT_EQ(bus.write(sfr::physical(a::LATBSET), 4, 0x2000), Access::Ok);  // RB13
  EXPECT_EQ(board.right_motor(), MotorState::Forward);
  EXPECT_STREQ(motor_state_name(board.right_motor()), "forward");
}

TEST(HostBoard, AccessesCostTimeAndTroubleShowsInTheRecord) {
  Board board;
  RecordLog log(board.chip().record());
  HostBoard host(board);
  Pic32mx250& chip = board.chip();

  const uint32_t count0 = host.cp0_read(9, 0);
  host.advance(1000);
  const uint32_t count1 = host.cp0_read(9, 0);
  // Each reading costs one access, so the time between the two is the 1000 cycles plus one access,
  // and Count steps every second cycle.
  EXPECT_EQ(count1 - count0, (1000 + HostBoard::kCyclesPerAccess) / 2);  // Count at 20 MHz
  host.cp0_write(9, 0, 0xFFFFFFF0);                                       // WriteCoreTimer
  EXPECT_EQ(host.cp0_read(9, 0), 0xFFFFFFF0 + HostBoard::kCyclesPerAccess / 2);

  const Cycles before = chip.clock().now();
  host.store(sfr::physical(a::TRISBCLR), 1);  // RB0 becomes an output
  EXPECT_EQ(chip.clock().now(), before + HostBoard::kCyclesPerAccess);
  EXPECT_EQ(log.pins.back().t, before);  // the access happens, then time moves on

  host.store(0x1F8A0000, 7);         // decoded by nothing: bus error
  EXPECT_EQ(host.load(0x1F80F000), 0u);  // in the SFR window, not modelled: gap
  ASSERT_EQ(log.faults.size(), 1u);
  EXPECT_NE(log.faults[0].what.find("0x1F8A0000"), std::string::npos);
  EXPECT_EQ(log.gaps.size(), 1u);

  // The key sequence must come first and in this order, or the reset register refuses writes.
  // Setting the bit only arms the reset; reading RSWRST triggers it.
  for (uint32_t v : {0u, 0xAA996655u, 0x556699AAu}) host.store(sfr::physical(a::SYSKEY), v);
  host.store(sfr::physical(a::RSWRSTSET), 1);
  host.load(sfr::physical(a::RSWRST));
  EXPECT_EQ(host.software_resets(), 1);
  EXPECT_EQ(log.resets.size(), 1u);
}

TEST(HostBoard, PendingInterruptHonoursStatus) {
  Board board;
  RecordLog log(board.chip().record());
  HostBoard host(board);
  InterruptController& intc = board.chip().intc();
  host.store(sfr::physical(a::INTCONSET), 1u << 12);
  host.store(sfr::physical(a::IPC5SET), 3u << 2);  // Timer5 at priority 3
  host.store(sfr::physical(a::IEC0SET), 1u << 24);
  intc.raise(irq::kTimer5);
  struct Case {
    uint32_t status;
    bool taken;
  };
  // The request stays raised through all the cases, since asking for it does not clear it; only
  // Status changes. It is taken when IE is set, EXL and ERL are clear, and its priority of 3 is
  // above the IPL held from bit 10 up.
  for (const Case& c : std::vector<Case>{{0x0000, false},                // IE = 0
                                         {0x0001, true},                 // IE, IPL 0
                                         {0x0003, false},                // EXL
                                         {0x0005, false},                // ERL
                                         {0x0001 | (2u << 10), true},    // IPL 2 < 3
                                         {0x0001 | (3u << 10), false}})  // IPL 3
  {
    host.cp0_write(12, 0, c.status);
    EXPECT_EQ(host.pending_interrupt().has_value(), c.taken) << std::hex << c.status;
  }
}

}  // namespace
}  // namespace sim::test
