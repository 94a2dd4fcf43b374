// The glyph table: the status-line glyphs exactly, and the shape rules of
// the format for the rest.
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "gfx/glcdfont.h"
#include "status_glyphs.h"

namespace {

std::array<unsigned char, 5> glyph(int code) {
  std::array<unsigned char, 5> g;
  for (int i = 0; i < 5; i++) g[i] = font[5 * code + i];
  return g;
}

TEST(Font, StatusLineGlyphsAreExact) {
  for (const auto& [code, bytes] : status_glyphs) EXPECT_EQ(glyph(code), bytes) << "code " << code;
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
