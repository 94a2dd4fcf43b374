// The graphics test card image on the simulated board. Each of the four
// cards is read back from the panel late in its second on the screen, and a
// few regions are compared pixel by pixel with what they must show, worked
// out here from the geometry and from the glyph table rather than by drawing
// the card again. On a mismatch the panel and the expectation are written as
// PNG files side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "board/board.h"
#include "demos/gfx-demo/test_card.h"
#include "emu/emulator.h"
#include "gfx/glcdfont.h"
#include "parts/png_writer.h"

namespace {

using namespace test_card;

constexpr int panel_width = sim::DisplayController::kWidth;
constexpr int panel_height = sim::DisplayController::kHeight;

// The cards start about 0.4 s after reset (the display bring-up), one per
// card_period_ms, and each is drawn in under 0.2 s: a shot on each whole
// second falls well inside its card. The same times as make demo-gfx.
constexpr uint64_t shot_ms(int card) { return card_period_ms * (card + 1); }

struct Panel {
  std::vector<uint16_t> pixels = std::vector<uint16_t>(panel_width * panel_height);
  uint16_t at(int x, int y) const { return pixels[y * panel_width + x]; }
};

// Where the logical pixel (x, y) of an orientation appears on the panel (in
// its native portrait frame). Orientation 0 is upright; 1 turns the picture
// a quarter, and 2 and 3 are half turns of 0 and 1.
std::pair<int, int> on_panel(int orientation, int x, int y) {
  switch (orientation) {
    case 0: return {x, y};
    case 1: return {panel_width - 1 - y, x};
    case 2: return {panel_width - 1 - x, panel_height - 1 - y};
    default: return {y, panel_height - 1 - x};
  }
}

// A rectangle of the card and the colour each of its pixels must have.
struct Region {
  std::string name;
  int x, y, w, h;
  std::function<uint16_t(int x, int y)> expected;
};

bool glyph_bit(unsigned char code, int column, int row) {
  return column < 5 && (font[5 * code + column] >> row & 1);
}

// Glyph cells of one text row at size `size`: cell k holds text[k] with its
// left edge at lefts[k]. Pixels outside every cell show bg.
std::function<uint16_t(int, int)> cell_colors(std::string text, std::vector<int> lefts, int y0, int size,
                                              uint16_t fg, uint16_t bg) {
  return [=](int x, int y) {
    for (size_t k = 0; k < text.size(); k++) {
      const int column = (x - lefts[k]) / size;
      if (x >= lefts[k] && column < 6) {
        return glyph_bit(static_cast<unsigned char>(text[k]), column, (y - y0) / size) ? fg : bg;
      }
    }
    return bg;
  };
}

// Text written from (x0, y0) without control codes: cells side by side.
std::function<uint16_t(int, int)> text_colors(std::string text, int x0, int y0, int size, uint16_t fg,
                                              uint16_t bg) {
  std::vector<int> lefts;
  for (size_t k = 0; k < text.size(); k++) lefts.push_back(x0 + int(k) * 6 * size);
  return cell_colors(text, lefts, y0, size, fg, bg);
}

// The disc as geometry: in each column, every row up to the outline, the
// outline being the pixel nearest the true circle in each column of an
// octant, mirrored eight ways.
std::function<uint16_t(int, int)> disc_colors(int cx, int cy, int r, uint16_t fg, uint16_t bg) {
  std::map<int, int> reach;  // column offset -> furthest row offset
  for (int a = 0;; a++) {
    const int b = int(std::floor(std::sqrt(double(r * r - a * a)) + 0.5));
    if (a > b) break;
    for (int s : {-1, 1}) {
      reach[s * a] = std::max(reach[s * a], b);
      reach[s * b] = std::max(reach[s * b], a);
    }
  }
  return [=](int x, int y) {
    const auto it = reach.find(x - cx);
    return it != reach.end() && std::abs(y - cy) <= it->second ? fg : bg;
  };
}

bool on_border(int x, int y, int left, int top, int w, int h) {
  const bool inside = x >= left && x < left + w && y >= top && y < top + h;
  return inside && (x == left || x == left + w - 1 || y == top || y == top + h - 1);
}

std::vector<Region> regions_of_card(int orientation, int width, int height) {
  std::string title = "ROTATION 0";
  title[9] = static_cast<char>('0' + orientation);
  std::vector<Region> regions = {
      {"title", title_x, title_y, 12 * 10, 16, text_colors(title, title_x, title_y, 2, yellow, blue)},
      {"size-1 text on red", text1bg_x, text1bg_y, 6 * int(std::string(text1bg).size()), 8,
       text_colors(text1bg, text1bg_x, text1bg_y, 1, white, red)},
      {"size-4 text", text4_x, text4_y, 48, 32, text_colors(text4, text4_x, text4_y, 4, orange, black)},
      // Four columns past the bitmap's width: its padding bits are set and must stay dark.
      {"bitmap", bitmap_x, bitmap_y, bitmap_w + 4, bitmap_h,
       [](int x, int y) {
         const int i = x - bitmap_x, j = y - bitmap_y;
         const bool set = i < bitmap_w && (bitmap[2 * j + i / 8] & (0x80 >> (i % 8)));
         return set ? white : black;
       }},
      {"disc", disc_x - disc_r - 2, disc_y - disc_r - 2, 2 * disc_r + 5, 2 * disc_r + 5,
       disc_colors(disc_x, disc_y, disc_r, blue, black)},
      {"nested rectangles", rects_x, rects_y, rects_w, rects_h,
       [](int x, int y) {
         const uint16_t colors[4] = {white, orange, magenta, green};
         for (int k = 0; k < 4; k++) {
           if (on_border(x, y, rects_x + 6 * k, rects_y + 6 * k, rects_w - 12 * k, rects_h - 12 * k)) {
             return colors[k];
           }
         }
         return black;
       }},
  };

  // Tabs move the cursor 4 pixels; the line feed starts a new line at column 0
  // (column 0 itself belongs to the frame, so the check starts at column 1).
  const std::string tab_row = "abcd|";
  regions.push_back({"tabs", tabs_x, tabs_y, 42, 8,
                     cell_colors(tab_row, {tabs_x, tabs_x + 10, tabs_x + 20, tabs_x + 30, tabs_x + 36},
                                 tabs_y, 1, yellow, black)});
  const std::string after_lf = std::string(tabs).substr(std::string(tabs).find('\n') + 1);
  regions.push_back({"line after line feed", 1, tabs_y + 8, 6 * int(after_lf.size()) - 1, 8,
                     text_colors(after_lf, 0, tabs_y + 8, 1, yellow, black)});

  // With wrap on, the paragraph keeps every cell that fits whole on its first
  // line and goes on at column 0 one text row down.
  const int first_line_cells = (width - wrap_x) / 6;
  const std::string rest = std::string(wrapped).substr(first_line_cells);
  regions.push_back({"wrapped line", 1, wrap_y + 8, std::min(6 * int(rest.size()), width - 1) - 1, 8,
                     text_colors(rest, 0, wrap_y + 8, 1, grey, black)});

  // The grey frame round the screen, one region per edge; text reaches the
  // left edge from the line feed down.
  auto grey_everywhere = [](int, int) { return grey; };
  regions.push_back({"frame top", 0, 0, width, 1, grey_everywhere});
  regions.push_back({"frame bottom", 0, height - 1, width, 1, grey_everywhere});
  regions.push_back({"frame left", 0, 0, 1, tabs_y, grey_everywhere});
  regions.push_back({"frame right", width - 1, 0, 1, height, grey_everywhere});
  return regions;
}

std::vector<uint8_t> to_rgb(const Panel& panel) {
  std::vector<uint8_t> rgb;
  for (uint16_t p : panel.pixels) {
    rgb.push_back(static_cast<uint8_t>((p >> 11) << 3));
    rgb.push_back(static_cast<uint8_t>((p >> 5 & 0x3F) << 2));
    rgb.push_back(static_cast<uint8_t>((p & 0x1F) << 3));
  }
  return rgb;
}

class TestCard : public ::testing::Test {
 protected:
  // One run of the image serves every test: the panel at each card's shot.
  static void SetUpTestSuite() {
    board_ = new sim::Board;
    log_ = new sim::RecordLog(board_->chip().record());
    emulator_ = new sim::Emulator(board_->chip());
    emulator_->load(std::string(TRUNDOR_TARGET_DIR) + "/gfx-demo.elf");
    for (int card = 0; card < 4; card++) {
      const sim::Emulator::RunResult result = emulator_->run_until(sim::ms_to_cycles(shot_ms(card)));
      if (!result.ok()) {
        stopped_ = result.reason;
        return;
      }
      Panel& panel = panels_[card];
      for (int y = 0; y < panel_height; y++) {
        for (int x = 0; x < panel_width; x++) panel.pixels[y * panel_width + x] = board_->display().pixel(x, y);
      }
    }
  }
  static void TearDownTestSuite() {
    delete emulator_;
    delete log_;
    delete board_;
  }

