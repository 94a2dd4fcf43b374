// Interrupt entry and return with a GCC interrupt handler: the handler
// runs at the request's priority (Cause.RIPL copied into Status.IPL), is
// never re-entered before it clears its flag, is held off while Status.IPL
// is not below the priority, and is never entered on a delay slot.
#include <gtest/gtest.h>

#include "emu_probe.h"

namespace {

class EmuInterrupts : public ::testing::Test {
 protected:
  e2e::ProbeRun run{"emu-interrupts.elf"};

  void run_to_phase(unsigned phase) {
    for (int i = 0; i < 200 && run.word("irq_phase") < phase; ++i) run.run_for_us(100);
    ASSERT_GE(run.word("irq_phase"), phase);
  }
};

TEST_F(EmuInterrupts, HandlerRunsAtItsPriorityWithoutReentry) {
  run_to_phase(3);
  run.run_for_us(2000);
  EXPECT_EQ(run.word("irq_ipl_seen"), 2u);
  EXPECT_EQ(run.word("irq_max_depth"), 1u);
  EXPECT_EQ(run.emu.interrupts_taken(), run.word("irq_ticks"));
  EXPECT_TRUE(run.log.faults.empty());
}

TEST_F(EmuInterrupts, IplEqualToThePriorityHoldsTheRequestOff) {
  run_to_phase(2);
  EXPECT_EQ(run.word("irq_ticks_masked_end"), run.word("irq_ticks_masked_start"));
  // The request raised while masked is taken once IPL drops.
  run_to_phase(3);
  EXPECT_GE(run.word("irq_ticks"), run.word("irq_ticks_masked_end") + 3);
}

TEST_F(EmuInterrupts, OneEntryPerTimerPeriod) {
  run_to_phase(3);
  const uint32_t before = run.word("irq_ticks");
  run.run_for_us(10'000);  // 100 periods of 4000 cycles
  const uint32_t taken = run.word("irq_ticks") - before;
  EXPECT_GE(taken, 99u);
  EXPECT_LE(taken, 101u);
}

TEST_F(EmuInterrupts, TickCounterPresetInRamWrapsInTheImage) {
  run_to_phase(3);
  const uint32_t preset = 0xFFFFFFFE;
  run.emu.write_memory(run.address_of("irq_ticks"), {0xFE, 0xFF, 0xFF, 0xFF});
  run.run_for_us(1000);  // 10 periods
  const uint32_t counted = run.word("irq_ticks") - preset;
  EXPECT_GE(counted, 9u);
  EXPECT_LE(counted, 10u);
  EXPECT_LT(run.word("irq_ticks"), 10u) << "the counter wraps";
}

TEST_F(EmuInterrupts, EpcNeverPointsIntoADelaySlot) {
  run_to_phase(3);
  run.run_for_us(2000);
  ASSERT_GE(run.word("irq_epc_count"), 16u);
  const uint32_t branch = run.address_of("irq_slot_loop");
  for (uint32_t epc : run.words("irq_epc_log", 16)) EXPECT_EQ(epc, branch);
}

// wait sleeps until the next interrupt: the clock idles from event to
// event, and the instruction after the wait runs once per interrupt.
TEST(EmuWait, SleepsUntilEachInterrupt) {
  e2e::ProbeRun run("emu-wait.elf");
  run.run_for_us(1000);
  const uint32_t ticks0 = run.word("wait_ticks");
  const uint64_t instructions0 = run.emu.instructions();
  run.run_for_us(10'000);  // 100 periods
  const uint32_t ticks = run.word("wait_ticks") - ticks0;
  EXPECT_GE(ticks, 99u);
  EXPECT_LE(ticks, 101u);
  // (The last wake-up may still be on its way back from the handler.)
  EXPECT_LE(run.word("wait_ticks") - run.word("wait_wakeups"), 1u);
  // Each period runs the handler and the loop, far fewer than its 4000 cycles.
  EXPECT_LT(run.emu.instructions() - instructions0, 100u * 400);
  EXPECT_GE(run.emu.cpu_cycles(), run.emu.now());
  EXPECT_TRUE(run.log.faults.empty());
}

}  // namespace
