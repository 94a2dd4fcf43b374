// Writes the pin changes of a run's record as a value change dump that
// waveform viewers and logic-analyser software open: one 1-bit wire per pin
// (0/1 while the chip drives it, z while it is an input) and a real-valued
// state signal per motor (0 off, 1 hold, 2 forward, 3 back, 4 both pins high).
// Time unit 1 ns; one SYSCLK cycle is 25 ns. Which pins and motors the trace
// shows is the caller's to say (the board knows its lines).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "core/record.h"
#include "chip/sysclk.h"

namespace sim::cli {

// What the trace shows: pins by their line in the record, and motors by
// their two direction pins.
struct VcdLayout {
  struct Pin {
    TraceId trace;
    std::string name;
  };
  struct Motor {
    std::string name;
    TraceId forward, back;
  };
  std::vector<Pin> pins;
  std::vector<Motor> motors;
};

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

void write_vcd(std::ostream& out, const std::vector<PinEvent>& events, Cycles end, const VcdLayout& layout,
               VcdExtraSignals* extra = nullptr);

}  // namespace sim::cli
