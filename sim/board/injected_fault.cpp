#include "board/injected_fault.h"

#include "board/board.h"

namespace sim {

InjectedFault parse_injected_fault(const std::string& text) {
  InjectedFault f;
  if (text == "display-unplugged") {
    f.kind = InjectedFault::Kind::DisplayUnplugged;
  } else if (text == "uart-rx-held") {
    f.kind = InjectedFault::Kind::UartReceiveHeld;
  } else if (text.rfind("converter-stuck=", 0) == 0) {
    const std::string code = text.substr(16);
    const bool digits = !code.empty() && code.size() <= 4 && code.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || std::stoi(code) > 1023)
      throw std::invalid_argument("converter-stuck needs a code 0..1023");
    f.kind = InjectedFault::Kind::ConverterStuck;
    f.code = static_cast<uint16_t>(std::stoi(code));
  } else if (text == "converter-stuck") {
    throw std::invalid_argument("converter-stuck needs a code: converter-stuck=CODE");
  } else {
    throw std::invalid_argument(std::string("unknown fault (known: ") + kInjectedFaultNames + ")");
  }
  return f;
}

void inject(Board& board, const InjectedFault& fault) {
  switch (fault.kind) {
    case InjectedFault::Kind::DisplayUnplugged:
      board.unplug_display();
      break;
    case InjectedFault::Kind::ConverterStuck:
      board.stick_converter(fault.code);
      break;
    case InjectedFault::Kind::UartReceiveHeld:
      board.hold_uart_receive_buffer();
      break;
  }
}

}  // namespace sim
