// The shape of an asynchronous serial frame, as both ends of a serial line
// agree on it: a start bit (low), 8 or 9 data bits least significant first,
// an optional parity bit and one or two stop bits (high), each bit
// `bit_cycles` long; the line idles high.
#pragma once

#include <cstdint>
#include <vector>

#include "core/clock.h"

namespace sim {

struct SerialFormat {
  enum class Parity : uint8_t { None, Even, Odd };
  Cycles bit_cycles = 1;
  unsigned data_bits = 8;
  Parity parity = Parity::None;
  unsigned stop_bits = 1;

  unsigned frame_bits() const { return 1 + data_bits + (parity == Parity::None ? 0 : 1) + stop_bits; }
  Cycles frame_cycles() const { return bit_cycles * frame_bits(); }

  // The level of every bit of a frame carrying `value`, start bit first.
  std::vector<bool> levels(uint16_t value) const {
    std::vector<bool> out;
    out.push_back(false);
    unsigned ones = 0;
    for (unsigned i = 0; i < data_bits; ++i) {
      const bool bit = (value >> i) & 1u;
      ones += bit;
      out.push_back(bit);
    }
    if (parity == Parity::Even) out.push_back(ones % 2 == 1);
    if (parity == Parity::Odd) out.push_back(ones % 2 == 0);
    for (unsigned i = 0; i < stop_bits; ++i) out.push_back(true);
    return out;
  }
};

}  // namespace sim
