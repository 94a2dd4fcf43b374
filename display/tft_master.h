// Display controller driver: the SPI1 link with its command/data framing,
// the controller's start-up script, the address window with pixels and
// fills, the orientation, and the core-timer busy-waits.
//
// Wiring: DC on RB0, CS on RB1, RST on RB2, SDO1 on RB11 (PPS), SCK1 fixed.
// The link runs SPI mode 0 at 20 MHz, most significant bit first.
#pragma once

#include <stdint.h>

// Screen size in the current orientation (240 x 320 portrait, 320 x 240
// landscape); shared with the graphics library.
extern unsigned short _width;
extern unsigned short _height;

// Link.
void Mode16(void);
void Mode8(void);
void tft_init_hw(void);
void tft_spiwrite(unsigned char c);
void tft_spiwrite8(unsigned char c);
void tft_spiwrite16(unsigned short c);
void tft_writecommand(unsigned char c);
void tft_writecommand16(unsigned short c);
void tft_writedata(unsigned char c);
void tft_writedata16(unsigned short c);

// Controller start-up: reset pulse and command script.
void tft_begin(void);

// Window, pixels and fills.
void tft_setAddrWindow(unsigned short x0, unsigned short y0, unsigned short x1, unsigned short y1);
void tft_pushColor(unsigned short color);
void tft_drawFastVLine(short x, short y, short h, unsigned short color);
void tft_drawFastHLine(short x, short y, short w, unsigned short color);
void tft_fillRect(short x, short y, short w, short h, unsigned short color);
void tft_fillScreen(unsigned short color);
unsigned short tft_Color565(unsigned char r, unsigned char g, unsigned char b);

// Orientation and delays.
void tft_setRotation(unsigned char m);
void delay_ms(unsigned int ms);
void delay_us(unsigned int us);

#ifdef TFT_DRAWING_FAKE
// Graphics-library unit tests link a recording of the four drawing
// operations in place of the driver; the pixel is then an ordinary call.
void tft_drawPixel(short x, short y, unsigned short color);
#else
// The single-pixel hot path, framed inline with fixed delays in place of the
// busy polls (see tft_draw_pixel.h for the timing argument).
inline void tft_drawPixel(short x, short y, unsigned short color);
#include "tft_draw_pixel.h"
#endif
