// Text settings and the graphics library's own orientation record.
#include <gtest/gtest.h>

#include "drawing_recorder.h"
#include "gfx/tft_gfx.h"

namespace {

class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    cursor_x = cursor_y = textsize = textcolor = textbgcolor = wrap = rotation = 0;
    _width = _height = 0;
    clear_drawn();
  }
};

TEST_F(Settings, TextSizeZeroBecomesOneAndOthersAreKept) {
  const struct { unsigned char in; unsigned short stored; } cases[] = {{0, 1}, {1, 1}, {2, 2}, {255, 255}};
  for (const auto& c : cases) {
    tft_setTextSize(c.in);
    EXPECT_EQ(textsize, c.stored) << "size " << int(c.in);
  }
}

TEST_F(Settings, OneColourMeansNoBackgroundTwoColoursKeepBoth) {
  tft_setTextColor(0x001F);
  EXPECT_EQ(textcolor, 0x001F);
  EXPECT_EQ(textbgcolor, 0x001F);

  tft_setTextColor2(0xF800, 0x07E0);
  EXPECT_EQ(textcolor, 0xF800);
  EXPECT_EQ(textbgcolor, 0x07E0);
}

TEST_F(Settings, WrapIsWidenedWithItsSign) {
  const struct { char in; unsigned short stored; } cases[] = {
      {1, 1}, {0, 0}, {-1, 65535}, {static_cast<char>(-128), 0xFF80}, {127, 127}};
  for (const auto& c : cases) {
    tft_setTextWrap(c.in);
    EXPECT_EQ(wrap, c.stored) << "wrap " << int(c.in);
  }
}

TEST_F(Settings, CursorKeepsTheBitPatternOfNegativeValues) {
  tft_setCursor(-5, 10);
  EXPECT_EQ(cursor_x, 65531);
  EXPECT_EQ(cursor_y, 10);
  tft_setCursor(-32768, 32767);
  EXPECT_EQ(cursor_x, 32768);
  EXPECT_EQ(cursor_y, 32767);
}

TEST_F(Settings, GraphicsRotationTakesTheTwoLowBitsAndSetsTheSizeButDrawsNothing) {
  const struct { unsigned char in; unsigned char rotation; short width, height; } cases[] = {
      {0, 0, 240, 320}, {1, 1, 320, 240}, {2, 2, 240, 320}, {3, 3, 320, 240},
      {4, 0, 240, 320}, {5, 1, 320, 240}, {255, 3, 320, 240}};
  for (const auto& c : cases) {
    tft_gfx_setRotation(c.in);
    EXPECT_EQ(tft_getRotation(), c.rotation) << "argument " << int(c.in);
    EXPECT_EQ(tft_width(), c.width) << "argument " << int(c.in);
    EXPECT_EQ(tft_height(), c.height) << "argument " << int(c.in);
  }
  EXPECT_TRUE(drawn().empty());
}

}  // namespace
