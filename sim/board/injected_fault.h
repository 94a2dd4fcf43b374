// A fault put into the board on purpose, as a user names it:
//   display-unplugged     nothing on the display module's lines
//   converter-stuck=CODE  every conversion gives CODE (0..1023)
//   uart-rx-held          UART2's receiver never frees its buffer
// The same names serve `trundor-sim run --inject` and the scenario step
// `inject:`.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace sim {

class Board;

struct InjectedFault {
  enum class Kind { DisplayUnplugged, ConverterStuck, UartReceiveHeld } kind = Kind::DisplayUnplugged;
  uint16_t code = 0;  // ConverterStuck
};

// Throws std::invalid_argument saying what is wrong with `text`.
InjectedFault parse_injected_fault(const std::string& text);

// Puts the fault into the board now; the record gets a note from "injected".
void inject(Board& board, const InjectedFault& fault);

// The names, for messages and help texts.
inline constexpr const char* kInjectedFaultNames = "display-unplugged, converter-stuck=CODE, uart-rx-held";

}  // namespace sim
