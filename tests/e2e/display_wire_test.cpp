// The display test image's wire after the bring-up, chip-select period by
// chip-select period, against the driver's framing worked out from the same
// list of shapes (display_patterns.h): per orientation the address mode,
// then for each fill or run the seven window frames, each in its own
// selection, and its pixel words in one selection; for each pixel the
// window one wider and taller and its one word. Shapes are cut to the
// screen, and one with nothing left sends nothing. And the pace of the
// fills: the pixel words of a run follow each other every 38 cycles (the
// 32 of a 16-bit frame at 20 MHz and the six instructions of the word loop
// from the read that finds a frame done to the next store).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "emu/emulator.h"
#include "tests/images/display_patterns.h"
#include "tests/unit/display/wire.h"

namespace {

using wire::Selection;

constexpr unsigned char kMadctl[4] = {0x48, 0x28, 0x88, 0xE8};  // set_address_mode of each orientation

class Expected {
 public:
  // A fill of the rectangle, cut to a w x h screen.
  void fill(int x, int y, int fw, int fh, uint16_t color, int w, int h) {
    if (fw <= 0 || fh <= 0) return;
    const int x0 = std::max(x, 0), y0 = std::max(y, 0), x1 = std::min(x + fw, w) - 1, y1 = std::min(y + fh, h) - 1;
    if (x0 > x1 || y0 > y1) return;
    window(x0, y0, x1, y1);
    add({wire::data16(color)}, size_t(x1 - x0 + 1) * size_t(y1 - y0 + 1));
  }
  void pixel(int x, int y, uint16_t color, int w, int h) {
    if (x < 0 || x >= w || y < 0 || y >= h) return;
    window(x, y, x + 1, y + 1);
    add({wire::data16(color)}, 1);
  }
  void orientation(int rotation) {
    add({wire::cmd(0x36)}, 1);
    add({wire::data8(kMadctl[rotation])}, 1);
  }
  const std::vector<Selection>& selections() const { return s_; }

 private:
  void window(int x0, int y0, int x1, int y1) {
    for (const wire::Frame& f : {wire::cmd(0x2A), wire::data16(x0), wire::data16(x1), wire::cmd(0x2B), wire::data16(y0),
                                 wire::data16(y1), wire::cmd(0x2C)})
      add({f}, 1);
  }
  void add(wire::Frame f, size_t count) { s_.push_back({true, std::vector<wire::Frame>(count, f)}); }
  std::vector<Selection> s_;
};

std::vector<Selection> expected_after_bring_up() {
  Expected e;
  e.fill(0, 0, 240, 320, 0x0000, 240, 320);  // the screen clear
  using display_patterns::Op;
  for (int rotation = 0; rotation < 4; rotation++) {
    const int w = rotation % 2 ? 320 : 240, h = rotation % 2 ? 240 : 320;
    e.orientation(rotation);
    for (const auto& s : display_patterns::pattern(short(w - 1), short(h - 1), display_patterns::kBackground[rotation]).steps) {
      switch (s.op) {
        case Op::FillScreen: e.fill(0, 0, w, h, s.color, w, h); break;
        case Op::FillRect: e.fill(s.x, s.y, s.w, s.h, s.color, w, h); break;
        case Op::HLine: e.fill(s.x, s.y, s.w, 1, s.color, w, h); break;
        case Op::VLine: e.fill(s.x, s.y, 1, s.h, s.color, w, h); break;
        case Op::Pixel: e.pixel(s.x, s.y, s.color, w, h); break;
      }
    }
  }
  return e.selections();
}

// A selection in a line: its first frames and how many there are.
std::string brief(const Selection& s) {
  std::ostringstream os;
  os << (s.selected ? "[" : "unselected[");
  for (size_t i = 0; i < std::min<size_t>(s.frames.size(), 3); i++) os << " " << s.frames[i];
  if (s.frames.size() > 3) os << " ... (" << s.frames.size() << " frames)";
  return os.str() + " ]";
}

class DisplayWire : public ::testing::Test {
 protected:
  void SetUp() override {
    emu.load(std::string(TRUNDOR_TARGET_DIR) + "/display-test.elf");
    const auto phase = emu.symbol("display_test_phase");
    ASSERT_TRUE(phase.has_value());
    // All four orientations drawn, with time for the last one's hold.
    for (uint32_t drawn = 0; drawn < 4;) {
      ASSERT_LT(emu.now(), sim::ms_to_cycles(2000)) << "the image never drew its fourth orientation";
      ASSERT_TRUE(emu.run_until(emu.now() + sim::ms_to_cycles(1)).ok());
      std::memcpy(&drawn, emu.read_memory(*phase, 4).data(), 4);
    }
    ASSERT_TRUE(emu.run_until(emu.now() + sim::ms_to_cycles(60)).ok());
  }
  // The selections after set_display_on (0x29), the bring-up's last command.
  std::vector<Selection> after_bring_up() const {
    std::vector<Selection> all = wire::selections(log, {0, 0});
    auto on = std::find_if(all.begin(), all.end(), [](const Selection& s) { return s.frames == std::vector{wire::cmd(0x29)}; });
    return on == all.end() ? std::vector<Selection>{} : std::vector<Selection>(on + 1, all.end());
  }

  sim::Board board;
  sim::RecordLog log{board.chip().record()};
  sim::Emulator emu{board.chip()};
};

TEST_F(DisplayWire, EveryShapeIsFramedAsTheDriverFramesIt) {
  const std::vector<Selection> got = after_bring_up();
  const std::vector<Selection> want = expected_after_bring_up();
  const size_t n = std::min(got.size(), want.size());
  const size_t first = std::mismatch(got.begin(), got.begin() + n, want.begin()).first - got.begin();
  if (first < n) FAIL() << "selection " << first << ": sent " << brief(got[first]) << ", expected " << brief(want[first]);
  EXPECT_EQ(got.size(), want.size()) << "selection " << n << " on: "
                                     << (got.size() > n ? "sent " + brief(got[n]) : "expected " + brief(want[n]));
  for (const auto& f : log.faults) ADD_FAILURE() << "fault: " << f.source << ": " << f.what;
}

TEST_F(DisplayWire, PixelWordsOfARunFollowEachOtherEveryThirtyEightCycles) {
  // Consecutive data words after a memory write (0x2C), by their spacing.
  std::map<sim::Cycles, size_t> spacing;
  bool writing = false;
  const auto& f = log.spi_frames;
  for (size_t i = 1; i < f.size(); i++) {
    if (!f[i].dc) writing = f[i].value == 0x2C;
    if (writing && f[i].dc && f[i - 1].dc && f[i].bits == 16) spacing[f[i].t - f[i - 1].t]++;
  }
  ASSERT_FALSE(spacing.empty());
  EXPECT_EQ(spacing.size(), 1u) << "the spacings seen: " << ::testing::PrintToString(spacing);
  EXPECT_EQ(spacing.begin()->first, 38u);
  EXPECT_GT(spacing.begin()->second, 4u * 76800u);
}

}  // namespace
