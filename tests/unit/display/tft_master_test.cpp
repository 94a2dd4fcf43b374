// The display driver compiled for the host and run against the simulated
// board: its frames as the chip's SPI1 shifts them out (DC, CS period,
// width, value), its pins, its delays on the core timer, and what reaches
// the display controller.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "board/board.h"
#include "display/tft_master.h"
#include "board/host_board.h"
#include "wire.h"

namespace {

using sim::Pin;
using wire::cmd;
using wire::data16;
using wire::data8;
using wire::one_each;
using wire::Selection;

// One board for the tests that start from a brought-up display: the
// start-up takes 295 ms of simulated time. Each test looks only at what
// it sent itself.
class Driver : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    board = new sim::Board;
    log = new sim::RecordLog(board->chip().record());
    host = new sim::HostBoard(*board);
    tft_init_hw();
    tft_begin();
  }
  static void TearDownTestSuite() {
    delete host;
    delete log;
    delete board;
  }
  void SetUp() override {
    tft_setRotation(0);
    from = wire::mark(record());
    faults_before = record().faults.size();
  }
  void TearDown() override { EXPECT_EQ(record().faults.size(), faults_before) << first_new_fault(); }

  static sim::RecordLog& record() { return *log; }
  static const sim::Ports& ports() { return board->chip().ports(); }
  std::vector<Selection> sent() const { return wire::selections(record(), from); }
  size_t frames_sent() const { return record().spi_frames.size() - from.frames; }
  size_t pin_events() const { return record().pins.size() - from.pins; }
  std::string first_new_fault() const {
    return record().faults.size() > faults_before ? record().faults[faults_before].what : "";
  }

  // The seven window frames, each in its own selection.
  static std::vector<Selection> window(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    return one_each({cmd(0x2A), data16(x0), data16(x1), cmd(0x2B), data16(y0), data16(y1), cmd(0x2C)});
  }
  // The window, then one selection with `words` pixel words of `color`.
  static std::vector<Selection> run(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, size_t words, uint32_t color) {
    std::vector<Selection> s = window(x0, y0, x1, y1);
    s.push_back({true, std::vector<wire::Frame>(words, data16(color))});
    return s;
  }

  static sim::Board* board;
  static sim::RecordLog* log;
  static sim::HostBoard* host;
  wire::Mark from{};
  size_t faults_before = 0;
};
sim::Board* Driver::board = nullptr;
sim::RecordLog* Driver::log = nullptr;
sim::HostBoard* Driver::host = nullptr;

// Runs `transfer` with the controller selected (DC is left high by the
// fixture's last frame).
void selected(const std::function<void()>& transfer) {
  LATBCLR = 0x0002;
  transfer();
  LATBSET = 0x0002;
}

struct FramingCase {
  const char* name;
  std::function<void()> call;
  std::vector<Selection> expected;
};

void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.name; }

class Framing : public Driver, public ::testing::WithParamInterface<FramingCase> {};

