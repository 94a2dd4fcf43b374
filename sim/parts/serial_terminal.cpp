#include "parts/serial_terminal.h"

#include <cstdio>

namespace sim {

SerialTerminal::SerialTerminal(Pic32mx250& chip, Pin to_chip, Pin from_chip)
    : chip_(chip), to_chip_(to_chip), from_chip_(from_chip) {
  chip_.uart2().on_transmitted([this](uint8_t value) { chip_sent(value); });
  chip_.on_reset([this](ResetKind kind) {
    if (kind == ResetKind::PowerOn) powered_on();
  });
}

void SerialTerminal::powered_on() {
  // Power-on dropped every pending clock event: start the typed-ahead bytes
  // afresh.
  received_.clear();
  sending_ = false;
  if (!queue_.empty()) send_next();
}

void SerialTerminal::type(std::string_view bytes) {
  for (char c : bytes) queue_.push_back(static_cast<uint8_t>(c));
  if (!sending_) send_next();
}

void SerialTerminal::send_next() {
  sending_ = !queue_.empty();
  if (!sending_) return;
  Clock& clock = chip_.clock();
  Uart2& uart = chip_.uart2();
  if (!uart.receiver_enabled()) {
    clock.schedule_in(kWaitPoll, [this] { send_next(); });
    return;
  }
  const uint8_t value = queue_.front();
  const Cycles start = clock.now();
  const Cycles bit = uart.bit_cycles();
  const std::vector<bool> levels = uart.frame_levels(value);
  for (size_t i = 0; i < levels.size(); ++i) {
    const bool level = levels[i];
    if (i == 0)
      chip_.ports().drive_input(to_chip_, level);
    else if (level != levels[i - 1])
      clock.schedule(start + bit * i, [this, level] { chip_.ports().drive_input(to_chip_, level); });
  }
  clock.schedule(start + bit * levels.size(), [this, value] { frame_sent(value); });
}

void SerialTerminal::frame_sent(uint8_t value) {
  queue_.pop_front();
  if (chip_.pps().input_pin(InputFunction::U2RX) == to_chip_) {
    chip_.uart2().receive(value);
  } else {
    char what[80];
    std::snprintf(what, sizeof what, "byte 0x%02X on %s: U2RX does not listen to that pin", value,
                  std::string(pin_name(to_chip_)).c_str());
    chip_.record().note(chip_.clock().now(), "terminal", what);
  }
  send_next();
}

void SerialTerminal::chip_sent(uint8_t value) {
  if (chip_.pps().output_function(from_chip_) != OutputFunction::U2TX) return;
  received_.push_back(static_cast<char>(value));
  for (auto& listener : listeners_) listener(value);
}

}  // namespace sim
