// The two-motor board: the PIC32MX250F128B and what is wired to its pins.
//
//   pin    wired to
//   RA1    AN1: analog input 1 (the converter's MUX A input)
//   RB3    AN5: analog input 2 (MUX B)
//   RA2    left motor, forward     RA3   left motor, back
//   RB13   right motor, forward    RB10  right motor, back
//   RB0    display DC              RB1   display CS
//   RB2    display RST             RB11  display data (SDO1 via PPS)
//   RB14   display clock (SCK1)
//   RB8    serial terminal to chip (U2RX via U2RXR = 4)
//   RB9    chip to serial terminal (U2TX via RPB9R = 2)
//
// The analog inputs are given as functions of time, in volts (3.3 V is full
// scale: 3.3 V gives code 1023) or directly as converter codes; a function
// must give the same value whenever it is asked about the same time.
// The motor states are read from the direction pins: off while either pin
// is undriven, hold with both low, forward or back with one high; both high
// (the H-bridge would short) is its own state.
#pragma once

#include <cstdint>
#include <functional>

#include "chip/pic32mx250.h"
#include "parts/display_controller.h"
#include "parts/serial_terminal.h"

namespace sim {

enum class MotorState { Off, Hold, Forward, Back, Both };
const char* motor_state_name(MotorState s);  // "off", "hold", "forward", "back", "both"
MotorState motor_state(const Ports& ports, Pin forward, Pin back);

namespace wiring {
inline constexpr int kInput1Channel = 1;  // AN1 on RA1
inline constexpr int kInput2Channel = 5;  // AN5 on RB3
inline constexpr Pin kLeftForward = Pin::RA2;
inline constexpr Pin kLeftBack = Pin::RA3;
inline constexpr Pin kRightForward = Pin::RB13;
inline constexpr Pin kRightBack = Pin::RB10;
inline constexpr Pin kDisplayDc = Pin::RB0;
inline constexpr Pin kDisplayCs = Pin::RB1;
inline constexpr Pin kDisplayRst = Pin::RB2;
inline constexpr Pin kDisplayData = Pin::RB11;
inline constexpr Pin kDisplayClock = Pin::RB14;
inline constexpr Pin kTerminalToChip = Pin::RB8;
inline constexpr Pin kTerminalFromChip = Pin::RB9;
}  // namespace wiring

class Board {
 public:
  static constexpr double kFullScaleVolts = 3.3;

  Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  Pic32mx250& chip() { return chip_; }
  const Pic32mx250& chip() const { return chip_; }

  // Power applied: the chip and every part in their power-on state, time 0.
  // The analog inputs keep their sources.
  void power_on();

  void set_an1(std::function<double(Cycles)> volts);
  void set_an5(std::function<double(Cycles)> volts);
  void set_an1_code(std::function<uint16_t(Cycles)> code);
  void set_an5_code(std::function<uint16_t(Cycles)> code);
  // The converter code of a voltage (0..1023, nearest code, clamped).
  static uint16_t volts_to_code(double volts);

  MotorState left_motor() const;
  MotorState right_motor() const;

  // The display module on SPI1 (DC RB0, CS RB1, RST RB2, data RB11).
  DisplayController& display() { return display_; }
  const DisplayController& display() const { return display_; }

  // The serial terminal on UART2's pins (RB8 into the chip, RB9 out of it).
  SerialTerminal& terminal() { return terminal_; }

 private:
  Pic32mx250 chip_;
  DisplayController display_;
  SerialTerminal terminal_;
};

}  // namespace sim
