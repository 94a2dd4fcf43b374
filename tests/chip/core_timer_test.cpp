/*
 * Checks that Count steps every second cycle and that reaching Compare raises the core timer's
 * interrupt at the exact cycle.
 */
#include <vector>

#include "chip_fixture.h"

namespace sim::test {
namespace {

using CoreTimerTest = ChipTest;

TEST_F(CoreTimerTest, CountsAtHalfTheSystemClockAndMatchesCompare) {
  CoreTimer& ct = chip.core_timer();
  std::vector<Cycles> matches;
  chip.intc().on_event([&](int irq) {
    if (irq == irq::kCoreTimer) matches.push_back(now());
  });
  run_to(1001);
  EXPECT_EQ(ct.count(), 500u);
  // Count needs five steps to reach 3 (FFFFFFFF, 0, 1, 2, 3), ten cycles from this write at 1001,
  // so the match comes at 1011.
  ct.set_count(0xFFFFFFFE);  // across the wrap
  ct.set_compare(3);
  run_to(1001 + 2 * 5 - 1);
  EXPECT_TRUE(matches.empty());
  EXPECT_FALSE(ct.timer_interrupt());
  run_to(1001 + 2 * 5);
  EXPECT_EQ(matches, (std::vector<Cycles>{1011}));
  EXPECT_TRUE(ct.timer_interrupt());
  EXPECT_TRUE(chip.intc().flag(irq::kCoreTimer));

  ct.set_compare(ct.count());  // equal now: the next match is a full turn away
  EXPECT_FALSE(ct.timer_interrupt());
  // A full turn is 2^32 counts, or 2^33 cycles.
  run_to(1011 + (Cycles{1} << 33) - 1);
  EXPECT_EQ(matches.size(), 1u);
  run_to(1011 + (Cycles{1} << 33));
  EXPECT_EQ(matches.size(), 2u);
}

}  // namespace
}  // namespace sim::test
