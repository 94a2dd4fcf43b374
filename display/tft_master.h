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

// The single pixel. The driver's is the hot path, framed inline with fixed
// delays in place of the busy polls (inline/tft_draw_pixel.h, with the timing
// argument). The header comes through the include path: the graphics
// library's unit tests, which link a recording of the four drawing operations
// in place of the driver, bring one that makes the pixel an ordinary call.
#include "tft_draw_pixel.h"
