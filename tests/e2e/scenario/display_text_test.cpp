// Reading the panel's text back: every line the graphics test card draws,
// at sizes 1 to 4 and in each orientation, and nothing else; the status
// line of the firmware in the four orientations; nothing on a panel of
// shapes; and the glyph table taken from the image, so a changed font
// still reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "board/board.h"
#include "board/host_board.h"
#include "demos/gfx-demo/test_card.h"
#include "display/tft_master.h"
#include "emu/emulator.h"
#include "gfx/glcdfont.h"
#include "gfx/tft_gfx.h"
#include "scenario/display_text.h"

namespace {

using sim::TextLine;

struct Line {
  int x, y, size;
  std::string text;
  bool operator==(const Line&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Line& l) {
  os << "(" << l.x << "," << l.y << ") size " << l.size << " \"";
  for (unsigned char c : l.text) {
    if (c >= 0x20 && c < 0x7F) {
      os << c;
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", c);
      os << code;
    }
  }
  return os << "\"";
}

std::vector<Line> plain(const std::vector<TextLine>& lines) {
  std::vector<Line> out;
  for (const TextLine& l : lines) out.push_back({l.x, l.y, l.size, l.text});
  return out;
}

// The code the reader gives a picture (codes that share one read as one).
int font_code(const sim::GlyphTable& font, const uint8_t* picture) { return font.code_of(picture); }

sim::GlyphTable image_font(const sim::Emulator& emu) {
  return sim::GlyphTable(emu.read_memory(*emu.symbol("font"), font_glyph_count * font_bytes_per_glyph));
}

// What the card of an orientation must read as. The card has a one-pixel
// border round the screen, and a cell that touches it is not on a uniform
// background: the glyph sheet's first and last columns and the wrapped
// paragraph's first column do not read. Rows of the sheet that hold only
// box-drawing, shade and block glyphs read as pictures.
std::vector<Line> expected_card(int orientation, const sim::GlyphTable& font) {
  using namespace test_card;
  const bool landscape = orientation % 2 == 1;
  const int width = landscape ? 320 : 240, height = landscape ? 240 : 320;
  auto readable = [&](int x, int y, int size) { return x >= 1 && x + 6 * size <= width - 1 && y >= 1 && y + 8 * size <= height - 1; };

  std::vector<Line> lines = {
      {title_x, title_y, 2, "ROTATION " + std::to_string(orientation)},
      // Two runs on one row: the plain text and the one on red.
      {text1_x, text1_y, 1, std::string(text1) + " " + text1bg},
      {text2_x, text2_y, 2, text2},
      {text4_x, text4_y, 4, text4},
      {text3_x, text3_y, 3, text3},
      // Tabs move the cursor 4 pixels, off the cell pitch: a space each.
      {tabs_x, tabs_y, 1, "a b c d|"},
  };
  // The cells of the line after the line feed and of the wrapped paragraph,
  // where the firmware's cursor puts them.
  std::vector<std::tuple<int, int, char>> cells;
  int cx = 0, cy = tabs_y + 8;
  for (const char* p = "next line after LF"; *p; ++p, cx += 6) cells.emplace_back(cx, cy, *p);
  cx = wrap_x, cy = wrap_y;
  for (const char* p = wrapped; *p; ++p) {
    cells.emplace_back(cx, cy, *p);
    cx += 6;
    if (cx > width - 6) cx = 0, cy += 8;
  }
  // The glyph sheet, cell by cell, as the reader maps codes that share a picture.
  const int sheet_x = landscape ? sheet_landscape_x : sheet_portrait_x;
  const int sheet_y = landscape ? sheet_landscape_y : sheet_portrait_y;
  const int columns = landscape ? sheet_landscape_columns : sheet_portrait_columns;
  for (int code = 0; code < font_glyph_count; ++code) {
    const uint8_t* picture = &::font[5 * code];
    cells.emplace_back(sheet_x + 6 * (code % columns), sheet_y + sheet_row_pitch * (code / columns),
                       static_cast<char>(font_code(font, picture)));
  }
  // Readable cells, a row at a time: runs one pitch apart, blanks trimmed.
  std::sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) {
    return std::tie(std::get<1>(a), std::get<0>(a)) < std::tie(std::get<1>(b), std::get<0>(b));
  });
  for (size_t i = 0; i < cells.size();) {
    const int y = std::get<1>(cells[i]);
    std::string text;
    int x0 = -1, next = -1;
    for (; i < cells.size() && std::get<1>(cells[i]) == y; ++i) {
      const auto [x, cell_y, code] = cells[i];
      if (!readable(x, y, 1) || (x0 < 0 && code == ' ')) continue;
      if (x0 < 0) x0 = x;
      if (next >= 0 && x != next) text += ' ';
      text += code;
      next = x + 6;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    const bool picture_only = std::all_of(text.begin(), text.end(), [](char c) {
      const auto code = static_cast<unsigned char>(c);
      return c == ' ' || c == '-' || c == '=' || (code >= 0xC5 && code <= 0xE8);
    });
    if (!text.empty() && !picture_only) lines.push_back({x0, y, 1, text});
  }
  std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return std::tie(a.y, a.x) < std::tie(b.y, b.x); });
  return lines;
}

