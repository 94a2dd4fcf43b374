#include "drawing_recorder.h"

#include "display/tft_master.h"

unsigned short _width;
unsigned short _height;

namespace {
std::vector<DrawCall> calls;
}

std::vector<DrawCall>& drawn() { return calls; }
void clear_drawn() { calls.clear(); }

DrawCall P(short x, short y, unsigned short color) { return {DrawCall::Pixel, x, y, 1, 1, color}; }
DrawCall V(short x, short y, short length, unsigned short color) {
  return {DrawCall::VLine, x, y, 1, length, color};
}
DrawCall H(short x, short y, short length, unsigned short color) {
  return {DrawCall::HLine, x, y, length, 1, color};
}
DrawCall F(short x, short y, short w, short h, unsigned short color) {
  return {DrawCall::Fill, x, y, w, h, color};
}

void tft_drawPixel(short x, short y, unsigned short color) { calls.push_back(P(x, y, color)); }
void tft_drawFastVLine(short x, short y, short h, unsigned short color) {
  calls.push_back(V(x, y, h, color));
}
void tft_drawFastHLine(short x, short y, short w, unsigned short color) {
  calls.push_back(H(x, y, w, color));
}
void tft_fillRect(short x, short y, short w, short h, unsigned short color) {
  calls.push_back(F(x, y, w, h, color));
}

std::ostream& operator<<(std::ostream& os, const DrawCall& c) {
  switch (c.kind) {
    case DrawCall::Pixel: return os << "P(" << c.x << "," << c.y << " c" << c.color << ")";
    case DrawCall::VLine: return os << "V(" << c.x << "," << c.y << "," << c.h << " c" << c.color << ")";
    case DrawCall::HLine: return os << "H(" << c.x << "," << c.y << "," << c.w << " c" << c.color << ")";
    case DrawCall::Fill:
      return os << "F(" << c.x << "," << c.y << "," << c.w << "x" << c.h << " c" << c.color << ")";
  }
  return os;
}

std::set<Point> covered_pixels(const std::vector<DrawCall>& calls) {
  std::set<Point> pixels;
  for (const DrawCall& c : calls) {
    for (int dy = 0; dy < c.h; dy++) {
      for (int dx = 0; dx < c.w; dx++) pixels.insert({c.x + dx, c.y + dy});
    }
  }
  return pixels;
}
