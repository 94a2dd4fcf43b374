// The software reset: the CPU restarts at the reset vector with the chip's
// models reset, the record counts each reset, and the image boots again.
#include <gtest/gtest.h>

#include "emu_probe.h"

namespace {

TEST(EmuReset, SoftwareResetRestartsTheImageAndIsCounted) {
  e2e::ProbeRun run("emu-reset.elf");
  run.run_for_us(1000);
  const auto& rec = run.record();
  EXPECT_TRUE(rec.faults.empty());
  ASSERT_GE(rec.resets.size(), 3u);

  // After each reset RA0 is an input again (ports reset) and the image,
  // booting anew, drives it high before the next reset.
  for (size_t i = 0; i < rec.resets.size(); ++i) {
    const sim::Cycles from = rec.resets[i];
    const sim::Cycles to = i + 1 < rec.resets.size() ? rec.resets[i + 1] : run.emu.now();
    bool released = false, driven_high = false;
    for (const auto& e : rec.pins) {
      if (e.pin != "RA0" || e.t < from || e.t >= to) continue;
      if (!e.output) released = true;
      if (released && e.output && e.level) driven_high = true;
    }
    EXPECT_TRUE(released) << "reset " << i;
    EXPECT_TRUE(driven_high) << "reset " << i;
  }
}

}  // namespace
