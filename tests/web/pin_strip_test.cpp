// The logic strip's segments: a lone change shows at its bucket, a burst
// shows as busy and then the level it ended on, and a bucket still open is
// held back until it is over.
#include <gtest/gtest.h>

#include <vector>

#include "web/pin_strip.h"

namespace {

using namespace sim::web;
using sim::Cycles;

constexpr Cycles kUs = 40;  // SYSCLK cycles in a microsecond
constexpr Cycles kMs = 1000 * kUs;

struct Change {
  Cycles t;
  bool level;  // driven by the chip
};

struct Case {
  const char* name;
  std::vector<Change> changes;
  Cycles taken_at;
  std::vector<std::pair<Cycles, StripValue>> expected;  // (t, value) of line 0
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Strip : public ::testing::TestWithParam<Case> {};

TEST_P(Strip, Segments) {
  sim::Record record;
  record.add_trace("A");
  record.add_trace("B");  // not shown: its changes make no segments
  PinStrip strip(record, {0});
  for (const Change& c : GetParam().changes) {
    record.pin({c.t, 0, true, c.level});
    record.pin({c.t, 1, true, c.level});
  }
  std::vector<std::pair<Cycles, StripValue>> got;
  for (const StripSegment& s : strip.take(GetParam().taken_at)) {
    EXPECT_EQ(s.line, 0);
    got.emplace_back(s.t, s.value);
  }
  EXPECT_EQ(got, GetParam().expected);
}

using V = StripValue;
INSTANTIATE_TEST_SUITE_P(
    Table, Strip,
    ::testing::Values(
        Case{"quiet_line", {}, 10 * kMs, {{0, V::Undriven}}},
        Case{"one_change", {{2500 * kUs, true}}, 10 * kMs, {{0, V::Undriven}, {2 * kMs, V::High}}},
        Case{"burst_then_steady",
             {{3000 * kUs, true}, {3100 * kUs, false}, {3200 * kUs, true}},
             10 * kMs,
             {{0, V::Undriven}, {3 * kMs, V::Busy}, {4 * kMs, V::High}}},
        Case{"burst_then_change_in_the_next_bucket",
             {{3000 * kUs, true}, {3100 * kUs, false}, {4500 * kUs, true}},
             10 * kMs,
             {{0, V::Undriven}, {3 * kMs, V::Busy}, {4 * kMs, V::High}}},
        Case{"burst_over_two_buckets",
             {{3000 * kUs, true}, {3500 * kUs, false}, {4000 * kUs, true}, {4500 * kUs, false}},
             10 * kMs,
             {{0, V::Undriven}, {3 * kMs, V::Busy}, {5 * kMs, V::Low}}},
        Case{"same_level_again_shows_nothing_new",
             {{2000 * kUs, true}, {5000 * kUs, true}},
             10 * kMs,
             {{0, V::Undriven}, {2 * kMs, V::High}}},
        Case{"open_bucket_held_back", {{9500 * kUs, true}}, 9700 * kUs, {{0, V::Undriven}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Strip, OpenBucketShowsOnceOver) {
  sim::Record record;
  record.add_trace("A");
  PinStrip strip(record, {0});
  record.pin({3000 * kUs, 0, true, true});
  record.pin({3100 * kUs, 0, true, false});
  EXPECT_EQ(strip.take(3200 * kUs).size(), 1u);  // only the line's state at attach
  const auto later = strip.take(3 * kMs + kMs);
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].value, V::Busy);
  const auto steady = strip.take(5 * kMs);
  ASSERT_EQ(steady.size(), 1u);
  EXPECT_EQ(steady[0].t, 4 * kMs);
  EXPECT_EQ(steady[0].value, V::Low);
}

}  // namespace
