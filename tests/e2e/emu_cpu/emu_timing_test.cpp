// Time as the image sees it: CP0 Count at 20 MHz against instruction time,
// CP0 accesses in branch delay slots, and SFR accesses at their exact cycle.
#include <gtest/gtest.h>

#include "emu_probe.h"

namespace {

TEST(EmuTiming, CountAndDelaySlotReadsFollowInstructionTime) {
  e2e::ProbeRun run("emu-timing.elf");
  run.run_for_us(100);
  const auto r = run.words("timing_results", 8);
  EXPECT_EQ(r[0], 50u) << "Count over 100 instructions";
  EXPECT_EQ(r[1], 1u) << "mfc0 in a taken branch's delay slot, 2 instructions on";
  EXPECT_EQ(r[2], 0x1234u) << "mfc0 in the slot of a branch-likely not taken must not run";
  EXPECT_EQ(r[3], 2u) << "mfc0 in the delay slot of jr ra, 4 instructions on";
  EXPECT_EQ(r[4], 0xFFFFFFFBu + 10) << "Count written in a delay slot, read 20 instructions later";
  EXPECT_EQ(r[5], run.address_of("_ebase")) << "EBase";
  EXPECT_EQ(r[6], 0x20u) << "IntCtl: vector spacing 32";
  EXPECT_EQ(r[7], 0u) << "SRSCtl: no shadow register sets";
}

TEST(EmuTiming, SfrStoresInOneBlockLandOnTheirOwnCycles) {
  e2e::ProbeRun run("emu-timing.elf");
  run.run_for_us(100);
  std::vector<sim::PinEvent> ra0;
  for (const auto& e : run.log.pins)
    if (run.log.name(e) == "RA0" && e.t > 0) ra0.push_back(e);
  ASSERT_EQ(ra0.size(), 3u);  // becomes an output (low), goes high, goes low
  EXPECT_TRUE(ra0[0].output);
  EXPECT_FALSE(ra0[0].level);
  EXPECT_TRUE(ra0[1].level);
  EXPECT_FALSE(ra0[2].level);
  EXPECT_EQ(ra0[2].t - ra0[1].t, 100u);
  // The stores to TRISACLR and LATASET are five instructions apart (two
  // two-instruction `li` between them).
  EXPECT_EQ(ra0[1].t - ra0[0].t, 5u);
}

}  // namespace
