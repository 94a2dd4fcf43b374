#include "clock.h"

namespace sim {

Clock::Handle Clock::schedule(Cycles at, std::function<void()> action) {
  Handle h = next_seq_++;
  events_.emplace(Key{at, h}, std::move(action));
  when_.emplace(h, at);
  return h;
}

void Clock::cancel(Handle handle) {
  auto it = when_.find(handle);
  if (it == when_.end()) return;
  events_.erase(Key{it->second, handle});
  when_.erase(it);
}

void Clock::advance_to(Cycles t) {
  while (!events_.empty() && events_.begin()->first.at <= t) {
    auto it = events_.begin();
    Key key = it->first;
    std::function<void()> action = std::move(it->second);
    events_.erase(it);
    when_.erase(key.seq);
    if (key.at > now_) now_ = key.at;
    action();
  }
  if (t > now_) now_ = t;
}

Cycles Clock::next_event() const { return events_.empty() ? UINT64_MAX : events_.begin()->first.at; }

void Clock::reset() {
  now_ = 0;
  events_.clear();
  when_.clear();
}

}  // namespace sim
