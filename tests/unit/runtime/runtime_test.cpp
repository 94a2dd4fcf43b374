// Thread steps, timed pause and the millisecond tick, run on the host: the
// tick counter is set by the test, and the register accesses of the tick
// and of PT_setup go to a fake chip.
#include "runtime/pt_quorvel_1_2_1.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "fake_chip.h"

namespace {

// A thread that waits on a condition once and then finishes. The counters
// show which parts of the body ran.
bool ready;
int above;       // runs of the code above the pause
int evaluated;   // evaluations of the condition
int below;       // runs of the code below the pause

bool check_ready() {
  ++evaluated;
  return ready;
}

char until_thread(struct pt *pt) {
  PT_ENTER(pt);
  ++above;
  PT_PAUSE_UNTIL(pt, check_ready());
  ++below;
  PT_FINISH(pt);
}

// A thread with one timed pause of pause_ms ticks.
unsigned int pause_ms;
int timed_above;
int timed_below;

char timed_thread(struct pt *pt) {
  PT_ENTER(pt);
  ++timed_above;
  PT_PAUSE_MSEC(pt, pause_ms);
  ++timed_below;
  PT_FINISH(pt);
}

class ThreadSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    ready = false;
    above = evaluated = below = 0;
    timed_above = timed_below = 0;
    PT_REWIND(&record);
  }
  struct pt record {};
};

TEST_F(ThreadSteps, PausesOnceEvenWhenTheConditionAlreadyHolds) {
  ready = true;
  EXPECT_EQ(until_thread(&record), PT_PAUSED);
  EXPECT_EQ(evaluated, 0) << "the condition is not evaluated on first arrival";
  EXPECT_EQ(below, 0);
  EXPECT_NE(record.lc, nullptr);

  EXPECT_EQ(until_thread(&record), PT_FINISHED);
  EXPECT_EQ(evaluated, 1);
  EXPECT_EQ(below, 1);
  EXPECT_EQ(above, 1) << "a resume does not re-run the code above the pause";
}

TEST_F(ThreadSteps, WaitsWhileTheConditionIsFalse) {
  until_thread(&record);
  void *site = record.lc;
  for (int call = 1; call <= 3; ++call) {
    EXPECT_EQ(until_thread(&record), PT_PAUSED);
    EXPECT_EQ(evaluated, call);
    EXPECT_EQ(record.lc, site);
  }
  ready = true;
  EXPECT_EQ(until_thread(&record), PT_FINISHED);
  EXPECT_EQ(above, 1);
  EXPECT_EQ(below, 1);
}

TEST_F(ThreadSteps, FinishRewindsAndTheNextCallStartsFromTheTop) {
  until_thread(&record);
  ready = true;
  ASSERT_EQ(until_thread(&record), PT_FINISHED);
  EXPECT_EQ(record.lc, nullptr);

  EXPECT_EQ(until_thread(&record), PT_PAUSED);
  EXPECT_EQ(above, 2);
  EXPECT_EQ(below, 1);
}

TEST_F(ThreadSteps, RewindWhilePausedRestartsTheBody) {
  until_thread(&record);
  PT_REWIND(&record);
  EXPECT_EQ(record.lc, nullptr);
  ready = true;
  EXPECT_EQ(until_thread(&record), PT_PAUSED) << "a rewound body arrives at its pause again";
  EXPECT_EQ(above, 2);
  EXPECT_EQ(evaluated, 0);
}

// Timed pause: set at tick `start`, it must hold at start + ms - 1 and end at
// start + ms, also where that sum passes 2^32 - 1.
struct TimedCase {
  uint32_t start;
  unsigned int ms;
};
std::ostream &operator<<(std::ostream &out, const TimedCase &c) {
  return out << "start " << c.start << ", " << c.ms << " ms";
}

class TimedPause : public ThreadSteps, public ::testing::WithParamInterface<TimedCase> {};

