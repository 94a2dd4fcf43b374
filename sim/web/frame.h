// What the live session shows the pages: one frame at most every 1/30 s of
// wall time while the board runs (and one after each step or change while
// it is paused), holding only what changed since the frame before.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/clock.h"

namespace sim::web {

// Consecutive rows of the panel, 240 RGB565 pixels each, as a person sees
// them (DisplayController::pixel).
struct PanelRows {
  int first = 0;
  std::vector<uint16_t> pixels;
  int count() const;
};

// A line of the logic strip from `t` on: low, high, undriven, or changing
// more than once within one bucket of PinStrip::kBucket.
enum class StripValue : uint8_t { Low = 0, High = 1, Undriven = 2, Busy = 3 };
struct StripSegment {
  uint16_t line;  // index into the strip's lines
  Cycles t;
  StripValue value;
};

struct Trouble {
  bool fault;  // a fault of the firmware; otherwise a gap of the model
  Cycles t;
  std::string source, what;
};

struct Frame {
  Cycles t = 0;
  std::vector<PanelRows> panel;  // the rows that differ from the last frame's
  std::string status;            // the status message (JSON text)
  std::string serial;            // bytes the chip sent to the terminal
  std::vector<Trouble> troubles;
  uint64_t troubles_left_out = 0;  // more than a frame carries
  std::vector<StripSegment> strip;
};

}  // namespace sim::web
