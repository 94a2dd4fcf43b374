/*
 * Maps each motor state to a fixed lowercase word, and any value outside the enum to "?".
 */
#include "parts/h_bridge.h"

namespace sim {

const char* motor_state_name(MotorState s) {
  switch (s) {
    case MotorState::Off: return "off";
    case MotorState::Hold: return "hold";
    case MotorState::Forward: return "forward";
    case MotorState::Back: return "back";
    case MotorState::Both: return "both";
  }
  return "?";
}

}  // namespace sim
