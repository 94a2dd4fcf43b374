// The status line of the trundor image on the panel, pixel for pixel,
// against a small model of what the screen must show: each cycle blackens
// columns 0-229 of rows 100-114 except the four corner pixels, then draws
// each set bit of each glyph (from the image's own glyph table) as a 2 x 2
// yellow square in cells 12 pixels apart.
#include <gtest/gtest.h>

#include <cstdio>

#include "image_run.h"
#include "parts/png_writer.h"

namespace e2e {
namespace {

constexpr uint16_t kYellow = 0xFFE0;
constexpr int kWidth = 240;
constexpr int kRows = kStripBottom - kStripTop + 1;

class StripModel {
 public:
  explicit StripModel(std::vector<uint8_t> font) : font_(std::move(font)), pixels_(kWidth * kRows, 0) {}

  void draw_line(const std::string& text) {
    for (int y = 100; y <= 114; ++y)
      for (int x = 0; x <= 229; ++x)
        if (!((x == 0 || x == 229) && (y == 100 || y == 114))) at(x, y) = 0;
    for (size_t k = 0; k < text.size(); ++k) {
      const auto code = static_cast<uint8_t>(text[k]);
      for (int column = 0; column < 5; ++column)
        for (int row = 0; row < 8; ++row)
          if (font_[code * 5 + column] >> row & 1)
            for (int dy = 0; dy < 2; ++dy)
              for (int dx = 0; dx < 2; ++dx) at(static_cast<int>(12 * k) + 2 * column + dx, 100 + 2 * row + dy) = kYellow;
    }
  }
  const std::vector<uint16_t>& pixels() const { return pixels_; }
  uint16_t& at(int x, int y) { return pixels_[(y - kStripTop) * kWidth + x]; }

 private:
  std::vector<uint8_t> font_;
  std::vector<uint16_t> pixels_;
};

void save_strip(const std::string& name, const std::vector<uint16_t>& p) {
  std::vector<uint8_t> rgb;
  for (uint16_t v : p) {
    rgb.push_back(static_cast<uint8_t>((v >> 11) << 3));
    rgb.push_back(static_cast<uint8_t>(((v >> 5) & 0x3F) << 2));
    rgb.push_back(static_cast<uint8_t>((v & 0x1F) << 3));
  }
  sim::write_png_rgb(std::string(TRUNDOR_TEST_OUTPUT_DIR) + "/" + name, kWidth, kRows, rgb);
}

// Compares each cycle's strip with the model; on a mismatch writes both as PNG.
void expect_strips(ImageRun& run, const std::vector<DriveCycle>& cycles, const std::string& name) {
  const auto font_address = run.emu.symbol("font");
  ASSERT_TRUE(font_address.has_value());
  StripModel model(run.emu.read_memory(*font_address, 255 * 5));
  for (size_t i = 0; i < cycles.size(); ++i) {
    model.draw_line(cycles[i].text);
    ASSERT_EQ(cycles[i].strip.size(), model.pixels().size());
    size_t wrong = 0, first = 0;
    for (size_t p = 0; p < model.pixels().size(); ++p)
      if (cycles[i].strip[p] != model.pixels()[p] && wrong++ == 0) first = p;
    if (wrong) {
      const std::string stem = name + "-cycle" + std::to_string(i + 1);
      save_strip(stem + "-actual.png", cycles[i].strip);
      save_strip(stem + "-expected.png", model.pixels());
      ADD_FAILURE() << "cycle " << i + 1 << " \"" << cycles[i].text << "\": " << wrong << " pixels differ, first at ("
                    << first % kWidth << ", " << kStripTop + first / kWidth << "); see " << stem << "-*.png";
    }
  }
}

TEST(StatusLine, SteadySixHundredShowsTheAveragesPixelExact) {
  ImageRun run;
  run.set_codes(600, 600);
  const auto cycles = run.run_cycles(5);
  ASSERT_EQ(cycles.size(), 5u);
  const char* texts[] = {"150 150", "300 300", "450 450", "600 600", "600 600"};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(cycles[i].text, texts[i]);
  expect_strips(run, cycles, "steady-600");
  // "3" lights the corner (0, 100), which no later strip clears; the other
  // corners stay black from the screen clear.
  auto pixel = [&](const DriveCycle& c, int x, int y) { return c.strip[(y - kStripTop) * kWidth + x]; };
  EXPECT_EQ(pixel(cycles[0], 0, 100), 0);
  for (size_t i = 1; i < 5; ++i) {
    EXPECT_EQ(pixel(cycles[i], 0, 100), kYellow) << "cycle " << i + 1;
    EXPECT_EQ(pixel(cycles[i], 229, 100), 0);
    EXPECT_EQ(pixel(cycles[i], 0, 114), 0);
    EXPECT_EQ(pixel(cycles[i], 229, 114), 0);
  }
}

TEST(StatusLine, ShorterTextLeavesNothingOfTheLongerOne) {
  ImageRun run;
  // Full scale until the averages reach 1020, then nothing: the texts shrink
  // from "1020 1020" to "0 0".
  const Cycles drop = sim::ms_to_cycles(640);
  auto level = [drop](Cycles t) { return static_cast<uint16_t>(t < drop ? 1023 : 0); };
  run.set_codes(level, level);
  const auto cycles = run.run_cycles(10);
  ASSERT_EQ(cycles.size(), 10u);
  EXPECT_EQ(cycles.back().text, "0 0");
  bool shrank = false;
  for (size_t i = 1; i < cycles.size(); ++i) shrank |= cycles[i].text.size() < cycles[i - 1].text.size();
  EXPECT_TRUE(shrank);
  expect_strips(run, cycles, "shrinking");
  EXPECT_EQ(trouble(run.log), "");
}

}  // namespace
}  // namespace e2e