  static sim::Board* board_;
  static sim::RecordLog* log_;
  static sim::Emulator* emulator_;
  static Panel panels_[4];
  static std::string stopped_;  // why the run could not go on, if it could not
};

sim::Board* TestCard::board_ = nullptr;
sim::RecordLog* TestCard::log_ = nullptr;
sim::Emulator* TestCard::emulator_ = nullptr;
Panel TestCard::panels_[4];
std::string TestCard::stopped_;

TEST_F(TestCard, RunsToTheLastCardWithoutFaultsGapsOrResets) {
  EXPECT_EQ(stopped_, "");
  const sim::RecordLog& record = *log_;
  for (const sim::Note& f : record.faults) ADD_FAILURE() << "fault: " << f.source << ": " << f.what;
  for (const sim::Note& g : record.gaps) ADD_FAILURE() << "gap: " << g.source << ": " << g.what;
  EXPECT_TRUE(record.resets.empty());
  EXPECT_TRUE(board_->display().showing());
}

// Each shot must find its card finished: the drawing of a card starts at the
// beginning of its period and ends well before the shot.
TEST_F(TestCard, EachCardIsCompleteWellBeforeItsShot) {
  ASSERT_EQ(stopped_, "");
  const std::vector<sim::SpiFrame>& frames = log_->spi_frames;
  for (int card = 0; card < 4; card++) {
    const sim::Cycles shot = sim::ms_to_cycles(shot_ms(card));
    sim::Cycles last = 0;
    for (const sim::SpiFrame& f : frames) {
      if (f.t < shot) last = std::max(last, f.t);
    }
    EXPECT_LT(last, shot - sim::ms_to_cycles(200)) << "card " << card;
  }
}

TEST_F(TestCard, EveryOrientationShowsItsRegionsExactly) {
  ASSERT_EQ(stopped_, "");
  for (int card = 0; card < 4; card++) {
    const Panel& actual = panels_[card];
    const bool portrait = card % 2 == 0;
    Panel expected = actual;
    int wrong = 0;
    for (const Region& region : regions_of_card(card, portrait ? 240 : 320, portrait ? 320 : 240)) {
      int wrong_here = 0;
      for (int y = region.y; y < region.y + region.h; y++) {
        for (int x = region.x; x < region.x + region.w; x++) {
          const auto [px, py] = on_panel(card, x, y);
          const uint16_t want = region.expected(x, y);
          expected.pixels[py * panel_width + px] = want;
          if (actual.at(px, py) != want && wrong_here++ == 0) {
            ADD_FAILURE() << "card " << card << ", " << region.name << ": first wrong pixel (" << x << ","
                          << y << ") shows 0x" << std::hex << actual.at(px, py) << ", wants 0x" << want;
          }
        }
      }
      wrong += wrong_here;
    }
    if (wrong) {
      const std::string stem = std::string(TRUNDOR_TEST_OUTPUT_DIR) + "/gfx-card-" + std::to_string(card);
      sim::write_png_rgb(stem + "-actual.png", panel_width, panel_height, to_rgb(actual));
      sim::write_png_rgb(stem + "-expected.png", panel_width, panel_height, to_rgb(expected));
      ADD_FAILURE() << wrong << " wrong pixels on card " << card << ": see " << stem
                    << "-actual.png beside " << stem << "-expected.png";
    }
  }
}

}  // namespace
