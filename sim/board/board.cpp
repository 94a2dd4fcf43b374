#include "board/board.h"

#include <cmath>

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

MotorState motor_state(const Ports& ports, Pin forward, Pin back) {
  if (!ports.is_output(forward) || !ports.is_output(back)) return MotorState::Off;
  const bool f = ports.level(forward), b = ports.level(back);
  if (f && b) return MotorState::Both;
  if (f) return MotorState::Forward;
  if (b) return MotorState::Back;
  return MotorState::Hold;
}

Board::Board()
    : display_(chip_.clock(), chip_.record()),
      terminal_(chip_, wiring::kTerminalToChip, wiring::kTerminalFromChip) {
  display_.connect(chip_, chip_.spi1());
}

void Board::power_on() { chip_.power_on(); }

uint16_t Board::volts_to_code(double volts) {
  if (!(volts > 0)) return 0;  // negative or NaN
  const double code = std::round(volts / kFullScaleVolts * 1023.0);
  return code >= 1023.0 ? 1023 : static_cast<uint16_t>(code);
}

void Board::set_an1(std::function<double(Cycles)> volts) {
  set_an1_code([volts = std::move(volts)](Cycles t) { return volts_to_code(volts(t)); });
}
void Board::set_an5(std::function<double(Cycles)> volts) {
  set_an5_code([volts = std::move(volts)](Cycles t) { return volts_to_code(volts(t)); });
}
void Board::set_an1_code(std::function<uint16_t(Cycles)> code) {
  chip_.adc().set_source(wiring::kInput1Channel, std::move(code));
}
void Board::set_an5_code(std::function<uint16_t(Cycles)> code) {
  chip_.adc().set_source(wiring::kInput2Channel, std::move(code));
}

MotorState Board::left_motor() const { return motor_state(chip_.ports(), wiring::kLeftForward, wiring::kLeftBack); }
MotorState Board::right_motor() const { return motor_state(chip_.ports(), wiring::kRightForward, wiring::kRightBack); }

}  // namespace sim