// Each framing call selects the controller for exactly one frame; the
// spiwrite calls leave CS alone. Afterwards the link is in 16-bit mode:
// a following word goes out as one 16-bit frame.
TEST_P(Framing, OneFramePerCallAndSixteenBitModeAfter) {
  const FramingCase& c = GetParam();
  c.call();
  tft_writedata16(0xBEEF);
  std::vector<Selection> expected = c.expected;
  expected.push_back({true, {data16(0xBEEF)}});
  EXPECT_EQ(sent(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, Framing,
    ::testing::Values(
        FramingCase{"writecommand", [] { tft_writecommand(0x2C); }, one_each({cmd(0x2C)})},
        FramingCase{"writecommand16", [] { tft_writecommand16(0x1234); }, one_each({{false, 16, 0x1234}})},
        FramingCase{"writedata", [] { tft_writedata(0xAB); }, one_each({data8(0xAB)})},
        FramingCase{"writedata16", [] { tft_writedata16(0x1234); }, one_each({data16(0x1234)})},
        FramingCase{"pushColor", [] { tft_pushColor(0xF800); }, one_each({data16(0xF800)})},
        // The raw transfers leave CS alone; the test selects around them.
        // In steady state a byte through tft_spiwrite is a 16-bit frame.
        FramingCase{"spiwrite", [] { selected([] { tft_spiwrite(0xAB); }); }, one_each({data16(0x00AB)})},
        FramingCase{"spiwrite8", [] { selected([] { tft_spiwrite8(0xAB); }); }, one_each({data8(0xAB)})},
        FramingCase{"spiwrite8_from_8_bit_mode", [] { selected([] { Mode8(); tft_spiwrite8(0xAB); }); },
                    one_each({data8(0xAB)})}),
    [](const auto& info) { return std::string(info.param.name); });

// DC changes only between selections, and each framing call leaves CS
// high and DC at the level of its frame.
TEST_F(Driver, CommandThenDataChangesDcWhileDeselected) {
  tft_writecommand(0x2C);
  EXPECT_FALSE(ports().level(Pin::RB0));
  EXPECT_TRUE(ports().level(Pin::RB1));
  tft_writedata16(0x1234);
  EXPECT_TRUE(ports().level(Pin::RB0));
  EXPECT_TRUE(ports().level(Pin::RB1));
  EXPECT_EQ(sent(), one_each({cmd(0x2C), data16(0x1234)}));
}

TEST_F(Driver, AddressWindowIsSevenSelections) {
  tft_setAddrWindow(1, 2, 300, 400);
  EXPECT_EQ(sent(), window(1, 2, 300, 400));
  EXPECT_FALSE(ports().level(Pin::RB0));
  EXPECT_TRUE(ports().level(Pin::RB1));
}

TEST_F(Driver, PixelIsAWindowOneWiderAndTallerAndOneWord) {
  tft_drawPixel(239, 319, 0x07E0);
  std::vector<Selection> expected = window(239, 319, 240, 320);
  expected.push_back({true, {data16(0x07E0)}});
  EXPECT_EQ(sent(), expected);
  EXPECT_TRUE(ports().level(Pin::RB0));
  EXPECT_TRUE(ports().level(Pin::RB1));
  EXPECT_EQ(board->display().pixel(239, 319), 0x07E0);
}

TEST_F(Driver, PixelOutsideTheScreenTouchesNothing) {
  tft_writedata16(0);  // DC high
  from = wire::mark(record());
  for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {240, 0}, {0, 320}, {-32768, 32767}}) {
    tft_drawPixel(static_cast<short>(x), static_cast<short>(y), 0xFFFF);
    EXPECT_EQ(frames_sent(), 0u) << x << "," << y;
    EXPECT_EQ(pin_events(), 0u) << x << "," << y;
  }
  tft_setRotation(1);  // 320 x 240: (300, 10) is on, (10, 300) off
  from = wire::mark(record());
  tft_drawPixel(10, 300, 0xFFFF);
  EXPECT_EQ(frames_sent(), 0u);
  tft_drawPixel(300, 10, 0xFFFF);
  EXPECT_EQ(frames_sent(), 8u);
}

struct ClipCase {
  const char* name;
  std::function<void()> call;
  bool empty;  // nothing at all on the wire
  uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  size_t words = 0;
};

void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.name; }

class Clipping : public Driver, public ::testing::WithParamInterface<ClipCase> {};

