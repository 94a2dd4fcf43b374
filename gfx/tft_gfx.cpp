// Graphics library: the text settings, the shapes and the text renderer.
//
// Every value that is stored or passed on is a signed 16-bit quantity and
// wraps like one (the s16() casts below); comparisons are signed. Loop
// counters run at int width so that a far end of 32767 still ends the loop.

#include "gfx/tft_gfx.h"

#include "gfx/glcdfont.h"

unsigned short cursor_x;
unsigned short cursor_y;
unsigned short textsize;
unsigned short textcolor;
unsigned short textbgcolor;
unsigned short wrap;
unsigned short rotation;

namespace {

// Reduces a sum to the signed 16 bits in which the library stores it.
inline short s16(int v) { return static_cast<short>(v); }

inline int absolute(int v) { return v < 0 ? -v : v; }

template <typename T>
inline void exchange(T& a, T& b) {
  T t = a;
  a = b;
  b = t;
}

// The screen sizes of the four orientations: 0 and 2 portrait, 1 and 3 landscape.
void set_size_for(unsigned short orientation) {
  if (orientation == 0 || orientation == 2) {
    _width = 240;
    _height = 320;
  } else {
    _width = 320;
    _height = 240;
  }
}

}  // namespace

// --- Settings ---------------------------------------------------------------

void tft_setCursor(short x, short y) {
  cursor_x = static_cast<unsigned short>(x);
  cursor_y = static_cast<unsigned short>(y);
}

void tft_setTextSize(unsigned char s) { textsize = s > 0 ? s : 1; }

void tft_setTextColor(unsigned short c) {
  textbgcolor = c;
  textcolor = c;
}

void tft_setTextColor2(unsigned short c, unsigned short b) {
  textcolor = c;
  textbgcolor = b;
}

void tft_setTextWrap(char w) {
  // Widened with its sign whatever the compiler's char is: -1 gives 65535.
  wrap = static_cast<unsigned short>(static_cast<signed char>(w));
}

unsigned char tft_getRotation(void) { return static_cast<unsigned char>(rotation); }

void tft_gfx_setRotation(unsigned char x) {
  rotation = x & 3;
  set_size_for(rotation);
}

short tft_width(void) { return static_cast<short>(_width); }

short tft_height(void) { return static_cast<short>(_height); }

// --- Lines and rectangles ---------------------------------------------------

void tft_drawLine(short x0, short y0, short x1, short y1, unsigned short color) {
  const bool steep = absolute(y1 - y0) > absolute(x1 - x0);
  if (steep) {
    exchange(x0, y0);
    exchange(x1, y1);
  }
  if (x0 > x1) {
    exchange(x0, x1);
    exchange(y0, y1);
  }
  const short dx = s16(x1 - x0);
  const short dy = s16(absolute(y1 - y0));
  short err = s16(dx / 2);
  const short ystep = y0 < y1 ? 1 : -1;

  for (int x = x0; x <= x1; x++) {
    if (steep) {
      tft_drawPixel(y0, s16(x), color);
    } else {
      tft_drawPixel(s16(x), y0, color);
    }
    err = s16(err - dy);
    if (err < 0) {
      y0 = s16(y0 + ystep);
      err = s16(err + dx);
    }
  }
}

void tft_drawRect(short x, short y, short w, short h, unsigned short color) {
  tft_drawFastHLine(x, y, w, color);
  tft_drawFastHLine(x, s16(y + h - 1), w, color);
  tft_drawFastVLine(x, y, h, color);
  tft_drawFastVLine(s16(x + w - 1), y, h, color);
}

// --- Circles and rounded rectangles -----------------------------------------

namespace {

// One octant of the midpoint circle. step(x, y) is called after each move
// with the new offsets; the walk ends because x rises by one each step and
// y never exceeds r.
template <typename Step>
void walk_octant(short r, Step step) {
  short f = s16(1 - r);
  short ddF_x = 1;
  short ddF_y = s16(-2 * r);
  short x = 0;
  short y = r;
  while (x < y) {
    if (f >= 0) {
      y = s16(y - 1);
      ddF_y = s16(ddF_y + 2);
      f = s16(f + ddF_y);
    }
    x = s16(x + 1);
    ddF_x = s16(ddF_x + 2);
    f = s16(f + ddF_x);
    step(x, y);
  }
}

}  // namespace

