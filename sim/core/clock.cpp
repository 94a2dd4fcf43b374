#include "core/clock.h"

#include <algorithm>

namespace sim {

Clock::Handle Clock::schedule(Cycles at, std::function<void()> action) {
  const Handle h = next_seq_++;
  // The new event has the highest sequence number yet, so it goes after
  // (here: in front of) every event at the same cycle.
  auto pos = std::partition_point(events_.begin(), events_.end(), [at](const Event& e) { return e.at > at; });
  events_.insert(pos, Event{at, h, std::move(action)});
  return h;
}

void Clock::cancel(Handle handle) {
  // A handle whose event has run or was cancelled is ignored.
  auto it = std::find_if(events_.begin(), events_.end(), [handle](const Event& e) { return e.seq == handle; });
  if (it != events_.end()) events_.erase(it);
}

void Clock::run_due(Cycles t) {
  while (!events_.empty() && events_.back().at <= t) {
    // Taken off first: the action may schedule or cancel events.
    Event e = std::move(events_.back());
    events_.pop_back();
    if (e.at > now_) now_ = e.at;
    e.action();
  }
}

void Clock::reset() {
  now_ = 0;
  events_.clear();
}

}  // namespace sim
