// Display controller driver: SPI1 link and framing, the controller's start-up
// script, the address window with pixels, runs and fills, the orientation and
// the core-timer busy-waits. The single-pixel write is inline in
// inline/tft_draw_pixel.h.
#include "tft_master.h"

#include "p32mx250.h"
#include "spi1_repeat.h"  // back end: platform/target or platform/host

unsigned short _width = 0;
unsigned short _height = 0;

namespace {
// Control lines on port B.
constexpr uint32_t kDc = 0x0001;   // RB0: low = command, high = data
constexpr uint32_t kCs = 0x0002;   // RB1: low = selected
constexpr uint32_t kRst = 0x0004;  // RB2: low = controller held in reset

constexpr uint32_t kMode16 = 0x0400;    // SPI1CON.MODE16
constexpr uint32_t kSpiTbe = 0x0008;    // SPI1STAT.SPITBE
constexpr uint32_t kSpiBusy = 0x0800;   // SPI1STAT.SPIBUSY
constexpr uint32_t kRpSdo1 = 3;         // RPB11R code of SDO1
constexpr unsigned kCoreTicksPerMs = 20000;
constexpr unsigned kCoreTicksPerUs = 20;

// One frame in the current frame mode: wait for room in the transmit buffer,
// store, then wait until the frame has left the shift register.
inline __attribute__((always_inline)) void spi_transfer(uint32_t value) {
  while (!(SPI1STAT & kSpiTbe)) {
  }
  SPI1BUF = value;
  while (SPI1STAT & kSpiBusy) {
  }
}

// One byte in 8-bit mode; the link is left in 16-bit mode.
inline __attribute__((always_inline)) void byte_transfer(uint32_t c) {
  SPI1CONCLR = kMode16;
  spi_transfer(c);
  SPI1CONSET = kMode16;
}

inline __attribute__((always_inline)) void select_command() {
  LATBCLR = kDc;
  LATBCLR = kCs;
}
inline __attribute__((always_inline)) void select_data() {
  LATBSET = kDc;
  LATBCLR = kCs;
}
inline __attribute__((always_inline)) void deselect() { LATBSET = kCs; }

// A command byte or a data word in a chip-select period of its own. Inline,
// so that a run of them (the address window) goes from one frame's end to
// the next frame's store with no calls in between.
inline __attribute__((always_inline)) void command_frame(uint32_t c) {
  select_command();
  byte_transfer(c);
  deselect();
}
inline __attribute__((always_inline)) void data_frame(uint32_t value) {
  select_data();
  spi_transfer(value);
  deselect();
}

// Clips the span [start, start + length) to [0, limit). False when nothing
// is left: lengths of 0 or less, or a span wholly off either edge. The sums
// are done in int so that 16-bit inputs cannot wrap.
inline __attribute__((always_inline)) bool clip_span(int& start, int& length, int limit) {
  if (length <= 0 || start >= limit || start + length <= 0) return false;
  if (start < 0) {
    length += start;
    start = 0;
  }
  if (start + length > limit) length = limit - start;
  return true;
}

// The controller's power-up script after the reset pulse: command byte, then
// its parameter bytes. The codes other than 0x36, 0x3A and 0x26 are the
// controller's own (power, timing and gamma settings).
struct ScriptRow {
  unsigned char command;
  unsigned char count;
  unsigned char params[15];
};
constexpr ScriptRow kScript[] = {
    {0xEF, 3, {0x03, 0x80, 0x02}},
    {0xCF, 3, {0x00, 0xC1, 0x30}},
    {0xED, 4, {0x64, 0x03, 0x12, 0x81}},
    {0xE8, 3, {0x85, 0x00, 0x78}},
    {0xCB, 5, {0x39, 0x2C, 0x00, 0x34, 0x02}},
    {0xF7, 1, {0x20}},
    {0xEA, 2, {0x00, 0x00}},
    {0xC0, 1, {0x23}},
    {0xC1, 1, {0x10}},
    {0xC5, 2, {0x3E, 0x28}},
    {0xC7, 1, {0x86}},
    {0x36, 1, {0x48}},  // memory access order of orientation 0, BGR
    {0x3A, 1, {0x55}},  // 16 bits per pixel
    {0xB1, 2, {0x00, 0x18}},
    {0xB6, 3, {0x08, 0x82, 0x27}},
    {0xF2, 1, {0x00}},
    {0x26, 1, {0x01}},  // gamma curve 1
    {0xE0, 15, {0x0F, 0x31, 0x2B, 0x0C, 0x0E, 0x08, 0x4E, 0xF1, 0x37, 0x07, 0x10, 0x03, 0x0E, 0x09, 0x00}},
    {0xE1, 15, {0x00, 0x0E, 0x14, 0x03, 0x11, 0x07, 0x31, 0xC1, 0x48, 0x08, 0x0F, 0x0C, 0x31, 0x36, 0x0F}},
};

// set_address_mode parameter and screen size of each orientation.
struct Orientation {
  unsigned char madctl;
  unsigned short width;
  unsigned short height;
};
constexpr Orientation kOrientations[4] = {
    {0x48, 240, 320},  // column order reversed, BGR
    {0x28, 320, 240},  // rows and columns exchanged, BGR
    {0x88, 240, 320},  // row order reversed, BGR
    {0xE8, 320, 240},  // both orders reversed and exchanged, BGR
};
}  // namespace

