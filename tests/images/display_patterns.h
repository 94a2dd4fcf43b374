// The patterns that the display test image draws in each orientation,
// shared by the image (which draws them through the driver) and its
// end-to-end test (which paints its own expectation from the same list).
// Coordinates are in the frame of the orientation; several operations
// reach past the edges on purpose, to show the clipping on the panel.
#pragma once

namespace display_patterns {

enum class Op { FillScreen, FillRect, HLine, VLine, Pixel };

struct Step {
  Op op;
  short x, y, w, h;  // w is the length of an HLine, h that of a VLine
  unsigned short color;
};

constexpr unsigned short kBackground[4] = {0x0000, 0x0010, 0x0200, 0x4000};

// `last_x`, `last_y`: the orientation's last column and row.
struct Pattern {
  Step steps[14];
};

constexpr Pattern pattern(short last_x, short last_y, unsigned short background) {
  return Pattern{{
      {Op::FillScreen, 0, 0, 0, 0, background},
      {Op::FillRect, 10, 20, 30, 15, 0xF800},               // red block
      {Op::HLine, 5, 50, 40, 0, 0x07E0},                    // green run
      {Op::VLine, 60, 5, 0, 40, 0x001F},                    // blue run
      {Op::Pixel, 0, 0, 0, 0, 0xFFFF},                      // corners: white, cyan, yellow
      {Op::Pixel, last_x, 0, 0, 0, 0x07FF},
      {Op::Pixel, last_x, last_y, 0, 0, 0xFFE0},
      {Op::FillRect, short(last_x - 4), short(last_y - 9), 20, 5, 0xF81F},  // cut at the right: 5 x 5
      {Op::FillRect, -10, -10, 15, 12, 0xFC00},             // cut at top and left: 5 x 2
      {Op::HLine, -5, 70, 10, 0, 0x8410},                   // cut at the left: 5 long
      {Op::VLine, 100, -3, 0, 8, 0x0410},                   // cut at the top: 5 long
      {Op::Pixel, -1, 5, 0, 0, 0xFFFF},                     // off the screen: nothing
      {Op::VLine, 3, 100, 0, -5, 0xFFFF},                   // negative length: nothing
      {Op::FillRect, 20, 200, 0, 10, 0xFFFF},               // zero width: nothing
  }};
}

}  // namespace display_patterns