TEST_P(TimedPause, EndsExactlyMsTicksAfterArrival) {
  const TimedCase c = GetParam();
  pause_ms = c.ms;
  time_tick_millsec = c.start;
  ASSERT_EQ(timed_thread(&record), PT_PAUSED);

  if (c.ms > 0) {
    // Every tick up to the last one before the deadline keeps it paused.
    for (uint32_t t = 0; t < c.ms; ++t) {
      time_tick_millsec = c.start + t;
      ASSERT_EQ(timed_thread(&record), PT_PAUSED) << "released early at start + " << t;
    }
  }
  time_tick_millsec = c.start + c.ms;
  EXPECT_EQ(timed_thread(&record), PT_FINISHED);
  EXPECT_EQ(timed_above, 1) << "the deadline is set once, on arrival";
  EXPECT_EQ(timed_below, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Deadlines, TimedPause,
    ::testing::Values(TimedCase{0, 50}, TimedCase{1000, 1}, TimedCase{1000, 0},
                      // the deadline wraps past 2^32 - 1
                      TimedCase{0xFFFFFFF0u, 50}, TimedCase{0xFFFFFFFFu, 1}, TimedCase{0xFFFFFFD0u, 50},
                      // the deadline lands exactly on 0; it crosses 2^31
                      TimedCase{0xFFFFFFCEu, 50}, TimedCase{0x7FFFFFF0u, 50}));

TEST_F(ThreadSteps, TimedPauseIsReleasedByATickCounterThatRunsPastTheDeadline) {
  // A caller busy for longer than the pause finds the deadline behind it.
  pause_ms = 50;
  time_tick_millsec = 0xFFFFFFE0u;
  timed_thread(&record);
  time_tick_millsec = 0xFFFFFFE0u + 50 + 1000;
  EXPECT_EQ(timed_thread(&record), PT_FINISHED);
}

// The tick and PT_setup reach the chip through a fake one.
class Tick : public ::testing::Test {
 protected:
  fake::FakeChip chip;
};

TEST_F(Tick, HandlerClearsTheTimer5FlagBeforeCounting) {
  chip.reg(sfr::address::IFS0) = 0x11000001;  // T5IF and two other flags
  time_tick_millsec = 0xFFFFFFFFu;
  uint32_t tick_at_clear = 0;
  chip.on_store = [&](uint32_t, uint32_t) { tick_at_clear = time_tick_millsec; };

  Timer5Handler();

  ASSERT_EQ(chip.stores().size(), 1u);
  EXPECT_EQ(chip.stores()[0].address, sfr::physical(sfr::address::IFS0CLR));
  EXPECT_EQ(chip.stores()[0].value, 0x01000000u);
  EXPECT_EQ(chip.reg(sfr::address::IFS0), 0x10000001u) << "only T5IF is cleared";
  EXPECT_EQ(tick_at_clear, 0xFFFFFFFFu);
  EXPECT_EQ(time_tick_millsec, 0u) << "the counter wraps to 0";
}

TEST_F(Tick, SetupProgramsTimer5AndItsInterruptWithInterruptsOff) {
  // Reset-like values plus junk that the set-up has to clear.
  chip.reg(sfr::address::BMXCON) = 0x001F0041;
  chip.reg(sfr::address::ANSELA) = 0x0003;
  chip.reg(sfr::address::ANSELB) = 0xE00F;
  chip.reg(sfr::address::T5CON) = 0x2072;
  chip.reg(sfr::address::TMR5) = 0x1234;
  chip.reg(sfr::address::IPC5) = 0x1F1F1F1F;
  chip.reg(sfr::address::IFS0) = 0x01000010;
  chip.reg(sfr::address::IEC0) = 0x00000100;
  time_tick_millsec = 777;

  PT_setup();

  EXPECT_EQ(chip.reg(sfr::address::BMXCON), 0x001F0001u) << "only BMXWSDRM cleared";
  EXPECT_EQ(chip.reg(sfr::address::ANSELA), 0u);
  EXPECT_EQ(chip.reg(sfr::address::ANSELB), 0u);
  EXPECT_EQ(chip.reg(sfr::address::T5CON), 0x8000u) << "on, prescaler 1:1, peripheral clock";
  EXPECT_EQ(chip.reg(sfr::address::TMR5), 0u);
  EXPECT_EQ(chip.reg(sfr::address::PR5), 40000u) << "period PR5 + 1 = 40001 bus cycles";
  EXPECT_EQ(chip.reg(sfr::address::IPC5), 0x1F1F1F08u) << "T5IP = 2, T5IS = 0, other vectors untouched";
  EXPECT_EQ(chip.reg(sfr::address::IFS0), 0x00000010u);
  EXPECT_EQ(chip.reg(sfr::address::IEC0), 0x01000100u);
  EXPECT_EQ(time_tick_millsec, 0u);
  for (const auto &w : chip.cp0_writes) {
    if (w.reg == 12 && w.sel == 0) {
      EXPECT_EQ(w.value & 1u, 0u) << "interrupts were switched on";
    }
  }

  // The timer is configured while stopped, and switched on only once its
  // period is in place.
  const long on = chip.first_access(sfr::address::T5CONSET, fake::Access::Store);
  EXPECT_LT(chip.first_access(sfr::address::PR5, fake::Access::Store), on);
  EXPECT_LT(chip.first_access(sfr::address::T5CON, fake::Access::Store), on);
}

}  // namespace
