// The board's history for going backwards, on the real image: kept within
// its memory limit by thinning, and every snapshot it keeps leads back to
// the same run, event for event.
#include <gtest/gtest.h>

#include "board_record.h"
#include "debug/history.h"
#include "image_run.h"

namespace e2e {
namespace {

using sim::ms_to_cycles;
using sim::debug::History;

TEST(History, StaysWithinItsLimitAndEachSnapshotRunsOnToTheSameRecord) {
  ImageRun run;
  run.set_codes([](Cycles t) { return static_cast<uint16_t>(t / 7919 % 1024); },
                [](Cycles t) { return static_cast<uint16_t>(1023 - t / 6007 % 1024); });
  // Room for about a dozen snapshots; one asked for every 5 ms over 600 ms.
  History sizing(run.board, run.emu, ms_to_cycles(5), size_t{1} << 40);
  sizing.after_slice();
  const size_t one = sizing.bytes();
  History history(run.board, run.emu, ms_to_cycles(5), 12 * one);
  const Cycles end = ms_to_cycles(600);
  for (Cycles t = 0; t < end; t += ms_to_cycles(1)) {
    run.run_to(t);
    history.after_slice();
    ASSERT_LE(history.bytes(), 12 * one) << "at " << t;
  }
  run.run_to(end);
  EXPECT_GT(history.every(), ms_to_cycles(5)) << "thinned out";
  ASSERT_GE(history.size(), 4u);
  EXPECT_EQ(history.stamp(0).at, 0u) << "the start stays";
  for (size_t i = 1; i < history.size(); ++i) EXPECT_GT(history.stamp(i).at, history.stamp(i - 1).at);

  const std::string first = whole_record(run.log, run.board, run.emu);
  for (size_t i : {size_t{0}, history.size() / 2, history.size() - 1}) {
    SCOPED_TRACE(i);
    history.restore(i);
    EXPECT_EQ(history.now(), history.stamp(i));
    run.run_to(end);
    EXPECT_EQ(whole_record(run.log, run.board, run.emu), first);
  }
}

}  // namespace
}  // namespace e2e
