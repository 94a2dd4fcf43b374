// The display controller on the end of the SPI link, fed whole frames on
// its data line: the address window and scan order for each memory access
// order, the BGR glass, the reset and sleep-out timing rules, the link's
// CS/DC framing rules, and what it notes.
#include <gtest/gtest.h>

#include <initializer_list>

#include "chip/sysclk.h"
#include "core/clock.h"
#include "parts/display_controller.h"
#include "parts/png_writer.h"
#include "core/record.h"

namespace sim {
namespace {

class DisplayTest : public ::testing::Test {
 protected:
  DisplayTest() : display(clock, record) {
    display.connect({data, cs, dc, rst, rst_pull});
    cs.set(driven_level(true));
    rst.set(driven_level(true));
  }

  // A frame as the driver sends it: CS high while DC changes, then low for
  // the frame, which starts and ends at once.
  void frame(bool dc_level, int bits, uint32_t value, bool selected = true) {
    if (dc.high() != dc_level) {
      cs.set(driven_level(true));
      dc.set(driven_level(dc_level));
    }
    cs.set(driven_level(!selected));
    start(bits, value);
    data.send(Word{Word::Phase::Done, clock.now(), static_cast<uint8_t>(bits), value});
  }
  void start(int bits, uint32_t value) {
    data.send(Word{Word::Phase::Started, clock.now(), static_cast<uint8_t>(bits), value});
  }
  void reset_line(bool level) { rst.set(driven_level(level)); }
  void command(uint8_t code, std::initializer_list<uint8_t> params = {}) {
    frame(false, 8, code);
    for (uint8_t p : params) frame(true, 8, p);
  }
  void wait_ms(uint64_t ms) { clock.advance_to(clock.now() + ms_to_cycles(ms)); }
  // Power-up as the driver does it: RST pulse, then sleep out and display
  // on with their waits, 16-bit pixels.
  void bring_up(uint8_t madctl) {
    reset_line(false);
    wait_ms(20);
    reset_line(true);
    wait_ms(150);
    command(0x36, {madctl});
    command(0x3A, {0x55});
    command(0x11);
    wait_ms(120);
    command(0x29);
  }
  void window(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) {
    frame(false, 8, 0x2A);
    frame(true, 16, x0);
    frame(true, 16, x1);
    frame(false, 8, 0x2B);
    frame(true, 16, y0);
    frame(true, 16, y1);
    frame(false, 8, 0x2C);
  }

