// The firmware's own register code, compiled for the host, on the board:
// the tick set-up, then the whole boot and the drive loop, with the test
// taking the place of the CPU's interrupt entry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/main.h"
#include "board/host_board.h"
#include "platform/plib.h"

// The thread runtime's tick, defined in the main module's translation unit.
void PT_setup(void);
extern "C" void Timer5Handler(void);
extern volatile unsigned int time_tick_millsec;

namespace sim::test {
namespace {

constexpr Cycles kTick = 40001;

// Takes the interrupt the CPU would take now: only Timer5 is expected.
void take_interrupts(HostBoard& host) {
  for (auto r = host.pending_interrupt(); r; r = host.pending_interrupt()) {
    ASSERT_EQ(r->vector, 20);
    ASSERT_EQ(r->priority, 2);
    Timer5Handler();
    ASSERT_FALSE(host.chip().intc().flag(irq::kTimer5));
  }
}

TEST(HostBoard, TickSetUpGivesTimer5AtPriorityTwoEvery40001Cycles) {
  Board board;
  RecordLog log(board.chip().record());
  HostBoard host(board);
  Pic32mx250& chip = board.chip();
  PT_setup();
  EXPECT_EQ(chip.bus_matrix().ram_wait_states(), 0u);
  for (Pin p : kAllPins) EXPECT_FALSE(chip.ports().is_analog(p)) << pin_name(p);
  EXPECT_EQ(time_tick_millsec, 0u);
  EXPECT_FALSE(host.pending_interrupt());  // interrupts still off

  INTEnableSystemMultiVectoredInt();
  EXPECT_TRUE(chip.multi_vector());
  EXPECT_FALSE(host.pending_interrupt());

  std::vector<Cycles> ends;
  for (unsigned k = 1; k <= 5; ++k) {
    const Cycles end = chip.timer5().next_period_end();
    ends.push_back(end);
    host.advance(end - 1 - chip.clock().now());
    EXPECT_FALSE(host.pending_interrupt()) << k;
    host.advance(1);
    take_interrupts(host);
    EXPECT_EQ(time_tick_millsec, k);
    EXPECT_FALSE(chip.intc().flag(irq::kTimer5)) << "the handler clears T5IF";
  }
  for (size_t i = 1; i < ends.size(); ++i) EXPECT_EQ(ends[i] - ends[i - 1], kTick);
}

// The firmware's CP0 accesses reach the core's model: Cause shows the core
// timer's match, read-only bits stay as they are, and a register the model
// does not have reads 0 whatever was written.
TEST(HostBoard, Cp0AccessesFollowTheCoresModel) {
  Board board;
  HostBoard host(board);
  constexpr uint32_t kCauseTI = 1u << 30;
  host.cp0_write(11, 0, host.cp0_read(9, 0) + 100);  // Compare 200 cycles ahead
  EXPECT_EQ(host.cp0_read(13, 0) & kCauseTI, 0u);
  host.advance(200);
  EXPECT_EQ(host.cp0_read(13, 0) & kCauseTI, kCauseTI);

  struct Case {
    unsigned reg, sel;
    uint32_t written, read;
  };
  for (const Case& c : std::vector<Case>{{14, 0, 0x9D001234, 0x9D001234},   // EPC
                                         {8, 0, 0x12345678, 0},             // BadVAddr: read-only
                                         {12, 0, 1u << 21, 0},              // Status.TS: read-only
                                         {16, 0, 0xFFFFFFFF, 0}}) {         // Config: not modelled
    host.cp0_write(c.reg, c.sel, c.written);
    EXPECT_EQ(host.cp0_read(c.reg, c.sel), c.read) << c.reg << "," << c.sel;
  }
}

struct Cycle {
  Cycles t;
  std::string text;  // the status line: both averages
  MotorState left, right;
};

TEST(HostBoard, BootAndDriveLoopWithSteadyInputs) {
  Board board;
  RecordLog log(board.chip().record());
  board.set_an1_code([](Cycles) { return uint16_t{600}; });
  board.set_an5_code([](Cycles) { return uint16_t{600}; });
  HostBoard host(board);
  host.set_time_limit(ms_to_cycles(1000));
  Pic32mx250& chip = board.chip();

  boot();
  const Cycles loop_start = chip.clock().now();
  EXPECT_TRUE(chip.ports().is_output(Pin::RB1));  // display chip select
  EXPECT_TRUE(chip.ports().is_analog(Pin::RB1));
  EXPECT_FALSE(chip.ports().is_output(Pin::RB3));
  EXPECT_TRUE(chip.ports().is_analog(Pin::RB3));
  EXPECT_FALSE(chip.ports().is_output(Pin::RA1));
  EXPECT_FALSE(chip.ports().is_analog(Pin::RA1));
  EXPECT_EQ(board.left_motor(), MotorState::Hold);
  EXPECT_EQ(board.right_motor(), MotorState::Hold);
  // The motor pins were undriven through the display bring-up (295 ms of waits).
  for (const PinEvent& e : log.pins) {
    const std::string pin = log.name(e);
    if (e.output && (pin == "RA2" || pin == "RA3" || pin == "RB13" || pin == "RB10")) {
      EXPECT_GE(e.t, ms_to_cycles(295)) << pin;
    }
  }

  // About five cycles; the fifth shows "600 600" again.
  std::vector<Cycle> cycles;
  std::string last = buffer;
  while (chip.clock().now() < loop_start + 5 * 50 * kTick + 10 * kTick) {
    take_interrupts(host);
    protothread_adc(&pt_adc);
    // A paused thread only reads the tick in RAM, which takes no bus access:
    // the loop's own time on the chip.
    host.advance(20);
    if (last != buffer) {
      last = buffer;
      cycles.push_back({chip.clock().now(), last, board.left_motor(), board.right_motor()});
    }
  }
  const std::vector<Cycle> expected = {
      {0, "150 150", MotorState::Forward, MotorState::Back},
      {0, "300 300", MotorState::Forward, MotorState::Back},
      {0, "450 450", MotorState::Forward, MotorState::Back},
      {0, "600 600", MotorState::Back, MotorState::Forward},
  };
  ASSERT_EQ(cycles.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(cycles[i].text, expected[i].text) << i;
    EXPECT_EQ(cycles[i].left, expected[i].left) << i;
    EXPECT_EQ(cycles[i].right, expected[i].right) << i;
  }
  // The first readings come 49..50 ticks after the loop starts, and the
  // cycles follow at 50 ticks plus the body.
  EXPECT_GE(cycles[0].t - loop_start, 49 * kTick);
  EXPECT_LT(cycles[0].t - loop_start, 55 * kTick);
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_GE(cycles[i].t - cycles[i - 1].t, 49 * kTick) << i;
    EXPECT_LT(cycles[i].t - cycles[i - 1].t, 55 * kTick) << i;
  }
}

}  // namespace
}  // namespace sim::test
