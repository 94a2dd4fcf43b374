// The time-stamped record of everything observable on the simulated board.
// Traces (VCD), logs (JSON), screenshots and test assertions all read it.
//
// Two kinds of trouble are kept apart: a fault is the firmware breaking a
// rule of the chip or of a part (every end-to-end test fails on one); a gap
// is something the simulator does not model (shown in every summary).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/clock.h"

namespace sim {

struct PinEvent {
  Cycles t;
  std::string pin;  // "RA2", "RB13", ...
  bool output;      // direction: true = driven by the chip
  bool level;       // level on the wire
};

struct SpiFrame {
  Cycles t;  // when the frame started shifting
  bool dc;   // RB0 level during the frame
  bool cs;   // RB1 level during the frame (low = selected)
  int bits;  // 8, 16 or 32
  uint32_t value;
};

struct UartByte {
  Cycles t;  // start bit
  std::string direction;  // "tx" (chip to outside) or "rx"
  uint8_t value;
};

struct Note {
  Cycles t;
  std::string source;  // model that reported it: "SPI1", "display", "bus", ...
  std::string what;
};

class Record {
 public:
  std::vector<PinEvent> pins;
  std::vector<SpiFrame> spi_frames;
  std::vector<UartByte> uart_bytes;
  std::vector<Note> faults;
  std::vector<Note> gaps;
  std::vector<Note> notes;  // informational: accepted vendor commands and the like
  std::vector<Cycles> resets;  // software resets (power-on is not counted)

  void fault(Cycles t, std::string source, std::string what) { faults.push_back({t, std::move(source), std::move(what)}); }
  // A gap is recorded once per distinct (source, what); later repeats only count.
  void gap(Cycles t, std::string source, std::string what);
  void note(Cycles t, std::string source, std::string what) { notes.push_back({t, std::move(source), std::move(what)}); }

  void clear();
};

}  // namespace sim
