// The one clock of a simulated board, in cycles of the chip's clock.
// Models schedule their next event and are touched only when it comes;
// events at the same cycle run in the order they were scheduled, so the
// same inputs always give the same record.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace sim {

using Cycles = uint64_t;

class Clock {
 public:
  using Handle = uint64_t;  // 0 is never a valid handle

  // `hz`: cycles per second, for the parts that keep time in seconds.
  explicit Clock(uint64_t hz) : hz_(hz) {}
  uint64_t hz() const { return hz_; }
  Cycles cycles_in_us(uint64_t us) const { return us * hz_ / 1'000'000; }

  Cycles now() const { return now_; }

  // Runs `action` when the clock reaches `at` (at once on the next advance
  // if `at` is not in the future). Returns a handle for cancel().
  Handle schedule(Cycles at, std::function<void()> action);
  Handle schedule_in(Cycles delay, std::function<void()> action) { return schedule(now_ + delay, std::move(action)); }
  void cancel(Handle handle);

  // Moves time forward to `t`, running every event due up to and including t
  // in order; an event sees now() equal to its own time. The CPU moves the
  // clock at every SFR access and mostly finds nothing due: that case is
  // handled here in the caller.
  void advance_to(Cycles t) {
    if (next_event() <= t) run_due(t);
    if (t > now_) now_ = t;
  }

  // Time of the earliest pending event, or UINT64_MAX.
  Cycles next_event() const { return events_.empty() ? UINT64_MAX : events_.back().at; }

  // Back to cycle 0 with no events (power-on).
  void reset();

 private:
  void run_due(Cycles t);

  struct Event {
    Cycles at;
    Handle seq;
    std::function<void()> action;
  };
  uint64_t hz_;
  Cycles now_ = 0;
  Handle next_seq_ = 1;
  // Pending events, latest first: the next one to run is at the back, so
  // running it is a pop_back. Only a handful are ever pending (a frame end,
  // a timer match, a UART frame's bits), and the vector keeps its capacity,
  // so scheduling allocates nothing once a run has warmed up.
  std::vector<Event> events_;
};

}  // namespace sim
