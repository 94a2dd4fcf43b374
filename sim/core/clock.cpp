#include "core/clock.h"

#include <algorithm>

namespace sim {

Clock::Handle Clock::schedule(Cycles at, std::function<void()> action, Tag tag) {
  const Handle h = next_seq_++;
  // The new event has the highest sequence number yet, so it goes after
  // (here: in front of) every event at the same cycle.
  auto pos = std::partition_point(events_.begin(), events_.end(), [at](const Event& e) { return e.at > at; });
  events_.insert(pos, Event{at, h, std::move(action), tag});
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

Clock::State Clock::save() const {
  State s{now_, next_seq_, {}};
  for (const Event& e : events_)
    if (e.tag.owner != 0) s.events.push_back({e.at, e.seq, e.tag});
  return s;
}

void Clock::restore(const State& s) {
  now_ = s.now;
  next_seq_ = s.next_seq;
  events_.clear();
  // Saved latest first, as the events were kept: they go back in that order.
  for (const State::Pending& p : s.events)
    events_.push_back(Event{p.at, p.seq, owners_.at(p.tag.owner - 1)->remake(p.tag), p.tag});
}

void Clock::reset() {
  now_ = 0;
  events_.clear();
}

}  // namespace sim