void tft_drawCircle(short x0, short y0, short r, unsigned short color) {
  tft_drawPixel(x0, s16(y0 + r), color);
  tft_drawPixel(x0, s16(y0 - r), color);
  tft_drawPixel(s16(x0 + r), y0, color);
  tft_drawPixel(s16(x0 - r), y0, color);
  walk_octant(r, [&](short x, short y) {
    tft_drawPixel(s16(x0 + x), s16(y0 + y), color);
    tft_drawPixel(s16(x0 - x), s16(y0 + y), color);
    tft_drawPixel(s16(x0 + x), s16(y0 - y), color);
    tft_drawPixel(s16(x0 - x), s16(y0 - y), color);
    tft_drawPixel(s16(x0 + y), s16(y0 + x), color);
    tft_drawPixel(s16(x0 - y), s16(y0 + x), color);
    tft_drawPixel(s16(x0 + y), s16(y0 - x), color);
    tft_drawPixel(s16(x0 - y), s16(y0 - x), color);
  });
}

void tft_drawCircleHelper(short x0, short y0, short r, unsigned char cornername,
                          unsigned short color) {
  walk_octant(r, [&](short x, short y) {
    if (cornername & 0x4) {
      tft_drawPixel(s16(x0 + x), s16(y0 + y), color);
      tft_drawPixel(s16(x0 + y), s16(y0 + x), color);
    }
    if (cornername & 0x2) {
      tft_drawPixel(s16(x0 + x), s16(y0 - y), color);
      tft_drawPixel(s16(x0 + y), s16(y0 - x), color);
    }
    if (cornername & 0x8) {
      tft_drawPixel(s16(x0 - y), s16(y0 + x), color);
      tft_drawPixel(s16(x0 - x), s16(y0 + y), color);
    }
    if (cornername & 0x1) {
      tft_drawPixel(s16(x0 - y), s16(y0 - x), color);
      tft_drawPixel(s16(x0 - x), s16(y0 - y), color);
    }
  });
}

void tft_fillCircle(short x0, short y0, short r, unsigned short color) {
  tft_drawFastVLine(x0, s16(y0 - r), s16(2 * r + 1), color);
  tft_fillCircleHelper(x0, y0, r, 3, 0, color);
}

void tft_fillCircleHelper(short x0, short y0, short r, unsigned char cornername,
                          short delta, unsigned short color) {
  walk_octant(r, [&](short x, short y) {
    if (cornername & 0x1) {
      tft_drawFastVLine(s16(x0 + x), s16(y0 - y), s16(2 * y + 1 + delta), color);
      tft_drawFastVLine(s16(x0 + y), s16(y0 - x), s16(2 * x + 1 + delta), color);
    }
    if (cornername & 0x2) {
      tft_drawFastVLine(s16(x0 - x), s16(y0 - y), s16(2 * y + 1 + delta), color);
      tft_drawFastVLine(s16(x0 - y), s16(y0 - x), s16(2 * x + 1 + delta), color);
    }
  });
}

void tft_drawRoundRect(short x, short y, short w, short h, short r, unsigned short color) {
  tft_drawFastHLine(s16(x + r), y, s16(w - 2 * r), color);
  tft_drawFastHLine(s16(x + r), s16(y + h - 1), s16(w - 2 * r), color);
  tft_drawFastVLine(x, s16(y + r), s16(h - 2 * r), color);
  tft_drawFastVLine(s16(x + w - 1), s16(y + r), s16(h - 2 * r), color);
  tft_drawCircleHelper(s16(x + r), s16(y + r), r, 1, color);
  tft_drawCircleHelper(s16(x + w - r - 1), s16(y + r), r, 2, color);
  tft_drawCircleHelper(s16(x + w - r - 1), s16(y + h - r - 1), r, 4, color);
  tft_drawCircleHelper(s16(x + r), s16(y + h - r - 1), r, 8, color);
}

void tft_fillRoundRect(short x, short y, short w, short h, short r, unsigned short color) {
  tft_fillRect(s16(x + r), y, s16(w - 2 * r), h, color);
  tft_fillCircleHelper(s16(x + w - r - 1), s16(y + r), r, 1, s16(h - 2 * r - 1), color);
  tft_fillCircleHelper(s16(x + r), s16(y + r), r, 2, s16(h - 2 * r - 1), color);
}

// --- Triangles --------------------------------------------------------------

void tft_drawTriangle(short x0, short y0, short x1, short y1, short x2, short y2,
                      unsigned short color) {
  tft_drawLine(x0, y0, x1, y1, color);
  tft_drawLine(x1, y1, x2, y2, color);
  tft_drawLine(x2, y2, x0, y0, color);
}

