// The whole-screen fill of the display bring-up, found in a run's SPI
// frames: how long the driver takes for its 76,800 pixel words against the
// time the wire itself needs for them.
#pragma once

#include <optional>

#include "core/record.h"

namespace sim::bench {

struct ScreenFill {
  Cycles took;  // from the window's first frame to the end of the last pixel word
  Cycles wire;  // 76,800 sixteen-bit frames back to back
  double efficiency() const { return static_cast<double>(wire) / static_cast<double>(took); }
};

// The first memory write of 240 x 320 words in the record; `bit_cycles` is
// the SCK period in SYSCLK cycles.
std::optional<ScreenFill> first_screen_fill(const RecordLog& record, Cycles bit_cycles);

}  // namespace sim::bench
