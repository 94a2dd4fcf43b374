// A serial terminal on UART2's two wires: it types bytes into the chip's
// U2RX pin and collects what the chip sends on its U2TX pin.
//
// Typed bytes go out one after another, back to back, each a whole frame
// at the rate and format UART2 is set to when the frame starts; the
// terminal waits until UART2's receiver is on before it sends anything (a
// user waits for the console to come up). The frame is also driven onto
// the pin bit by bit, so that pin traces show it. The chip receives a byte
// only if U2RXR selects the terminal's pin; it reaches the terminal only if
// PPS routes U2TX to the terminal's pin.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "chip/pic32mx250.h"

namespace sim {

class SerialTerminal {
 public:
  // While UART2's receiver is off, the terminal looks again this often.
  static constexpr Cycles kWaitPoll = 4000;  // 100 µs

  SerialTerminal(Pic32mx250& chip, Pin to_chip, Pin from_chip);
  SerialTerminal(const SerialTerminal&) = delete;
  SerialTerminal& operator=(const SerialTerminal&) = delete;

  void type(std::string_view bytes);
  // Typed bytes not yet sent in full.
  size_t waiting() const { return queue_.size(); }
  // Everything the chip has sent to the terminal since power-on.
  const std::string& received() const { return received_; }
  void on_receive(std::function<void(uint8_t)> listener) { listeners_.push_back(std::move(listener)); }

 private:
  void send_next();
  void frame_sent(uint8_t value);
  void chip_sent(uint8_t value);
  void powered_on();

  Pic32mx250& chip_;
  Pin to_chip_;
  Pin from_chip_;
  std::deque<uint8_t> queue_;
  bool sending_ = false;
  std::string received_;
  std::vector<std::function<void(uint8_t)>> listeners_;
};

}  // namespace sim
