// An analog input that a person sets while the board runs (a knob on the
// page): a level that steps to a new value from the moment it is set.
//
// The board asks for the level as a function of time, and must get the
// same answer whenever it asks about the same moment. The converter may
// ask about a moment slightly ahead of the CPU (the end of a sampling
// time), so a new setting takes effect just after the latest moment it has
// been asked about, never before.
#pragma once

#include <deque>

#include "core/analog.h"
#include "core/clock.h"

namespace sim::web {

class KnobInput {
 public:
  KnobInput(AnalogScale scale, int code) : scale_(scale), steps_{{0, code}} {}

  // From `now` on (or just after the latest moment already asked about).
  void set_code(int code, Cycles now);
  // The latest setting.
  int code() const { return steps_.back().code; }
  double volts() const { return scale_.volts(code()); }

  // The level at time t.
  double volts_at(Cycles t);

 private:
  struct Step {
    Cycles from;
    int code;
  };
  // Steps more than this far behind the latest question are forgotten, so
  // that a knob turned for hours keeps a short list.
  static constexpr Cycles kKeptHistory = 40'000'000;  // one simulated second

  AnalogScale scale_;
  std::deque<Step> steps_;  // in time order; the first is in force from time 0
  Cycles latest_asked_ = 0;
};

}  // namespace sim::web