TEST(DisplayText, ReadsEveryLineOfTheTestCardAndNothingElse) {
  sim::Board board;
  sim::Emulator emu(board.chip());
  emu.load(std::string(TRUNDOR_TARGET_DIR) + "/gfx-demo.elf");
  const sim::GlyphTable font = image_font(emu);
  for (int orientation = 0; orientation < 4; ++orientation) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    ASSERT_TRUE(emu.run_until(sim::ms_to_cycles(test_card::card_period_ms * (orientation + 1))).ok());
    sim::ReadOptions options;
    options.rotation = orientation;
    EXPECT_EQ(plain(sim::read_display_text(board.display(), font, options)), expected_card(orientation, font));
  }
}

// The firmware's status line (size 2, yellow, over a black strip at y 100),
// drawn with the graphics library on the host in each orientation.
TEST(DisplayText, ReadsTheStatusLineInEveryOrientation) {
  sim::Board board;
  sim::HostBoard host(board);
  tft_init_hw();
  tft_begin();
  const sim::GlyphTable font(std::vector<uint8_t>(::font, ::font + font_glyph_count * font_bytes_per_glyph));
  for (int orientation = 0; orientation < 4; ++orientation) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    tft_setRotation(static_cast<unsigned char>(orientation));
    tft_gfx_setRotation(static_cast<unsigned char>(orientation));
    tft_fillScreen(0x0000);
    for (const char* text : {"600 600", "1023 7"}) {
      tft_fillRoundRect(0, 100, 230, 15, 1, 0x0000);
      tft_setCursor(0, 100);
      tft_setTextColor(0xFFE0);
      tft_setTextSize(2);
      tft_writeString(text);
      sim::ReadOptions options;
      options.rotation = orientation;
      const auto lines = sim::read_display_text(board.display(), font, options);
      ASSERT_EQ(lines.size(), 1u) << text;
      EXPECT_EQ(plain(lines)[0], (Line{0, 100, 2, text}));
      EXPECT_EQ(lines[0].color, 0xFFE0);
      // The other orientations hold no upright text: at most digits that
      // look the same upside down, never the line.
      options.rotation = (orientation + 1) % 4;
      for (const TextLine& l : sim::read_display_text(board.display(), font, options)) EXPECT_NE(l.text, text);
    }
  }
}

// On the real image, what the panel reads is what the firmware printed into
// its buffer, also when the strip's corner pixel (0, 100) was left lit in
// the first glyph's cell by the line before.
TEST(DisplayText, ReadsTheFirmwaresStatusLine) {
  sim::Board board;
  board.set_an1_code([](sim::Cycles) { return uint16_t{600}; });
  board.set_an5_code([](sim::Cycles) { return uint16_t{123}; });
  sim::Emulator emu(board.chip());
  emu.load(std::string(TRUNDOR_TARGET_DIR) + "/trundor.elf");
  ASSERT_TRUE(emu.run_until(sim::ms_to_cycles(1000)).ok());
  std::string buffer;
  for (uint8_t b : emu.read_memory(*emu.symbol("buffer"), 60)) {
    if (b == 0) break;
    buffer += static_cast<char>(b);
  }
  ASSERT_EQ(buffer.substr(0, 1), "6");
  EXPECT_NE(board.display().pixel(0, 100), 0) << "the corner pixel this case is about";
  EXPECT_EQ(sim::display_text(sim::read_display_text(board.display(), image_font(emu))), buffer);
}

TEST(DisplayText, ReadsNothingOnAPanelOfShapes) {
  sim::Board board;
  sim::Emulator emu(board.chip());
  emu.load(std::string(TRUNDOR_TARGET_DIR) + "/display-test.elf");
  ASSERT_TRUE(emu.run_until(sim::ms_to_cycles(2000)).ok());
  const sim::GlyphTable font(std::vector<uint8_t>(::font, ::font + font_glyph_count * font_bytes_per_glyph));
  for (int orientation = 0; orientation < 4; ++orientation) {
    sim::ReadOptions options;
    options.rotation = orientation;
    EXPECT_EQ(plain(sim::read_display_text(board.display(), font, options)), std::vector<Line>{}) << orientation;
  }
}

// The reader knows glyphs only from the table it is given: with two glyphs
// traded, their text reads traded; a region keeps to its rectangle; a
// glyph-shaped piece of a larger picture (here an L whose foot runs on to
// the left) is not text.
TEST(DisplayText, ReadsWithTheGlyphTableItIsGivenAndWithinItsRegion) {
  sim::Board board;
  sim::HostBoard host(board);
  tft_init_hw();
  tft_begin();
  tft_setRotation(0);
  tft_gfx_setRotation(0);
  tft_fillScreen(0x0000);
  tft_setCursor(10, 20);
  tft_setTextColor2(0xFFFF, 0x0000);
  tft_setTextSize(1);
  tft_writeString("AB 12");
  tft_setCursor(10, 200);
  tft_writeString("low");
  tft_setCursor(100, 200);
  tft_writeString("L");
  tft_drawFastHLine(90, 206, 10, 0xFFFF);  // the L's foot is its glyph's row 6
  std::vector<uint8_t> traded(::font, ::font + font_glyph_count * font_bytes_per_glyph);
  std::swap_ranges(traded.begin() + 5 * 'A', traded.begin() + 5 * 'A' + 5, traded.begin() + 5 * 'B');
  EXPECT_EQ(sim::display_text(sim::read_display_text(board.display(), sim::GlyphTable(traded))), "BA 12\nlow");
  sim::ReadOptions top;
  top.region = {0, 0, 240, 100};
  EXPECT_EQ(sim::display_text(sim::read_display_text(board.display(), sim::GlyphTable(traded), top)), "BA 12");
}

}  // namespace
