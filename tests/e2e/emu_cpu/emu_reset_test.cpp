// The software reset: the CPU restarts at the reset vector with the chip's
// models reset, the record counts each reset, and the image boots again.
#include <gtest/gtest.h>

#include "emu_probe.h"

namespace {

TEST(EmuReset, SoftwareResetRestartsTheImageAndIsCounted) {
  e2e::ProbeRun run("emu-reset.elf");
  run.run_for_us(1000);
  const auto& rec = run.log;
  EXPECT_TRUE(rec.faults.empty());
  ASSERT_GE(rec.resets.size(), 3u);

  // Between two resets RA0 is first an input again (ports reset) and then,
  // the image booting anew, driven high.
  for (size_t i = 0; i + 1 < rec.resets.size(); ++i) {
    const sim::Cycles from = rec.resets[i];
    const sim::Cycles to = rec.resets[i + 1];
    bool released = false, driven_high = false;
    for (const auto& e : rec.pins) {
      if (rec.name(e) != "RA0" || e.t < from || e.t >= to) continue;
      if (!e.output) released = true;
      if (released && e.output && e.level) driven_high = true;
    }
    EXPECT_TRUE(released) << "reset " << i;
    EXPECT_TRUE(driven_high) << "reset " << i;
  }
}

}  // namespace
