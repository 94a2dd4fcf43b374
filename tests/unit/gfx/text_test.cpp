// Characters and strings: cells, colours, the cursor, wrap, tab, line feed.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>

#include "drawing_recorder.h"
#include "gfx/tft_gfx.h"
#include "status_glyphs.h"

namespace {

using Calls = std::vector<DrawCall>;

constexpr unsigned short yellow = 0xFFE0;
constexpr unsigned short blue = 0x001F;

class Text : public ::testing::Test {
 protected:
  void SetUp() override {
    cursor_x = cursor_y = textsize = textcolor = textbgcolor = wrap = rotation = 0;
    _width = 240;
    _height = 320;
    clear_drawn();
  }
};

TEST_F(Text, StatusLineDrawsEachSetGlyphBitAsATwoByTwoSquare) {
  tft_setCursor(0, 100);
  tft_setTextColor(yellow);
  tft_setTextSize(2);
  tft_writeString("512 498");

  Calls expected;
  const std::string text = "512 498";
  for (size_t n = 0; n < text.size(); n++) {
    const auto& glyph = status_glyphs.at(text[n]);
    for (int i = 0; i < 5; i++) {
      for (int j = 0; j < 8; j++) {
        if (glyph[i] >> j & 1) expected.push_back(F(short(12 * n + 2 * i), short(100 + 2 * j), 2, 2, yellow));
      }
    }
  }
  EXPECT_EQ(drawn(), expected);
  EXPECT_EQ(cursor_x, 84);
  EXPECT_EQ(cursor_y, 100);
}

TEST_F(Text, DigitOneAtSizeOneIsTenPixelsInColumnOrder) {
  tft_drawChar(10, 20, '1', blue, blue, 1);
  const Calls expected = {P(11, 21, blue), P(11, 26, blue), P(12, 20, blue), P(12, 21, blue),
                          P(12, 22, blue), P(12, 23, blue), P(12, 24, blue), P(12, 25, blue),
                          P(12, 26, blue), P(13, 26, blue)};
  EXPECT_EQ(drawn(), expected);
}

TEST_F(Text, BackgroundPaintsTheWholeCellSpacingColumnIncluded) {
  tft_drawChar(30, 40, '1', yellow, blue, 3);
  ASSERT_EQ(drawn().size(), 48u);
  for (int i = 0; i < 6; i++) {
    for (int j = 0; j < 8; j++) {
      const bool lit = i < 5 && (status_glyphs.at('1')[i] >> j & 1);
      EXPECT_EQ(drawn()[i * 8 + j], F(short(30 + 3 * i), short(40 + 3 * j), 3, 3, lit ? yellow : blue))
          << "unit " << i << "," << j;
    }
  }
}

TEST_F(Text, CellsOffTheTopLeftOrPastTheBottomRightAreRejected) {
  const struct { short x, y; unsigned char size; bool drawn; } cases[] = {
      {240, 0, 1, false}, {0, 320, 1, false}, {-6, 0, 1, false}, {0, -8, 1, false},
      {-5, 0, 1, true},   {0, -7, 1, true},   {239, 319, 1, true}, {-12, 0, 2, false},
      {-11, 0, 2, true},  {0, 5, 0, false},   {5, 0, 0, false},  {5, 5, 0, true}};
  for (const auto& c : cases) {
    clear_drawn();
    tft_drawChar(c.x, c.y, 'A', yellow, blue, c.size);
    EXPECT_EQ(!drawn().empty(), c.drawn) << "(" << c.x << "," << c.y << ") size " << int(c.size);
  }
}

TEST_F(Text, CellHangingOffTheLeftShowsOnlyItsSpacingColumn) {
  tft_drawChar(-5, 0, '8', yellow, blue, 1);
  Calls on_screen;
  for (const DrawCall& c : drawn()) {
    if (c.x >= 0) on_screen.push_back(c);
  }
  Calls expected;
  for (short j = 0; j < 8; j++) expected.push_back(P(0, j, blue));
  EXPECT_EQ(on_screen, expected);
}

TEST_F(Text, SizeZeroIssuesOnlyEmptyFillsAndLeavesTheCursor) {
  tft_drawChar(5, 5, '8', yellow, yellow, 0);
  ASSERT_FALSE(drawn().empty());
  for (const DrawCall& c : drawn()) EXPECT_EQ(c, F(5, 5, 0, 0, yellow));

  textsize = 0;  // the value at reset
  tft_setCursor(30, 40);
  tft_writeString("ab");
  EXPECT_EQ(cursor_x, 30);
  EXPECT_EQ(cursor_y, 40);
  tft_write('\n');
  EXPECT_EQ(cursor_x, 0);
  EXPECT_EQ(cursor_y, 40);
}

TEST_F(Text, ControlCodesMoveTheCursorAndDrawNothing) {
  tft_setTextColor2(yellow, blue);
  tft_setTextSize(2);
  tft_setCursor(50, 60);
  tft_write('\r');
  EXPECT_EQ(cursor_x, 50);
  EXPECT_EQ(cursor_y, 60);
  tft_write('\n');
  EXPECT_EQ(cursor_x, 0);
  EXPECT_EQ(cursor_y, 76);

  const struct { unsigned short from, to; } tabs[] = {{0, 4}, {235, 239}, {236, 236}, {239, 239}, {500, 500}};
  for (const auto& t : tabs) {
    cursor_x = t.from;
    tft_write('\t');
    EXPECT_EQ(cursor_x, t.to) << "tab from " << t.from;  // 4 pixels at every size
  }
  EXPECT_TRUE(drawn().empty());
}

TEST_F(Text, WrapBreaksWhenTheNextCellWouldNotFitWhole) {
  tft_setTextColor(yellow);
  tft_setTextSize(1);
  tft_setTextWrap(1);
  tft_setCursor(228, 10);
  tft_write('A');
  EXPECT_EQ(cursor_x, 234);  // cell 234..239 still fits
  EXPECT_EQ(cursor_y, 10);
  tft_write('B');
  EXPECT_EQ(cursor_x, 0);
  EXPECT_EQ(cursor_y, 18);

  tft_setTextSize(2);
  tft_setCursor(216, 10);
  tft_write('C');  // ends at 228: the next 12-pixel cell fits
  EXPECT_EQ(cursor_x, 228);
  tft_write('D');
  EXPECT_EQ(cursor_x, 0);
  EXPECT_EQ(cursor_y, 26);
}

TEST_F(Text, WithoutWrapALongLineRunsOffTheRightEdge) {
  tft_setTextColor(yellow);
  tft_setTextSize(1);
  tft_setCursor(234, 10);
  tft_writeString("AB");
  EXPECT_EQ(cursor_x, 246);
  EXPECT_EQ(cursor_y, 10);
  for (const DrawCall& c : drawn()) EXPECT_LT(c.x, 240);  // 'B' at 240 is rejected
  EXPECT_FALSE(drawn().empty());
}

TEST_F(Text, NegativeCursorDrawsTheCharacterFromThatColumn) {
  tft_setTextColor(yellow);
  tft_setTextSize(1);
  tft_setCursor(-3, 0);
  tft_write('0');
  std::set<int> columns;
  for (const DrawCall& c : drawn()) columns.insert(c.x);
  EXPECT_EQ(columns, (std::set<int>{-3, -2, -1, 0, 1}));
  EXPECT_EQ(cursor_x, 3);
}

TEST_F(Text, CodeWithoutGlyphIsABlankCellAndStillAdvances) {
  tft_setTextColor2(yellow, blue);
  tft_setTextSize(1);
  tft_setCursor(20, 20);
  tft_write(255);
  ASSERT_EQ(drawn().size(), 48u);
  for (const DrawCall& c : drawn()) EXPECT_EQ(c.color, blue);
  EXPECT_EQ(cursor_x, 26);
}

TEST_F(Text, EmptyStringDoesNothing) {
  tft_setTextSize(1);
  tft_setCursor(7, 9);
  tft_writeString("");
  EXPECT_TRUE(drawn().empty());
  EXPECT_EQ(cursor_x, 7);
  EXPECT_EQ(cursor_y, 9);
}

}  // namespace
