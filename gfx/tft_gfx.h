// Graphics library: lines, rectangles, circles, rounded rectangles,
// triangles, one-bit bitmaps and scalable 5 x 7 text on the TFT.
//
// Everything is drawn through the display driver's four drawing operations
// (tft_drawPixel, tft_drawFastVLine, tft_drawFastHLine, tft_fillRect), which
// do all the clipping; this library only reads _width/_height (and writes them
// in tft_gfx_setRotation). Coordinates are signed 16-bit in the frame of the
// current orientation; sums that are passed on wrap to 16 bits.
#pragma once

#include "display/tft_master.h"

// Text settings, read by tft_write on every character. All zero at reset:
// until tft_setTextSize is called, text draws nothing and the cursor stays.
extern unsigned short cursor_x;     // left column of the next character cell
extern unsigned short cursor_y;     // top row of the next character cell
extern unsigned short textsize;     // a cell is 6*textsize x 8*textsize pixels
extern unsigned short textcolor;    // foreground, RGB565
extern unsigned short textbgcolor;  // background; equal to textcolor = none painted
extern unsigned short wrap;         // non-zero: break the line when a cell would not fit
extern unsigned short rotation;     // orientation recorded by tft_gfx_setRotation, 0..3

// Settings.
void tft_setCursor(short x, short y);
void tft_setTextSize(unsigned char s);
void tft_setTextColor(unsigned short c);
void tft_setTextColor2(unsigned short c, unsigned short b);
void tft_setTextWrap(char w);
unsigned char tft_getRotation(void);
// Records the orientation and sets _width/_height; sends nothing to the
// controller (tft_setRotation in the driver does that).
void tft_gfx_setRotation(unsigned char x);
short tft_width(void);
short tft_height(void);

// Lines and rectangles.
void tft_drawLine(short x0, short y0, short x1, short y1, unsigned short color);
void tft_drawRect(short x, short y, short w, short h, unsigned short color);

// Circles and rounded rectangles. cornername selects quarter arcs
// (1 upper-left, 2 upper-right, 4 lower-right, 8 lower-left) in
// tft_drawCircleHelper and half discs (1 right, 2 left) in tft_fillCircleHelper.
void tft_drawCircle(short x0, short y0, short r, unsigned short color);
void tft_drawCircleHelper(short x0, short y0, short r, unsigned char cornername,
                          unsigned short color);
void tft_fillCircle(short x0, short y0, short r, unsigned short color);
void tft_fillCircleHelper(short x0, short y0, short r, unsigned char cornername,
                          short delta, unsigned short color);
void tft_drawRoundRect(short x, short y, short w, short h, short r, unsigned short color);
void tft_fillRoundRect(short x, short y, short w, short h, short r, unsigned short color);

// Triangles.
void tft_drawTriangle(short x0, short y0, short x1, short y1, short x2, short y2,
                      unsigned short color);
void tft_fillTriangle(short x0, short y0, short x1, short y1, short x2, short y2,
                      unsigned short color);

// One bit per pixel, rows of (w + 7) / 8 bytes, most significant bit leftmost;
// set bits are drawn in color, clear bits leave the screen as it was.
void tft_drawBitmap(short x, short y, const unsigned char *bitmap, short w, short h,
                    unsigned short color);

// Text. tft_write handles line feed (0x0A), carriage return (0x0D, ignored)
// and tab (0x09, 4 pixels) and draws every other code at the cursor.
void tft_drawChar(short x, short y, unsigned char c, unsigned short color,
                  unsigned short bg, unsigned char size);
void tft_write(unsigned char c);
void tft_writeString(const char *str);