  Clock clock{kSysclkHz};
  Record record;
  RecordLog log{record};
  Wire data{"SDI"}, cs{"RB1"}, dc{"RB0"}, rst{"RB2"}, rst_pull{"RB2"};
  DisplayController display;
};

// Where logical pixel (x, y) of each driver orientation appears to a person
// looking at the portrait panel: upright, a quarter turn, a half turn and
// three quarters. Worked out from the geometry of the four orientations.
struct OrientationCase {
  uint8_t madctl;
  int (*seen_x)(int x, int y);
  int (*seen_y)(int x, int y);
};

void PrintTo(const OrientationCase& c, std::ostream* os) { *os << "madctl " << int(c.madctl); }

class DisplayOrientation : public DisplayTest, public ::testing::WithParamInterface<OrientationCase> {};

TEST_P(DisplayOrientation, WindowFillsInScanOrderWhereAPersonExpectsIt) {
  const OrientationCase c = GetParam();
  bring_up(c.madctl);
  // A 3 x 2 window away from every edge, each pixel its own colour, and one
  // pixel more than the window holds, which wraps to the window's start.
  window(10, 20, 12, 21);
  for (uint16_t i = 1; i <= 7; i++) frame(true, 16, i * 0x0841u);
  int i = 1;
  for (int y = 20; y <= 21; y++)
    for (int x = 10; x <= 12; x++, i++) {
      const uint16_t expected = i == 1 ? 7 * 0x0841 : i * 0x0841;
      EXPECT_EQ(display.pixel(c.seen_x(x, y), c.seen_y(x, y)), expected) << "logical " << x << "," << y;
    }
  EXPECT_EQ(display.pixels_written(), 7u);
  EXPECT_TRUE(log.faults.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Madctl, DisplayOrientation,
    ::testing::Values(OrientationCase{0x48, [](int x, int) { return x; }, [](int, int y) { return y; }},
                      OrientationCase{0x28, [](int, int y) { return 239 - y; }, [](int x, int) { return x; }},
                      OrientationCase{0x88, [](int x, int) { return 239 - x; }, [](int, int y) { return 319 - y; }},
                      OrientationCase{0xE8, [](int, int y) { return y; }, [](int x, int) { return 319 - x; }}),
    [](const auto& info) { return "madctl_" + std::to_string(info.param.madctl); });

// The corners of the landscape frame land on the corners of the panel, and
// a write outside the memory is dropped rather than wrapped into it.
TEST_F(DisplayTest, LandscapeCornersAndWritesOutsideTheMemory) {
  bring_up(0x28);
  window(319, 239, 320, 240);
  frame(true, 16, 0xF800);  // (319, 239): last column and row
  frame(true, 16, 0x07E0);  // (320, 239): outside
  EXPECT_EQ(display.pixel(0, 319), 0xF800);
  window(0, 0, 0, 0);
  frame(true, 16, 0x001F);
  EXPECT_EQ(display.pixel(239, 0), 0x001F);
  int lit = 0;
  for (int y = 0; y < 320; y++)
    for (int x = 0; x < 240; x++) lit += display.pixel(x, y) != 0;
  EXPECT_EQ(lit, 2);
}

TEST_F(DisplayTest, BgrBitSetsWhichSubpixelTheRedFieldLights) {
  bring_up(0x48);
  window(0, 0, 0, 0);
  frame(true, 16, 0xF800);
  EXPECT_EQ(display.pixel(0, 0), 0xF800);
  EXPECT_EQ(display.pixel_rgb(0, 0), 0xFF0000u);
  command(0x36, {0x40});  // same order, RGB: red and blue trade places
  EXPECT_EQ(display.pixel(0, 0), 0x001F);
}

// 16-bit frames carry two bytes, high first; parameters may come in any
// frame width and across several selections; frames with CS high do not
// count.
TEST_F(DisplayTest, BytesOfWideFramesAndUnselectedFrames) {
  bring_up(0x48);
  frame(false, 8, 0x2A);
  frame(true, 32, 0x00050006);  // columns 5..6 in one frame
  frame(false, 16, 0x002B);     // nop, then page address set
  frame(true, 8, 0x00);
  frame(true, 8, 0x07);
  frame(true, 16, 0x0007);
  frame(false, 8, 0x2A, /*selected=*/false);
  frame(false, 8, 0x2C);
  frame(true, 8, 0x12);
  frame(true, 8, 0x34);
  frame(true, 16, 0x5678);
  EXPECT_EQ(display.window().sc, 5);
  EXPECT_EQ(display.window().ec, 6);
  EXPECT_EQ(display.window().sp, 7);
  EXPECT_EQ(display.pixel(5, 7), 0x1234);
  EXPECT_EQ(display.pixel(6, 7), 0x5678);
}

// The panel shows its memory only once the controller is out of reset,
// awake for 120 ms and the display is on.
TEST_F(DisplayTest, PanelIsBlackUntilAwakeAndOn) {
  reset_line(false);
  wait_ms(1);
  reset_line(true);
  wait_ms(10);
  command(0x3A, {0x55});
  window(0, 0, 0, 0);
  frame(true, 16, 0xFFFF);
  // Column order not reversed: memory column 0 is at the glass's right edge.
  EXPECT_EQ(display.memory(0, 0), 0xFFFF);
  EXPECT_EQ(display.pixel(239, 0), 0);
  command(0x11);
  wait_ms(120);
  EXPECT_EQ(display.pixel(239, 0), 0);  // awake, display still off
  command(0x29);
  EXPECT_EQ(display.pixel(239, 0), 0xFFFF);
  command(0x28);
  EXPECT_EQ(display.pixel(239, 0), 0);
  command(0x29);
  command(0x10);
  EXPECT_EQ(display.pixel(239, 0), 0);
  EXPECT_TRUE(log.faults.empty());
}

// Timing rules: each break is a fault naming the command, and the command
// (with its parameters) is ignored.
TEST_F(DisplayTest, CommandsTooSoonAfterResetOrSleepOutAreIgnored) {
  reset_line(false);
  command(0x36, {0x48});  // held in reset
  wait_ms(20);
  reset_line(true);
  wait_ms(4);
  command(0x36, {0x48});  // 4 ms after RST rose
  EXPECT_EQ(display.madctl(), 0);
  wait_ms(1);
  command(0x36, {0x28});  // 5 ms: fine
  EXPECT_EQ(display.madctl(), 0x28);
  ASSERT_EQ(log.faults.size(), 2u);
  EXPECT_NE(log.faults[0].what.find("RST is low"), std::string::npos);
  EXPECT_NE(log.faults[1].what.find("after RST rose"), std::string::npos);

  command(0x11);
  wait_ms(2);
  command(0x36, {0x88});  // 2 ms after sleep out
  EXPECT_EQ(display.madctl(), 0x28);
  wait_ms(98);
  command(0x29);  // 100 ms after sleep out: accepted, output not yet stable
  EXPECT_TRUE(display.display_on());
  EXPECT_FALSE(display.showing());
  wait_ms(20);
  EXPECT_TRUE(display.showing());
  ASSERT_EQ(log.faults.size(), 4u);
  EXPECT_NE(log.faults[2].what.find("after sleep out"), std::string::npos);
  EXPECT_NE(log.faults[3].what.find("120 ms"), std::string::npos);

  command(0x01);  // software reset: defaults, and 5 ms before the next command
  EXPECT_TRUE(display.sleeping());
  EXPECT_EQ(display.madctl(), 0);
  command(0x36, {0x48});
  EXPECT_EQ(log.faults.size(), 5u);
  EXPECT_EQ(display.madctl(), 0);
}

TEST_F(DisplayTest, UnmodelledCommandsAreNotedWithTheirBytes) {
  bring_up(0x48);
  command(0xEF, {0x03, 0x80, 0x02});
  command(0x26, {0x01});
  display.flush_notes();  // the last one is complete once the run ends
  ASSERT_GE(log.notes.size(), 2u);
  EXPECT_EQ(log.notes[log.notes.size() - 2].what, "command 0xEF (controller-specific) 03 80 02");
  EXPECT_EQ(log.notes.back().what, "command 0x26 (set_gamma_curve) 01");
  const auto& commands = display.commands();
  ASSERT_GE(commands.size(), 2u);
  EXPECT_EQ(commands[commands.size() - 2].code, 0xEF);
  EXPECT_EQ(commands[commands.size() - 2].params, (std::vector<uint8_t>{0x03, 0x80, 0x02}));
  EXPECT_TRUE(log.faults.empty());
}

// Pixels after a command the model does not know (a firmware that lost a
// memory-write command): the note stays one short line.
TEST_F(DisplayTest, NoteOfAnUnmodelledCommandKeepsItsFirstSixteenBytes) {
  bring_up(0x48);
  frame(false, 8, 0x33);
  for (int i = 0; i < 10000; i++) frame(true, 16, 0xF800);
  command(0x00);
  ASSERT_GE(log.notes.size(), 1u);
  EXPECT_EQ(log.notes.back().what,
            "command 0x33 (controller-specific) F8 00 F8 00 F8 00 F8 00 F8 00 F8 00 F8 00 F8 00 ... (20000 bytes)");
}

TEST_F(DisplayTest, PixelsInAnUnmodelledFormatAreAGapNotACrash) {
  reset_line(true);
  wait_ms(10);
  window(0, 0, 1, 1);  // pixel format still the reset value (18 bits)
  for (int i = 0; i < 6; i++) frame(true, 8, 0xFF);
  ASSERT_EQ(log.gaps.size(), 1u);
  EXPECT_NE(log.gaps[0].what.find("0x66"), std::string::npos);
  EXPECT_EQ(display.memory(0, 0), 0);
}

// The link's framing: CS raised while a frame is shifting loses the frame
// (a fault naming the CS line); raised right after its last bit is fine.
// DC may change only while CS is high.
TEST_F(DisplayTest, CsRaisedMidFrameIsAFaultAndTheFrameIsLost) {
  bring_up(0x48);
  window(0, 0, 0, 0);
  start(16, 0xBEEF);
  cs.set(driven_level(true));
  data.send(Word{Word::Phase::Done, clock.now(), 16, 0xBEEF});
  ASSERT_EQ(log.faults.size(), 1u);
  EXPECT_NE(log.faults[0].what.find("CS (RB1) raised while a 16-bit frame (0xBEEF)"), std::string::npos);
  EXPECT_EQ(display.pixels_written(), 0u);

  frame(true, 16, 0x1234);
  cs.set(driven_level(true));  // after the frame's last bit
  EXPECT_EQ(log.faults.size(), 1u);
  EXPECT_EQ(display.pixels_written(), 1u);
}

TEST_F(DisplayTest, DcChangedOnlyMattersWhileCsIsLow) {
  dc.set(driven_level(true));  // CS high: allowed
  EXPECT_TRUE(log.faults.empty());
  cs.set(driven_level(false));
  dc.set(driven_level(false));
  ASSERT_EQ(log.faults.size(), 1u);
  EXPECT_NE(log.faults[0].what.find("DC (RB0) changed to low while CS is low"), std::string::npos);
}

// A frame dropped half way (SPI1 switched off) never arrives, and CS may
// rise after it without a fault.
TEST_F(DisplayTest, DroppedFrameIsNeitherDeliveredNorAFault) {
  bring_up(0x48);
  window(0, 0, 0, 0);
  start(16, 0xFFFF);
  data.send(Word{Word::Phase::Dropped, clock.now(), 16, 0xFFFF});
  cs.set(driven_level(true));
  EXPECT_TRUE(log.faults.empty());
  EXPECT_EQ(display.pixels_written(), 0u);
}

TEST_F(DisplayTest, ScreenshotHasThePanelsPixels) {
  bring_up(0x48);
  window(0, 0, 0, 0);
  frame(true, 16, 0xFFE0);
  const std::string path = ::testing::TempDir() + "display_screenshot.png";
  ASSERT_TRUE(display.write_png(path));
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(read_png_rgb(path, w, h, rgb));
  EXPECT_EQ(w, 240);
  EXPECT_EQ(h, 320);
  EXPECT_EQ(rgb[0], 0xFF);
  EXPECT_EQ(rgb[1], 0xFF);
  EXPECT_EQ(rgb[2], 0x00);
  EXPECT_EQ(rgb[3], 0x00);
}

}  // namespace
}  // namespace sim
