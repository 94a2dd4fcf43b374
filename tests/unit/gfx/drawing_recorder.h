// A recording of the four drawing operations of the display driver, linked
// in place of the driver (with tft_draw_pixel.h of this folder in place of
// its inline pixel). Each call is kept in order, so a test compares a whole
// sequence, or the set of pixels it would light.
#pragma once

#include <ostream>
#include <set>
#include <utility>
#include <vector>

struct DrawCall {
  enum Kind { Pixel, VLine, HLine, Fill };
  Kind kind;
  short x, y;
  short w, h;  // a pixel is 1 x 1, a V run 1 x length, an H run length x 1
  unsigned short color;

  bool operator==(const DrawCall&) const = default;
};

std::ostream& operator<<(std::ostream& os, const DrawCall& c);

// Shorthands for expected calls.
DrawCall P(short x, short y, unsigned short color = 1);
DrawCall V(short x, short y, short length, unsigned short color = 1);
DrawCall H(short x, short y, short length, unsigned short color = 1);
DrawCall F(short x, short y, short w, short h, unsigned short color = 1);

using Point = std::pair<int, int>;

// Everything recorded since the last clear.
std::vector<DrawCall>& drawn();
void clear_drawn();

// The pixels the recorded calls cover (positive lengths only), with no clipping.
std::set<Point> covered_pixels(const std::vector<DrawCall>& calls);
