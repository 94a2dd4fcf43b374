// The picture the display test image should leave on the panel after each
// orientation, painted independently of the driver and the controller
// model: every shape of display_patterns.h cut to the screen (nothing for a
// length of 0 or less), then turned onto the portrait panel the way the
// orientation turns the picture.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/images/display_patterns.h"

namespace display_expectation {

inline constexpr int kPanelW = 240, kPanelH = 320;

// Where logical (x, y) of each orientation shows on the portrait panel:
// upright, a quarter turn, a half turn, three quarters.
inline void to_panel(int rotation, int x, int y, int& px, int& py) {
  switch (rotation) {
    case 0: px = x, py = y; break;
    case 1: px = kPanelW - 1 - y, py = x; break;
    case 2: px = kPanelW - 1 - x, py = kPanelH - 1 - y; break;
    default: px = y, py = kPanelH - 1 - x; break;
  }
}

// RGB565 of every panel pixel, row by row from the top.
inline std::vector<uint16_t> panel_after(int rotation) {
  const bool landscape = rotation % 2 == 1;
  const int w = landscape ? 320 : 240, h = landscape ? 240 : 320;
  std::vector<uint16_t> logical(size_t(w) * h, 0);
  auto fill = [&](int x, int y, int fw, int fh, uint16_t c) {
    if (fw <= 0 || fh <= 0) return;
    for (int yy = std::max(y, 0); yy < std::min(y + fh, h); yy++)
      for (int xx = std::max(x, 0); xx < std::min(x + fw, w); xx++) logical[size_t(yy) * w + xx] = c;
  };
  using display_patterns::Op;
  const auto p = display_patterns::pattern(short(w - 1), short(h - 1), display_patterns::kBackground[rotation]);
  for (const auto& s : p.steps) {
    switch (s.op) {
      case Op::FillScreen: fill(0, 0, w, h, s.color); break;
      case Op::FillRect: fill(s.x, s.y, s.w, s.h, s.color); break;
      case Op::HLine: fill(s.x, s.y, s.w, 1, s.color); break;
      case Op::VLine: fill(s.x, s.y, 1, s.h, s.color); break;
      case Op::Pixel: fill(s.x, s.y, 1, 1, s.color); break;
    }
  }
  std::vector<uint16_t> panel(size_t(kPanelW) * kPanelH, 0);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      int px, py;
      to_panel(rotation, x, y, px, py);
      panel[size_t(py) * kPanelW + px] = logical[size_t(y) * w + x];
    }
  return panel;
}

// Eight bits per colour, as a screenshot holds them.
inline std::vector<uint8_t> rgb888(const std::vector<uint16_t>& panel) {
  std::vector<uint8_t> rgb;
  rgb.reserve(panel.size() * 3);
  for (uint16_t w : panel) {
    const unsigned r = w >> 11, g = (w >> 5) & 0x3F, b = w & 0x1F;
    rgb.push_back(uint8_t(r << 3 | r >> 2));
    rgb.push_back(uint8_t(g << 2 | g >> 4));
    rgb.push_back(uint8_t(b << 3 | b >> 2));
  }
  return rgb;
}

}  // namespace display_expectation
