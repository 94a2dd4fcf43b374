// The clock's event order: what every model's timing rests on.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"

namespace sim::test {
namespace {

// Each event logs its name and the time it saw.
class ClockOrder : public ::testing::Test {
 protected:
  Clock clock{40'000'000};
  std::vector<std::pair<std::string, Cycles>> ran;

  Clock::Handle at(Cycles t, std::string name) {
    return clock.schedule(t, [this, name] { ran.emplace_back(name, clock.now()); });
  }
  using Log = std::vector<std::pair<std::string, Cycles>>;
};

TEST_F(ClockOrder, EventsRunByTimeThenInTheOrderScheduled) {
  at(30, "c1");
  at(10, "a1");
  at(30, "c2");
  at(20, "b");
  at(10, "a2");
  at(30, "c3");
  EXPECT_EQ(clock.next_event(), 10u);
  clock.advance_to(29);
  EXPECT_EQ(ran, (Log{{"a1", 10}, {"a2", 10}, {"b", 20}}));
  EXPECT_EQ(clock.now(), 29u);
  EXPECT_EQ(clock.next_event(), 30u);
  clock.advance_to(30);
  EXPECT_EQ(ran.size(), 6u);
  EXPECT_EQ(ran[3], (std::pair<std::string, Cycles>{"c1", 30}));
  EXPECT_EQ(ran[5], (std::pair<std::string, Cycles>{"c3", 30}));
  EXPECT_EQ(clock.next_event(), UINT64_MAX);
  clock.advance_to(5);  // time never goes back
  EXPECT_EQ(clock.now(), 30u);
}

TEST_F(ClockOrder, CancelRemovesOnlyThatEventAndIgnoresStaleHandles) {
  at(10, "a");
  const Clock::Handle b = at(10, "b");
  at(10, "c");
  const Clock::Handle d = at(5, "d");
  clock.cancel(b);
  clock.cancel(b);   // twice
  clock.cancel(0);   // never a handle
  clock.advance_to(7);
  clock.cancel(d);   // already ran
  at(8, "e");
  clock.advance_to(10);
  EXPECT_EQ(ran, (Log{{"d", 5}, {"e", 8}, {"a", 10}, {"c", 10}}));
}

TEST_F(ClockOrder, AnActionSchedulesAndCancelsWithinTheSameAdvance) {
  Clock::Handle doomed = 0;
  clock.schedule(10, [&] {
    ran.emplace_back("first", clock.now());
    at(10, "now");      // after the events already due at 10
    at(4, "past");      // not in the future: runs next, time stays
    at(15, "later");    // due before the advance ends
    at(30, "beyond");   // left pending
    clock.cancel(doomed);
  });
  at(10, "second");
  doomed = at(12, "doomed");
  clock.advance_to(20);
  EXPECT_EQ(ran, (Log{{"first", 10}, {"past", 10}, {"second", 10}, {"now", 10}, {"later", 15}}));
  EXPECT_EQ(clock.now(), 20u);
  EXPECT_EQ(clock.next_event(), 30u);
}

TEST_F(ClockOrder, ResetDropsPendingEventsAndGoesBackToZero) {
  at(10, "a");
  clock.advance_to(5);
  clock.reset();
  EXPECT_EQ(clock.now(), 0u);
  EXPECT_EQ(clock.next_event(), UINT64_MAX);
  clock.advance_to(100);
  EXPECT_TRUE(ran.empty());
}

}  // namespace
}  // namespace sim::test
