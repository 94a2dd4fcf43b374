// The display driver's pace, found in a run's SPI frames: the whole-screen
// fill of the display bring-up (76,800 pixel words against the time the
// wire itself needs for them), and where a burst of frames such as a status
// line spends the time between its frames.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "core/record.h"

namespace sim::bench {

struct ScreenFill {
  Cycles start;        // of the window's first frame
  Cycles took;         // from the window's first frame to the end of the last pixel word
  Cycles wire;         // 76,800 sixteen-bit frames back to back
  Cycles word_period;  // median time from one pixel word's start to the next one's
  double efficiency() const { return static_cast<double>(wire) / static_cast<double>(took); }
};

// The first memory write of 240 x 320 words in the record; `bit_cycles` is
// the SCK period in SYSCLK cycles.
std::optional<ScreenFill> first_screen_fill(const RecordLog& record, Cycles bit_cycles);

// The idle wire between the frames [first, last] of a burst: between two
// pixel words (data words that follow a memory write, 0x2C, with no command
// in between), and everywhere else (command framing, window words and the
// set-up of each rectangle).
struct FrameGaps {
  Cycles between_pixel_words = 0;
  size_t pixel_word_gaps = 0;
  Cycles elsewhere = 0;
  size_t memory_writes = 0;  // 0x2C commands: one per rectangle
};
FrameGaps frame_gaps(const std::vector<SpiFrame>& frames, size_t first, size_t last, Cycles bit_cycles);

}  // namespace sim::bench