// ---- Link ----

void Mode16(void) { SPI1CONSET = kMode16; }
void Mode8(void) { SPI1CONCLR = kMode16; }

void tft_init_hw(void) {
  _width = 240;
  _height = 320;
  RPB11R = kRpSdo1;
}

void tft_spiwrite(unsigned char c) { spi_transfer(c); }

void tft_spiwrite8(unsigned char c) { byte_transfer(c); }

void tft_spiwrite16(unsigned short c) { spi_transfer(c); }

void tft_writecommand(unsigned char c) { command_frame(c); }

void tft_writecommand16(unsigned short c) {
  select_command();
  tft_spiwrite16(c);
  deselect();
}

void tft_writedata(unsigned char c) {
  select_data();
  byte_transfer(c);
  deselect();
}

void tft_writedata16(unsigned short c) { data_frame(c); }

// ---- Controller start-up ----

void tft_begin(void) {
  // Control lines and link. RST goes low as soon as it is an output.
  TRISBbits.TRISB2 = 0;
  LATBCLR = kRst;
  TRISBbits.TRISB0 = 0;
  TRISBbits.TRISB1 = 0;
  LATBCLR = kDc;
  LATBSET = kCs;
  SpiChnOpen(SPI_CHANNEL1, SPI_OPEN_ON | SPI_OPEN_CKE_REV | SPI_OPEN_MSTEN | SPI_OPEN_DISSDI, 2);

  // Reset pulse: the controller is held in reset for 20 ms, then given
  // 150 ms before its first command.
  LATBSET = kRst;
  delay_ms(5);
  LATBCLR = kRst;
  delay_ms(20);
  LATBSET = kRst;
  delay_ms(150);

  for (const ScriptRow& row : kScript) {
    tft_writecommand(row.command);
    for (unsigned i = 0; i < row.count; i++) tft_writedata(row.params[i]);
  }

  tft_writecommand(0x11);  // exit_sleep_mode; the output settles in 120 ms
  delay_ms(120);
  tft_writecommand(0x29);  // set_display_on
  Mode16();
}

// ---- Window, pixels and fills ----

void tft_setAddrWindow(unsigned short x0, unsigned short y0, unsigned short x1, unsigned short y1) {
  command_frame(0x2A);  // set_column_address
  data_frame(x0);
  data_frame(x1);
  command_frame(0x2B);  // set_page_address
  data_frame(y0);
  data_frame(y1);
  command_frame(0x2C);  // write_memory_start
}

void tft_pushColor(unsigned short color) { data_frame(color); }

// The three runs clip at all four edges and draw nothing for a length of 0
// or less, so no window outside the panel is ever sent.
void tft_drawFastVLine(short x, short y, short h, unsigned short color) {
  int top = y;
  int length = h;
  if (x < 0 || x >= _width || !clip_span(top, length, _height)) return;
  tft_setAddrWindow(x, top, x, top + length - 1);
  select_data();
  spi1_repeat_word16(color, length);
  deselect();
}

void tft_drawFastHLine(short x, short y, short w, unsigned short color) {
  int left = x;
  int length = w;
  if (y < 0 || y >= _height || !clip_span(left, length, _width)) return;
  tft_setAddrWindow(left, y, left + length - 1, y);
  select_data();
  spi1_repeat_word16(color, length);
  deselect();
}

void tft_fillRect(short x, short y, short w, short h, unsigned short color) {
  int left = x;
  int top = y;
  int width = w;
  int height = h;
  if (!clip_span(left, width, _width) || !clip_span(top, height, _height)) return;
  tft_setAddrWindow(left, top, left + width - 1, top + height - 1);
  select_data();
  spi1_repeat_word16(color, width * height);
  deselect();
}

void tft_fillScreen(unsigned short color) {
  tft_fillRect(0, 0, static_cast<short>(_width), static_cast<short>(_height), color);
}

unsigned short tft_Color565(unsigned char r, unsigned char g, unsigned char b) {
  return static_cast<unsigned short>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}

// ---- Orientation and delays ----

void tft_setRotation(unsigned char m) {
  tft_writecommand(0x36);  // set_address_mode
  const unsigned char rotation = m & 3;
  tft_writedata(kOrientations[rotation].madctl);
  _width = kOrientations[rotation].width;
  _height = kOrientations[rotation].height;
}

// Both delays restart the core timer (20 MHz) and poll it; the target wraps
// at 32 bits, which bounds them to about 214 s.
void delay_ms(unsigned int ms) {
  const unsigned int target = ms * kCoreTicksPerMs;
  WriteCoreTimer(0);
  while (ReadCoreTimer() < target) {
  }
}

void delay_us(unsigned int us) {
  const unsigned int target = us * kCoreTicksPerUs;
  WriteCoreTimer(0);
  while (ReadCoreTimer() < target) {
  }
}