void tft_fillTriangle(short x0, short y0, short x1, short y1, short x2, short y2,
                      unsigned short color) {
  // Sort by row; vertices on the same row keep their order.
  if (y0 > y1) {
    exchange(y0, y1);
    exchange(x0, x1);
  }
  if (y1 > y2) {
    exchange(y2, y1);
    exchange(x2, x1);
  }
  if (y0 > y1) {
    exchange(y0, y1);
    exchange(x0, x1);
  }

  short a, b;
  if (y0 == y2) {  // all on one row
    a = b = x0;
    if (x1 < a) {
      a = x1;
    } else if (x1 > b) {
      b = x1;
    }
    if (x2 < a) {
      a = x2;
    } else if (x2 > b) {
      b = x2;
    }
    tft_drawFastHLine(a, y0, s16(b - a + 1), color);
    return;
  }

  const short dx01 = s16(x1 - x0), dy01 = s16(y1 - y0);
  const short dx02 = s16(x2 - x0), dy02 = s16(y2 - y0);
  const short dx12 = s16(x2 - x1), dy12 = s16(y2 - y1);
  // The running sums are edge extent times rows walked, at int width, so
  // the runs stay on the edges for any triangle that fits the 16-bit range
  // (at most 32768 x 65536 in magnitude, which still fits). The row counter
  // and the end of the upper phase are ints as well: a last row of 32767 or
  // a y1 of -32768 ends the walk instead of wrapping. Each phase runs only
  // over rows where its divisors are non-zero: y0 < y1 in the upper phase,
  // y1 < y2 in the lower one, and y0 < y2 in both.
  int sa = 0;
  int sb = 0;
  const int last = (y1 == y2) ? y1 : y1 - 1;

  int y;
  for (y = y0; y <= last; y++) {
    a = s16(x0 + sa / dy01);
    b = s16(x0 + sb / dy02);
    sa += dx01;
    sb += dx02;
    if (a > b) exchange(a, b);
    tft_drawFastHLine(a, s16(y), s16(b - a + 1), color);
  }

  sa = dx12 * (y - y1);
  sb = dx02 * (y - y0);
  for (; y <= y2; y++) {
    a = s16(x1 + sa / dy12);
    b = s16(x0 + sb / dy02);
    sa += dx12;
    sb += dx02;
    if (a > b) exchange(a, b);
    tft_drawFastHLine(a, s16(y), s16(b - a + 1), color);
  }
}

// --- Bitmaps ----------------------------------------------------------------

void tft_drawBitmap(short x, short y, const unsigned char *bitmap, short w, short h,
                    unsigned short color) {
  const short byteWidth = s16((w + 7) / 8);
  for (int j = 0; j < h; j++) {
    for (int i = 0; i < w; i++) {
      if (bitmap[j * byteWidth + i / 8] & (0x80 >> (i & 7))) {
        tft_drawPixel(s16(x + i), s16(y + j), color);
      }
    }
  }
}

// --- Text -------------------------------------------------------------------

void tft_drawChar(short x, short y, unsigned char c, unsigned short color,
                  unsigned short bg, unsigned char size) {
  if (x >= _width || y >= _height || x + 6 * size - 1 < 0 || y + 8 * size - 1 < 0) return;

  // Code 255 has no glyph in the table: it draws as a blank cell.
  const bool has_glyph = c < font_glyph_count;
  for (int i = 0; i < 6; i++) {
    unsigned char line = (i == 5 || !has_glyph) ? 0 : font[5 * c + i];
    for (int j = 0; j < 8; j++, line >>= 1) {
      unsigned short k;
      if (line & 0x1) {
        k = color;
      } else if (bg != color) {
        k = bg;
      } else {
        continue;
      }
      if (size == 1) {
        tft_drawPixel(s16(x + i), s16(y + j), k);
      } else {
        tft_fillRect(s16(x + i * size), s16(y + j * size), size, size, k);
      }
    }
  }
}

void tft_write(unsigned char c) {
  if (c == '\n') {
    cursor_y = static_cast<unsigned short>(cursor_y + 8 * textsize);
    cursor_x = 0;
  } else if (c == '\r') {
    // ignored
  } else if (c == '\t') {
    const int next = cursor_x + 4;
    if (next < _width) cursor_x = static_cast<unsigned short>(next);
  } else {
    tft_drawChar(static_cast<short>(cursor_x), static_cast<short>(cursor_y), c, textcolor,
                 textbgcolor, static_cast<unsigned char>(textsize));
    cursor_x = static_cast<unsigned short>(cursor_x + 6 * textsize);
    if (wrap && cursor_x > _width - 6 * textsize) {
      cursor_y = static_cast<unsigned short>(cursor_y + 8 * textsize);
      cursor_x = 0;
    }
  }
}

void tft_writeString(const char *str) {
  while (*str) tft_write(static_cast<unsigned char>(*str++));
}
