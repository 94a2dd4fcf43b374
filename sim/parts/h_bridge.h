// The H-bridge in front of a motor, as its two direction inputs set it: off
// while either input is undriven (as before the firmware sets the motor
// up), hold with both low, forward or back with one high. Both high would
// short the bridge: that is a state of its own.
#pragma once

#include "core/wire.h"

namespace sim {

enum class MotorState { Off, Hold, Forward, Back, Both };

// "off", "hold", "forward", "back", "both"
const char* motor_state_name(MotorState s);

constexpr MotorState motor_state(Level forward, Level back) {
  if (!forward.driven || !back.driven) return MotorState::Off;
  if (forward.high && back.high) return MotorState::Both;
  if (forward.high) return MotorState::Forward;
  if (back.high) return MotorState::Back;
  return MotorState::Hold;
}

class HBridge {
 public:
  HBridge(const Wire& forward, const Wire& back) : forward_(forward), back_(back) {}
  MotorState state() const { return motor_state(forward_.level(), back_.level()); }

 private:
  const Wire& forward_;
  const Wire& back_;
};

}  // namespace sim
