#include "motor/motor_driver.h"

#include "platform/p32mx250.h"

namespace {
constexpr unsigned int kLeftForward = 0x0004;   // RA2
constexpr unsigned int kLeftBack = 0x0008;      // RA3
constexpr unsigned int kRightForward = 0x2000;  // RB13
constexpr unsigned int kRightBack = 0x0400;     // RB10
}  // namespace

void setup_motors(void) {
  // Each pin becomes a digital output before its latch is cleared.
  TRISACLR = kLeftForward;
  ANSELACLR = kLeftForward;
  TRISACLR = kLeftBack;
  ANSELACLR = kLeftBack;
  LATACLR = kLeftForward;
  LATACLR = kLeftBack;

  TRISBCLR = kRightForward;
  ANSELBCLR = kRightForward;
  TRISBCLR = kRightBack;
  ANSELBCLR = kRightBack;
  LATBCLR = kRightForward;
  LATBCLR = kRightBack;
}

// A direction change clears the other pin before it raises the new one
// (break before make): with both pins high the H-bridge would short its
// supply for a moment.

void motor_left_forward(void) {
  LATACLR = kLeftBack;
  LATASET = kLeftForward;
}

void motor_left_back(void) {
  LATACLR = kLeftForward;
  LATASET = kLeftBack;
}

void motor_left_holds(void) {
  LATACLR = kLeftForward;
  LATACLR = kLeftBack;
}

void motor_right_forward(void) {
  LATBCLR = kRightBack;
  LATBSET = kRightForward;
}

void motor_right_back(void) {
  LATBCLR = kRightForward;
  LATBSET = kRightBack;
}

void motor_right_holds(void) {
  LATBCLR = kRightForward;
  LATBCLR = kRightBack;
}

void motors_go_ahead(void) {
  motor_left_forward();
  motor_right_forward();
}

void motors_go_back(void) {
  motor_left_back();
  motor_right_back();
}

void motors_hold(void) {
  motor_left_holds();
  motor_right_holds();
}
