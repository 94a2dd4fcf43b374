// Writes the pin changes of a run's record as a value change dump that
// waveform viewers and logic-analyser software open: one 1-bit wire per pin
// (0/1 while the chip drives it, z while it is an input) and a real-valued
// state signal per motor (0 off, 1 hold, 2 forward, 3 back, 4 both pins high).
// Time unit 1 ns; one SYSCLK cycle is 25 ns.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "core/record.h"
#include "chip/sysclk.h"

namespace sim::cli {

// The pins a trace shows unless told otherwise: the analog input, the motor
// pins and the display's control and data lines.
const std::vector<std::string>& default_vcd_pins();

// More 1-bit wires merged into the trace by time (the bit-level SPI
// signals, say), produced one change at a time so that a long run needs no
// list of them in memory.
struct VcdChange {
  uint64_t t_ns;
  size_t signal;  // index into signals()
  char value;     // '0', '1', 'x' or 'z'
};
class VcdExtraSignals {
 public:
  struct Signal {
    std::string name;
    char initial;
  };
  virtual ~VcdExtraSignals() = default;
  virtual std::vector<Signal> signals() const = 0;
  // The next change in time order; false when there are no more.
  virtual bool next(VcdChange& change) = 0;
};

void write_vcd(std::ostream& out, const std::vector<PinEvent>& events, Cycles end,
               const std::vector<std::string>& pins = default_vcd_pins(), VcdExtraSignals* extra = nullptr);

}  // namespace sim::cli