// Runs and fills are cut at every edge of the 240 x 320 screen; a length
// of 0 or less, or a run wholly off the screen, sends nothing.
TEST_P(Clipping, WindowAndWordCount) {
  const ClipCase& c = GetParam();
  c.call();
  if (c.empty) {
    EXPECT_EQ(frames_sent(), 0u);
    EXPECT_EQ(pin_events(), 0u);
  } else {
    EXPECT_EQ(sent(), run(c.x0, c.y0, c.x1, c.y1, c.words, 0x1234));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, Clipping,
    ::testing::Values(
        ClipCase{"vline_inside", [] { tft_drawFastVLine(5, 6, 7, 0x1234); }, false, 5, 6, 5, 12, 7},
        ClipCase{"vline_cut_at_bottom", [] { tft_drawFastVLine(3, 310, 20, 0x1234); }, false, 3, 310, 3, 319, 10},
        ClipCase{"vline_cut_at_top", [] { tft_drawFastVLine(3, -5, 10, 0x1234); }, false, 3, 0, 3, 4, 5},
        ClipCase{"vline_whole_height", [] { tft_drawFastVLine(0, -100, 1000, 0x1234); }, false, 0, 0, 0, 319, 320},
        ClipCase{"vline_left_of_screen", [] { tft_drawFastVLine(-1, 0, 10, 0x1234); }, true},
        ClipCase{"vline_right_of_screen", [] { tft_drawFastVLine(240, 0, 10, 0x1234); }, true},
        ClipCase{"vline_above_screen", [] { tft_drawFastVLine(3, -10, 10, 0x1234); }, true},
        ClipCase{"vline_below_screen", [] { tft_drawFastVLine(3, 320, 10, 0x1234); }, true},
        ClipCase{"vline_zero_length", [] { tft_drawFastVLine(3, 3, 0, 0x1234); }, true},
        ClipCase{"vline_negative_length", [] { tft_drawFastVLine(3, 3, -1, 0x1234); }, true},
        ClipCase{"hline_inside", [] { tft_drawFastHLine(5, 6, 7, 0x1234); }, false, 5, 6, 11, 6, 7},
        ClipCase{"hline_cut_at_right", [] { tft_drawFastHLine(230, 1, 20, 0x1234); }, false, 230, 1, 239, 1, 10},
        ClipCase{"hline_cut_at_left", [] { tft_drawFastHLine(-3, 1, 5, 0x1234); }, false, 0, 1, 1, 1, 2},
        ClipCase{"hline_above_screen", [] { tft_drawFastHLine(0, -1, 5, 0x1234); }, true},
        ClipCase{"hline_zero_length", [] { tft_drawFastHLine(3, 3, 0, 0x1234); }, true},
        ClipCase{"hline_most_negative_length", [] { tft_drawFastHLine(3, 3, -32768, 0x1234); }, true},
        ClipCase{"fill_cut_at_corner", [] { tft_fillRect(230, 315, 20, 20, 0x1234); }, false, 230, 315, 239, 319, 50},
        ClipCase{"fill_cut_at_top_left", [] { tft_fillRect(-2, -3, 4, 5, 0x1234); }, false, 0, 0, 1, 1, 4},
        ClipCase{"fill_wider_than_screen", [] { tft_fillRect(-10, 317, 300, 9, 0x1234); }, false, 0, 317, 239, 319, 720},
        ClipCase{"fill_zero_width", [] { tft_fillRect(1, 1, 0, 5, 0x1234); }, true},
        ClipCase{"fill_zero_height", [] { tft_fillRect(1, 1, 5, 0, 0x1234); }, true},
        ClipCase{"fill_negative_size", [] { tft_fillRect(10, 10, -5, -5, 0x1234); }, true},
        ClipCase{"fill_off_the_left", [] { tft_fillRect(-10, 10, 10, 5, 0x1234); }, true},
        ClipCase{"fill_off_the_bottom", [] { tft_fillRect(0, 320, 10, 5, 0x1234); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct RotationCase {
  unsigned char m;
  uint8_t madctl;
  unsigned short width, height;
};

void PrintTo(const RotationCase& c, std::ostream* os) { *os << "rotation " << int(c.m); }

class Rotation : public Driver, public ::testing::WithParamInterface<RotationCase> {};

// Only the low two bits count. The command and its parameter are two
// selections; the whole-screen fill then covers the new size.
TEST_P(Rotation, SendsTheAddressModeAndSetsTheSize) {
  const RotationCase& c = GetParam();
  tft_setRotation(c.m);
  EXPECT_EQ(sent(), one_each({cmd(0x36), data8(c.madctl)}));
  EXPECT_EQ(_width, c.width);
  EXPECT_EQ(_height, c.height);
  EXPECT_EQ(board->display().madctl(), c.madctl);

  from = wire::mark(record());
  tft_fillScreen(0x0841);
  EXPECT_EQ(sent(), run(0, 0, c.width - 1u, c.height - 1u, 76800, 0x0841));
}

INSTANTIATE_TEST_SUITE_P(Orientations, Rotation,
                         ::testing::Values(RotationCase{0, 0x48, 240, 320}, RotationCase{1, 0x28, 320, 240},
                                           RotationCase{2, 0x88, 240, 320}, RotationCase{3, 0xE8, 320, 240},
                                           RotationCase{4, 0x48, 240, 320}, RotationCase{6, 0x88, 240, 320},
                                           RotationCase{255, 0xE8, 320, 240}),
                         [](const auto& info) { return "rotation_" + std::to_string(info.param.m); });

TEST_F(Driver, InitHwAgainOnlyResetsTheSizeAndTheDataPin) {
  tft_setRotation(1);
  from = wire::mark(record());
  RPB11R = 0;
  tft_init_hw();
  EXPECT_EQ(_width, 240);
  EXPECT_EQ(_height, 320);
  EXPECT_EQ(static_cast<uint32_t>(RPB11R), 3u);
  EXPECT_EQ(frames_sent(), 0u);
  EXPECT_EQ(pin_events(), 2u);  // RB11 let go by RPB11R = 0 and taken back
}

TEST(Color565, DropsTheLowBits) {
  struct Case {
    unsigned char r, g, b;
    unsigned short rgb565;
  };
  for (const Case& c : {Case{255, 255, 255, 0xFFFF}, Case{255, 0, 0, 0xF800}, Case{0, 255, 0, 0x07E0},
                        Case{0, 0, 255, 0x001F}, Case{255, 255, 0, 0xFFE0}, Case{7, 3, 7, 0x0000},
                        Case{8, 4, 8, 0x0821}, Case{0x84, 0x42, 0x21, 0x8204}})
    EXPECT_EQ(tft_Color565(c.r, c.g, c.b), c.rgb565) << int(c.r) << "," << int(c.g) << "," << int(c.b);
}

// The delays restart the core timer and wait until it reaches i ticks per
// unit (20 per microsecond); the target wraps at 32 bits.
TEST_F(Driver, DelaysWaitForTheirTicksOnTheCoreTimer) {
  struct Case {
    const char* name;
    std::function<void()> call;
    sim::Cycles cycles;  // two per tick
  };
  const Case cases[] = {
      {"delay_ms(1)", [] { delay_ms(1); }, 40000},
      {"delay_us(1)", [] { delay_us(1); }, 40},
      {"delay_us(250)", [] { delay_us(250); }, 10000},
      {"delay_ms(0)", [] { delay_ms(0); }, 0},
      {"delay_us(0)", [] { delay_us(0); }, 0},
      {"delay_ms(214749) wraps", [] { delay_ms(214749); }, 2 * 12704},
  };
  sim::Clock& clock = board->chip().clock();
  for (const Case& c : cases) {
    board->chip().core_timer().set_count(123456);
    const sim::Cycles start = clock.now();
    c.call();
    const sim::Cycles took = clock.now() - start;
    // The restart, then polls of 4 cycles each: the last poll sees the target.
    EXPECT_GE(took, c.cycles) << c.name;
    EXPECT_LE(took, c.cycles + 4 * sim::HostBoard::kCyclesPerAccess) << c.name;
    EXPECT_LT(board->chip().core_timer().count(), c.cycles / 2 + 10) << c.name << ": count restarted at 0";
  }
}

TEST_F(Driver, FillsAndPixelsReachThePanel) {
  tft_fillScreen(0x0000);
  tft_fillRect(10, 20, 3, 2, 0xF800);
  tft_drawFastHLine(0, 0, 240, 0x001F);
  tft_drawFastVLine(239, 0, 320, 0x07E0);
  tft_drawPixel(5, 300, 0xFFE0);
  const sim::DisplayController& d = board->display();
  for (int y = 0; y < 320; y++)
    for (int x = 0; x < 240; x++) {
      uint16_t want = 0;
      if (x >= 10 && x < 13 && y >= 20 && y < 22) want = 0xF800;
      if (y == 0) want = 0x001F;
      if (x == 239) want = 0x07E0;
      if (x == 5 && y == 300) want = 0xFFE0;
      ASSERT_EQ(d.pixel(x, y), want) << x << "," << y;
    }
}

// The start-up from a fresh board: the RST pulse, the 21 commands with
// their 65 parameter bytes each in its own selection, the waits, and a
// controller that is awake, on and set to 16-bit pixels at the end.
TEST(Begin, ResetPulseScriptAndWaits) {
  sim::Board board;
  sim::HostBoard host(board);
  sim::RecordLog r(board.chip().record());
  tft_init_hw();
  const wire::Mark from = wire::mark(r);
  tft_begin();

  // RST: driven low as soon as it is an output, then high, low 5 ms later,
  // high 20 ms after that.
  std::vector<sim::PinEvent> rst;
  for (size_t i = from.pins; i < r.pins.size(); i++)
    if (r.name(r.pins[i]) == "RB2") rst.push_back(r.pins[i]);
  ASSERT_EQ(rst.size(), 4u);
  EXPECT_TRUE(rst[0].output);
  EXPECT_FALSE(rst[0].level);
  EXPECT_TRUE(rst[1].level);
  EXPECT_FALSE(rst[2].level);
  EXPECT_TRUE(rst[3].level);
  EXPECT_GE(rst[2].t - rst[1].t, sim::ms_to_cycles(5));
  EXPECT_GE(rst[3].t - rst[2].t, sim::ms_to_cycles(20));

  const std::vector<wire::Frame> script_frames = {
      cmd(0xEF), data8(0x03), data8(0x80), data8(0x02),
      cmd(0xCF), data8(0x00), data8(0xC1), data8(0x30),
      cmd(0xED), data8(0x64), data8(0x03), data8(0x12), data8(0x81),
      cmd(0xE8), data8(0x85), data8(0x00), data8(0x78),
      cmd(0xCB), data8(0x39), data8(0x2C), data8(0x00), data8(0x34), data8(0x02),
      cmd(0xF7), data8(0x20),
      cmd(0xEA), data8(0x00), data8(0x00),
      cmd(0xC0), data8(0x23),
      cmd(0xC1), data8(0x10),
      cmd(0xC5), data8(0x3E), data8(0x28),
      cmd(0xC7), data8(0x86),
      cmd(0x36), data8(0x48),
      cmd(0x3A), data8(0x55),
      cmd(0xB1), data8(0x00), data8(0x18),
      cmd(0xB6), data8(0x08), data8(0x82), data8(0x27),
      cmd(0xF2), data8(0x00),
      cmd(0x26), data8(0x01),
      cmd(0xE0), data8(0x0F), data8(0x31), data8(0x2B), data8(0x0C), data8(0x0E), data8(0x08), data8(0x4E),
      data8(0xF1), data8(0x37), data8(0x07), data8(0x10), data8(0x03), data8(0x0E), data8(0x09), data8(0x00),
      cmd(0xE1), data8(0x00), data8(0x0E), data8(0x14), data8(0x03), data8(0x11), data8(0x07), data8(0x31),
      data8(0xC1), data8(0x48), data8(0x08), data8(0x0F), data8(0x0C), data8(0x31), data8(0x36), data8(0x0F),
      cmd(0x11),
      cmd(0x29),
  };
  // CS comes up low when RB1 becomes an output, before it is driven high:
  // an empty selection ahead of the script.
  std::vector<Selection> expected = {{true, {}}};
  for (const wire::Frame& f : script_frames) expected.push_back({true, {f}});
  EXPECT_EQ(wire::selections(r, from), expected);
  size_t commands = 0;
  for (const wire::Frame& f : script_frames) commands += !f.dc;
  EXPECT_EQ(commands, 21u);
  EXPECT_EQ(script_frames.size() - commands, 65u);

  const auto& frames = r.spi_frames;
  const size_t first = from.frames;
  EXPECT_GE(frames[first].t - rst[3].t, sim::ms_to_cycles(150));
  const size_t sleep_out = frames.size() - 2;
  EXPECT_GE(frames[sleep_out + 1].t - frames[sleep_out].t, sim::ms_to_cycles(120));

  // 16-bit frames from here on.
  const wire::Mark after = wire::mark(r);
  tft_writedata16(0x1234);
  EXPECT_EQ(wire::selections(r, after), one_each({data16(0x1234)}));

  const sim::DisplayController& d = board.display();
  EXPECT_FALSE(d.sleeping());
  EXPECT_TRUE(d.display_on());
  EXPECT_TRUE(d.showing());
  EXPECT_EQ(d.madctl(), 0x48);
  EXPECT_EQ(d.colmod(), 0x55);
  EXPECT_TRUE(r.faults.empty()) << r.faults[0].what;
}

}  // namespace
