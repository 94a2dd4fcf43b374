// The graphics library compiled for the host against the recording of the
// driver's four drawing operations (tests/unit/gfx), called with arbitrary
// arguments: a program of up to 64 calls read from the input. Each call
// must end after a number of drawing operations bounded by its arguments
// (a walk that wraps its 16-bit counters would run for ever or far too
// long); the sanitizers watch the glyph table and the bitmap, which is
// given exactly the bytes its size needs; the settings stay in range.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "drawing_recorder.h"
#include "fuzz_check.h"
#include "gfx/tft_gfx.h"

namespace {

class Program {
 public:
  Program(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return next_ >= size_; }
  uint8_t u8() { return next_ < size_ ? data_[next_++] : 0; }
  short s16() { return static_cast<short>(u8() | u8() << 8); }
  unsigned short u16() { return static_cast<unsigned short>(s16()); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t next_ = 0;
};

size_t span(int a, int b) { return static_cast<size_t>(std::abs(a - b)) + 1; }
size_t radius(short r) { return r > 0 ? static_cast<size_t>(r) : 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Program p(data, size);
  tft_gfx_setRotation(0);
  cursor_x = cursor_y = 0;
  textsize = 1;
  textcolor = textbgcolor = 0xFFFF;
  wrap = 1;
  for (int call = 0; call < 64 && !p.done(); ++call) {
    clear_drawn();
    size_t bound = 0;
    const uint8_t op = p.u8() % 18;
    const unsigned short color = p.u16();
    switch (op) {
      case 0: {
        const short x0 = p.s16(), y0 = p.s16(), x1 = p.s16(), y1 = p.s16();
        tft_drawLine(x0, y0, x1, y1, color);
        bound = std::max(span(x0, x1), span(y0, y1));
        break;
      }
      case 1: tft_drawRect(p.s16(), p.s16(), p.s16(), p.s16(), color); bound = 4; break;
      case 2: {
        const short x = p.s16(), y = p.s16(), r = p.s16();
        tft_drawCircle(x, y, r, color);
        bound = 4 + 8 * radius(r);
        break;
      }
      case 3: {
        const short x = p.s16(), y = p.s16(), r = p.s16();
        tft_drawCircleHelper(x, y, r, p.u8(), color);
        bound = 8 * radius(r);
        break;
      }
      case 4: {
        const short x = p.s16(), y = p.s16(), r = p.s16();
        tft_fillCircle(x, y, r, color);
        bound = 1 + 4 * radius(r);
        break;
      }
      case 5: {
        const short x = p.s16(), y = p.s16(), r = p.s16();
        const uint8_t corners = p.u8();
        tft_fillCircleHelper(x, y, r, corners, p.s16(), color);
        bound = 4 * radius(r);
        break;
      }
      case 6: {
        const short x = p.s16(), y = p.s16(), w = p.s16(), h = p.s16(), r = p.s16();
        tft_drawRoundRect(x, y, w, h, r, color);
        bound = 4 + 4 * 8 * radius(r);
        break;
      }
      case 7: {
        const short x = p.s16(), y = p.s16(), w = p.s16(), h = p.s16(), r = p.s16();
        tft_fillRoundRect(x, y, w, h, r, color);
        bound = 1 + 2 * 4 * radius(r);
        break;
      }
      case 8: {
        const short x0 = p.s16(), y0 = p.s16(), x1 = p.s16(), y1 = p.s16(), x2 = p.s16(), y2 = p.s16();
        tft_drawTriangle(x0, y0, x1, y1, x2, y2, color);
        bound = std::max(span(x0, x1), span(y0, y1)) + std::max(span(x1, x2), span(y1, y2)) +
                std::max(span(x2, x0), span(y2, y0));
        break;
      }
      case 9: {
        const short x0 = p.s16(), y0 = p.s16(), x1 = p.s16(), y1 = p.s16(), x2 = p.s16(), y2 = p.s16();
        tft_fillTriangle(x0, y0, x1, y1, x2, y2, color);
        bound = span(std::min({y0, y1, y2}), std::max({y0, y1, y2}));
        break;
      }
      case 10: {
        // A bitmap of at most 300 x 300, given exactly its rows of bytes.
        const short x = p.s16(), y = p.s16();
        const short w = static_cast<short>(p.s16() % 301), h = static_cast<short>(p.s16() % 301);
        const int bytes = w > 0 && h > 0 ? (w + 7) / 8 * h : 0;
        std::vector<unsigned char> bitmap(static_cast<size_t>(bytes));
        for (unsigned char& b : bitmap) b = p.u8();
        tft_drawBitmap(x, y, bitmap.data(), w, h, color);
        bound = bytes > 0 ? static_cast<size_t>(w) * static_cast<size_t>(h) : 0;
        break;
      }
      case 11: {
        const short x = p.s16(), y = p.s16();
        const uint8_t c = p.u8();
        const unsigned short bg = p.u16();
        tft_drawChar(x, y, c, color, bg, p.u8());
        bound = 6 * 8;
        break;
      }
      case 12: tft_write(p.u8()); bound = 6 * 8; break;
      case 13: {
        char text[17] = {};
        for (int i = 0; i < 16; ++i) text[i] = static_cast<char>(p.u8());
        tft_writeString(text);
        bound = 16 * 6 * 8;
        break;
      }
      case 14: tft_setCursor(p.s16(), p.s16()); break;
      case 15: tft_setTextSize(p.u8()); break;
      case 16: tft_setTextColor2(color, p.u16()); tft_setTextWrap(static_cast<char>(p.u8())); break;
      case 17: tft_gfx_setRotation(p.u8()); break;
    }
    FUZZ_CHECK(drawn().size() <= bound, "call " + std::to_string(op) + " made " + std::to_string(drawn().size()) +
                                            " drawing operations, at most " + std::to_string(bound) + " expected");
    FUZZ_CHECK(textsize >= 1 && textsize <= 255 && rotation <= 3, "text settings");
    FUZZ_CHECK((_width == 240 && _height == 320) || (_width == 320 && _height == 240), "screen size");
  }
  clear_drawn();
  return 0;
}
