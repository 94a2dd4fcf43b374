/*
 * Keeps a knob's recent settings as time-ordered steps, so a question about an earlier moment
 * finds the setting then in force.
 */
#include "web/knob_input.h"

namespace sim::web {

void KnobInput::set_code(int code, Cycles now) {
  // Asked up to 500 and set at 480, the step starts at 501, so the answers already given stand.
  const Cycles from = now > latest_asked_ ? now : latest_asked_ + 1;
  while (steps_.size() > 1 && steps_.back().from >= from) steps_.pop_back();
  if (steps_.back().from >= from) {
    steps_.back().code = code;  // the only step, and nobody has asked yet
  } else {
    steps_.push_back({from, code});
  }
  while (steps_.size() > 1 && steps_[1].from + kKeptHistory < latest_asked_) steps_.pop_front();
}

double KnobInput::volts_at(Cycles t) {
  if (t > latest_asked_) latest_asked_ = t;
  for (auto it = steps_.rbegin(); it != steps_.rend(); ++it)
    if (it->from <= t) return scale_.volts(it->code);
  return scale_.volts(steps_.front().code);
}

}  // namespace sim::web
