/*
 * Sets Timer5 up through its registers, steps the simulated clock to chosen cycles and checks the
 * count, the interrupt flag and the cycle of each tick. The expected times follow from one rule:
 * the count restarts one step after it equals PR5, so a period lasts (PR5 + 1) times the
 * prescaler. Register writes take no simulated time here, so a test can take now() as its zero
 * point right beside the write that starts the timer.
 */
#include <vector>

#include "chip_fixture.h"

namespace sim::test {
namespace {

namespace a = sfr::address;

class Timer5Test : public ChipTest {
 protected:
  // Cycles at which T5IF was raised, until `until`.
  std::vector<Cycles> flag_times(Cycles until) {
    std::vector<Cycles> times;
    chip.intc().on_event([&](int irq) {
      if (irq == irq::kTimer5) times.push_back(now());
    });
    run_to(until);
    return times;
  }
};

TEST_F(Timer5Test, OneMillisecondTickIsExactlyPeriodic) {
  write(a::T5CON, 0);
  write(a::TMR5, 0);
  write(a::PR5, 40000);
  const Cycles start = now();
  write(a::T5CONSET, 0x8000);
  run_to(start + 10000);
  EXPECT_EQ(read(a::TMR5), 10000u);
  EXPECT_FALSE(chip.intc().flag(irq::kTimer5));

  // The 10000 cycles already run count towards the first tick, so the times are measured from the
  // start and not from this call.
  const std::vector<Cycles> times = flag_times(start + 3 * 40001);
  EXPECT_EQ(times, (std::vector<Cycles>{start + 40001, start + 80002, start + 120003}));
  EXPECT_TRUE(chip.intc().flag(irq::kTimer5));
  EXPECT_EQ(read(a::TMR5), 0u);
  EXPECT_EQ(chip.timer5().period_cycles(), 40001u);

  // No drift: a million ticks span 1000.025 s of bus clock.
  uint64_t ticks = 0;
  Cycles last = 0;
  chip.intc().on_event([&](int irq) {
    if (irq == irq::kTimer5) ++ticks, last = now();
  });
  run_to(start + 1'000'000 * 40001ull);
  // The first three ticks came before this handler was attached.
  EXPECT_EQ(ticks, 1'000'000u - 3);
  EXPECT_EQ(last, start + 40'001'000'000ull);
}

TEST_F(Timer5Test, PrescalerMultipliesThePeriod) {
  const unsigned prescale[8] = {1, 2, 4, 8, 16, 32, 64, 256};
  for (unsigned tckps = 0; tckps < 8; ++tckps) {
    write(a::T5CON, 0);
    write(a::TMR5, 0);
    write(a::PR5, 99);
    // Without this the flag left by the previous prescaler would fail the check just before the
    // match.
    write(a::IFS0CLR, 1u << 24);
    const Cycles start = now();
    write(a::T5CON, 0x8000 | (tckps << 4));
    // At 1:256 this is cycle 25599, where the count is still 99; the flag follows at 25600.
    run_to(start + 100 * prescale[tckps] - 1);
    EXPECT_FALSE(chip.intc().flag(irq::kTimer5)) << "TCKPS " << tckps;
    EXPECT_EQ(read(a::TMR5), 99u) << "TCKPS " << tckps;
    run_to(start + 100 * prescale[tckps]);
    EXPECT_TRUE(chip.intc().flag(irq::kTimer5)) << "TCKPS " << tckps;
  }
}

TEST_F(Timer5Test, WritesThatChangeNoSettingKeepThePrescalerPhase) {
  write(a::PR5, 99);
  const Cycles start = now();
  write(a::T5CON, 0x8070);  // 1:256
  run_to(start + 1000);     // inside a prescaler period
  write(a::T5CONSET, 0x8000);
  write(a::PR5, 99);
  // Cycle 1000 lies 232 cycles into the fourth count. A prescaler restarted there would put the
  // flag at 25832 instead of 25600.
  EXPECT_EQ(flag_times(start + 100 * 256), (std::vector<Cycles>{start + 100 * 256}));
}

TEST_F(Timer5Test, PeriodBelowTheCountRunsThroughTheWrapFirst) {
  write(a::PR5, 0xFFFF);
  write(a::T5CON, 0x8000);
  run_for(1000);
  const Cycles t = now();
  write(a::PR5, 10);  // TMR5 is 1000: counts on to 0xFFFF, wraps, then matches 10
  // 64536 cycles to the wrap, 10 more to reach the new period and one for the match.
  const std::vector<Cycles> times = flag_times(t + 0x10000 - 1000 + 11);
  EXPECT_EQ(times, (std::vector<Cycles>{t + 0x10000 - 1000 + 11}));
}

TEST_F(Timer5Test, StoppedTimerHoldsItsCountAndResumesFromIt) {
  write(a::PR5, 500);
  write(a::T5CON, 0x8000);
  run_for(300);
  write(a::T5CONCLR, 0x8000);
  run_for(10000);
  EXPECT_EQ(read(a::TMR5), 300u);
  EXPECT_FALSE(chip.intc().flag(irq::kTimer5));
  const Cycles t = now();
  write(a::T5CONSET, 0x8000);
  // From 300 to 500 takes 200 cycles, and the match one more.
  EXPECT_EQ(flag_times(t + 201), (std::vector<Cycles>{t + 201}));
}

TEST_F(Timer5Test, ExternalClockIsAGapAndTheTimerStaysStill) {
  write(a::PR5, 10);
  // Bit 1 selects the external clock. On the bus clock the flag would be up after 11 cycles.
  write(a::T5CON, 0x8002);
  run_for(1000);
  EXPECT_FALSE(chip.intc().flag(irq::kTimer5));
  ASSERT_EQ(log.gaps.size(), 1u);
  EXPECT_EQ(log.gaps[0].source, "TMR5");
}

}  // namespace
}  // namespace sim::test
