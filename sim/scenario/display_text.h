// Reading the text on the panel back, as a person reads it: text drawn with
// the firmware's own glyph table (5 x 8 cells plus a blank column, bit 0 of
// each column byte the top row), at sizes 1 to 4, in one orientation of the
// firmware's (tft_setRotation 0..3), in a region or on the whole panel.
//
// How it reads: every cell-sized square whose pixels form the blocks of a
// glyph of the table in exactly two colours (the glyph's and the background
// behind it), with its blank column in the background colour, is a
// candidate; candidates of one size, colour and row, one cell pitch apart,
// form a run, with background-only cells between them read as spaces; a
// run is text only if nothing of its colour touches it from outside (a
// line or a shape passing through would), except text lines right above or
// below it. Larger sizes are tried first and keep their cells. Runs of one
// row and size make a line, in which wider gaps are a single space.
//
// Limits: the glyphs must sit on a uniform background (text drawn without
// background over a picture is not read where the picture shows through),
// whole inside the region, in the orientation asked; glyphs that are the
// same picture read as the lowest printable code (the blank glyphs as a
// space, the box-drawing line as '-'); a run that is a single solid block
// next to a shape of its colour may be read as the block glyph.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "parts/display_controller.h"

namespace sim {

// The firmware's glyph table: 5 column bytes per glyph, code 0 first.
class GlyphTable {
 public:
  explicit GlyphTable(std::vector<uint8_t> bytes);
  size_t glyphs() const { return bytes_.size() / 5; }
  // The code whose picture has these five columns, or -1.
  int code_of(const uint8_t columns[5]) const;
  uint8_t column(int code, int i) const { return bytes_[5 * code + i]; }

 private:
  std::vector<uint8_t> bytes_;
  std::vector<std::pair<uint64_t, int>> by_picture_;  // sorted
};

struct TextLine {
  int x = 0, y = 0;    // the first cell's top left, in the orientation's coordinates
  int size = 1;
  uint16_t color = 0;  // RGB565 as the firmware drew it (the panel's BGR taken into account)
  std::string text;    // the glyph codes (ASCII for printable text)
};

struct TextRegion {
  int x = 0, y = 0;
  int w = -1, h = -1;  // -1: to the edge
};

struct ReadOptions {
  int rotation = 0;                   // 0..3, as tft_setRotation
  TextRegion region;
  int min_size = 1, max_size = 4;
};

// The text lines on the panel as a person sees it now, top to bottom, left
// to right.
std::vector<TextLine> read_display_text(const DisplayController& panel, const GlyphTable& font,
                                        const ReadOptions& options = {});

// The lines' texts joined with '\n'.
std::string display_text(const std::vector<TextLine>& lines);

}  // namespace sim
