// A motor's state as its two direction pins show it: off while either pin is
// undriven (an input, as before the motor set-up), otherwise forward, back or
// hold (both low). Both pins high is shown as "both": the H-bridge would short.
// This is the board's own reading (sim::motor_state), done here on pin levels
// replayed from a record, so that a trace can show the state at every change.
#pragma once

#include <string>

namespace sim::cli {

enum class MotorView { Off, Hold, Forward, Back, Both };

struct PinView {
  bool output = false;
  bool level = false;
};

inline MotorView motor_view(PinView forward, PinView back) {
  if (!forward.output || !back.output) return MotorView::Off;
  if (forward.level && back.level) return MotorView::Both;
  if (forward.level) return MotorView::Forward;
  if (back.level) return MotorView::Back;
  return MotorView::Hold;
}

inline const char* motor_view_name(MotorView v) {
  switch (v) {
    case MotorView::Off: return "off";
    case MotorView::Hold: return "hold";
    case MotorView::Forward: return "forward";
    case MotorView::Back: return "back";
    case MotorView::Both: return "both";
  }
  return "?";
}

// The board's wiring: which pin drives which direction.
inline constexpr const char* kLeftForwardPin = "RA2";
inline constexpr const char* kLeftBackPin = "RA3";
inline constexpr const char* kRightForwardPin = "RB13";
inline constexpr const char* kRightBackPin = "RB10";

}  // namespace sim::cli
