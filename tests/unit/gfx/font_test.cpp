// The glyph table: the status-line glyphs exactly, and the shape rules of
// the format for the rest.
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "gfx/glcdfont.h"

namespace {

std::array<unsigned char, 5> glyph(int code) {
  std::array<unsigned char, 5> g;
  for (int i = 0; i < 5; i++) g[i] = font[5 * code + i];
  return g;
}

TEST(Font, StatusLineGlyphsAreExact) {
  const struct { int code; std::array<unsigned char, 5> bytes; } cases[] = {
      {' ', {0x00, 0x00, 0x00, 0x00, 0x00}}, {'-', {0x08, 0x08, 0x08, 0x08, 0x08}},
      {'0', {0x3E, 0x51, 0x49, 0x45, 0x3E}}, {'1', {0x00, 0x42, 0x7F, 0x40, 0x00}},
      {'2', {0x72, 0x49, 0x49, 0x49, 0x46}}, {'3', {0x21, 0x41, 0x49, 0x4D, 0x33}},
      {'4', {0x18, 0x14, 0x12, 0x7F, 0x10}}, {'5', {0x27, 0x45, 0x45, 0x45, 0x39}},
      {'6', {0x3C, 0x4A, 0x49, 0x49, 0x31}}, {'7', {0x41, 0x21, 0x11, 0x09, 0x07}},
      {'8', {0x36, 0x49, 0x49, 0x49, 0x36}}, {'9', {0x46, 0x49, 0x49, 0x29, 0x1E}},
  };
  for (const auto& c : cases) EXPECT_EQ(glyph(c.code), c.bytes) << "code " << c.code;
}

TEST(Font, BlankExactlyAtNulSpaceAndFE) {
  const std::array<unsigned char, 5> blank{};
  for (int code = 0; code < font_glyph_count; code++) {
    const bool should_be_blank = code == 0x00 || code == 0x20 || code == 0xFE;
    EXPECT_EQ(glyph(code) == blank, should_be_blank) << "code " << code;
  }
}

TEST(Font, OnlyTheDescendersOfAsciiReachTheBottomRow) {
  const std::set<int> descenders = {',', 'g', 'p', 'q', 'y'};
  for (int code = 0x20; code <= 0x7E; code++) {
    bool bottom_row = false;
    for (unsigned char column : glyph(code)) bottom_row |= (column & 0x80) != 0;
    EXPECT_EQ(bottom_row, descenders.count(code) == 1) << "'" << char(code) << "'";
  }
}

TEST(Font, EveryPrintableAsciiGlyphIsDistinct) {
  std::set<std::array<unsigned char, 5>> seen;
  for (int code = 0x20; code <= 0x7E; code++) {
    EXPECT_TRUE(seen.insert(glyph(code)).second) << "'" << char(code) << "' repeats an earlier glyph";
  }
}

}  // namespace
