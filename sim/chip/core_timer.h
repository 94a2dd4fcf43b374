// The core timer: CP0 Count advances once every two SYSCLK cycles (20 MHz);
// when it reaches CP0 Compare the core timer interrupt (IRQ 0, CTIF) is
// raised and Cause.TI set; writing Compare clears Cause.TI. Count is
// computed from the clock when read. Cause.DC (Count stopped) is not
// modelled. Count and Compare are CP0 registers: the CPU side (emulator or
// host board) reads and writes them here.
#pragma once

#include "core/clock.h"
#include "chip/intc.h"

namespace sim {

class CoreTimer : public EventOwner {
 public:
  CoreTimer(Clock& clock, InterruptController& intc) : clock_(clock), intc_(intc), owner_id_(clock.add_owner(*this)) {}

  uint32_t count() const;
  void set_count(uint32_t value);
  uint32_t compare() const { return compare_; }
  void set_compare(uint32_t value);
  bool timer_interrupt() const { return ti_; }  // Cause.TI

  // Count 0, Compare 0, no match pending (power-on).
  void reset();

  // Snapshots; the match is made again from the state.
  struct State {
    Cycles base_time;
    uint32_t base_count, compare;
    bool ti;
    Clock::Handle event;
  };
  State save() const { return {base_time_, base_count_, compare_, ti_, event_}; }
  void restore(const State& s) {
    base_time_ = s.base_time;
    base_count_ = s.base_count;
    compare_ = s.compare;
    ti_ = s.ti;
    event_ = s.event;
  }
  std::function<void()> remake(const EventTag&) override { return [this] { match(); }; }

 private:
  void schedule_match();
  void match();

  Clock& clock_;
  InterruptController& intc_;
  Cycles base_time_ = 0;
  uint32_t base_count_ = 0;
  uint32_t compare_ = 0;
  bool ti_ = false;
  Clock::Handle event_ = 0;
  uint16_t owner_id_;
};

}  // namespace sim
