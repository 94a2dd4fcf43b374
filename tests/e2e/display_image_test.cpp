// The display test image in the emulator: after each orientation's set of
// fills, runs and pixels, the panel must show exactly the picture painted
// independently from the same list of shapes (display_expectation.h), and
// the whole run must keep to the SPI and controller protocol.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/board.h"
#include "emu/emulator.h"
#include "parts/png_writer.h"
#include "display_expectation.h"

namespace {

using namespace display_expectation;

class DisplayImage : public ::testing::Test {
 protected:
  DisplayImage() : emu(board.chip()) {}
  void SetUp() override {
    emu.load(std::string(TRUNDOR_TARGET_DIR) + "/display-test.elf");
    phase_address = emu.symbol("display_test_phase");
    ASSERT_TRUE(phase_address.has_value());
  }
  uint32_t phase() const {
    uint32_t v = 0;
    const auto bytes = emu.read_memory(*phase_address, 4);
    std::memcpy(&v, bytes.data(), 4);
    return v;
  }
  // Runs until the image has drawn `n` orientations (at most 2 s).
  void run_to_phase(uint32_t n) {
    while (phase() < n) {
      ASSERT_LT(emu.now(), sim::ms_to_cycles(2000)) << "the image never reached phase " << n;
      const auto r = emu.run_until(emu.now() + sim::ms_to_cycles(1));
      ASSERT_TRUE(r.ok()) << r.reason;
    }
  }

  sim::Board board;
  sim::RecordLog log{board.chip().record()};
  sim::Emulator emu;
  std::optional<uint32_t> phase_address;
};

TEST_F(DisplayImage, EachOrientationShowsExactlyWhatWasDrawn) {
  for (int rotation = 0; rotation < 4; rotation++) {
    run_to_phase(rotation + 1);
    const std::vector<uint16_t> expected = panel_after(rotation);
    std::vector<uint16_t> actual(expected.size());
    int wrong = 0, first_x = -1, first_y = -1;
    for (int y = 0; y < kPanelH; y++)
      for (int x = 0; x < kPanelW; x++) {
        actual[size_t(y) * kPanelW + x] = board.display().pixel(x, y);
        if (actual[size_t(y) * kPanelW + x] != expected[size_t(y) * kPanelW + x] && wrong++ == 0) {
          first_x = x;
          first_y = y;
        }
      }
    if (wrong) {
      const std::string base = std::string(TRUNDOR_TEST_OUTPUT_DIR) + "/display-test-rotation-" + std::to_string(rotation);
      board.display().write_png(base + "-actual.png");
      sim::write_png_rgb(base + "-expected.png", kPanelW, kPanelH, rgb888(expected));
      ADD_FAILURE() << "rotation " << rotation << ": " << wrong << " pixels differ, first at panel (" << first_x << ", "
                    << first_y << "); see " << base << "-actual.png and -expected.png";
    }
  }

  const sim::RecordLog& r = log;
  for (const auto& f : r.faults) ADD_FAILURE() << "fault: " << f.source << ": " << f.what;
  for (const auto& g : r.gaps) ADD_FAILURE() << "gap: " << g.source << ": " << g.what;
  EXPECT_TRUE(board.display().showing());
  // Every frame the driver sent was delivered whole: no lost word, no
  // select raised mid-frame (either would be a fault above), and the
  // controller saw every pixel word of the four sets.
  EXPECT_GT(board.display().pixels_written(), 4u * 76800u);
}

}  // namespace
