// The panel as the pages were last shown it, to find the rows that differ
// now. Comparing costs a pass over the panel, so it is made only when the
// controller has written pixels or changed what the glass shows since the
// last look.
#pragma once

#include <cstdint>
#include <vector>

#include "parts/display_controller.h"
#include "web/frame.h"

namespace sim::web {

class PanelMirror {
 public:
  static constexpr int kWidth = DisplayController::kWidth;
  static constexpr int kHeight = DisplayController::kHeight;

  PanelMirror() : pixels_(size_t(kWidth) * kHeight, 0) {}

  // The runs of rows that differ from the mirror, which then shows them.
  std::vector<PanelRows> update(const DisplayController& display);

  // Every row, for a page that has just come.
  std::vector<PanelRows> all() const;

  // Brings the mirror up to date with rows another mirror found.
  void apply(const std::vector<PanelRows>& rows);

 private:
  std::vector<uint16_t> pixels_;  // black, as an unpowered panel shows
  bool looked_ = false;
  uint64_t pixels_written_ = 0;
  bool showing_ = false;
  uint8_t madctl_ = 0;
};

// The binary message of panel rows: the byte 'P', then for each run of
// rows its first row and its number of rows (16 bits each) and their
// pixels, RGB565, all little-endian.
std::string panel_message(const std::vector<PanelRows>& rows);

}  // namespace sim::web
