#include <vector>

#include "chip_fixture.h"

namespace sim::test {
namespace {

namespace a = sfr::address;

class Ports : public ChipTest {
 protected:
  // Pin events recorded since the start of the test (power-on's starting
  // state left out).
  std::vector<PinEvent> events() {
    return {log.pins.begin() + static_cast<long>(start_), log.pins.end()};
  }
  void SetUp() override { start_ = log.pins.size(); }
  size_t start_ = 0;
};

struct Change {
  Cycles t;
  const char* pin;
  bool output;
  bool level;
};

void expect_events(const RecordLog& log, const std::vector<PinEvent>& got, const std::vector<Change>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].t, want[i].t) << i;
    EXPECT_EQ(log.name(got[i]), want[i].pin) << i;
    EXPECT_EQ(got[i].output, want[i].output) << i;
    EXPECT_EQ(got[i].level, want[i].level) << i;
  }
}

TEST_F(Ports, PowerOnRecordsEveryPinOnceAsAnUndrivenInput) {
  write(a::TRISBCLR, 0x0004);
  write(a::LATBSET, 0x0004);
  write(a::RPB11R, 3);
  chip.ports().set_function_output(OutputFunction::SDO1, true);
  run_to(500);
  chip.power_on();  // again, with pins driven
  const auto& pins = log.pins;
  ASSERT_EQ(pins.size(), kAllPins.size());
  for (size_t i = 0; i < pins.size(); ++i) {
    EXPECT_EQ(log.name(pins[i]), pin_name(kAllPins[i]));
    EXPECT_EQ(pins[i].t, 0u);
    EXPECT_FALSE(pins[i].output) << log.name(pins[i]);
  }
}

TEST_F(Ports, EveryChangeOfDirectionOrLevelIsRecordedOnceWithItsTime) {
  run_to(100);
  write(a::TRISACLR, 0x0004);  // RA2 output, latch 0
  run_to(200);
  write(a::LATASET, 0x0004);  // high
  write(a::LATASET, 0x0004);  // no change
  run_to(300);
  write(a::LATBSET, 0x2000);  // RB13 latch high while still an input: nothing on the wire
  write(a::TRISBCLR, 0x2000);  // now it drives high
  run_to(400);
  write(a::TRISASET, 0x0004);  // RA2 input again: floats low
  expect_events(log, events(), {{100, "RA2", true, false},
                           {200, "RA2", true, true},
                           {300, "RB13", true, true},
                           {400, "RA2", false, false}});
}

// Each input of a pin's state, changed alone: only the pins it feeds
// change, and the pins of one change come in kAllPins order.
TEST_F(Ports, EachInputOfAPinChangesOnlyThePinsItFeeds) {
  run_to(100);
  write(a::TRISACLR, 0x0001);  // RA0, not RB0
  write(a::CNPUB, 0x0080);     // RB7 undriven: pulled up
  run_to(200);
  write(a::TRISBCLR, 0x8003);  // RB0, RB1, RB15 drive low
  write(a::LATBINV, 0x8001);   // RB0, RB15 high
  write(a::ODCBSET, 0x0001);   // RB0 open drain: lets go of its high
  run_to(300);
  write(a::RPB10R, 2);  // U2TX on RB10 and on RB9
  write(a::RPB9R, 2);
  chip.ports().set_function_output(OutputFunction::U2TX, true);
  chip.pin_input(Pin::RB8).set(driven_level(true));
  chip.ports().set_peripheral_output(Pin::RB14, false);
  expect_events(log, events(), {{100, "RA0", true, false},
                           {100, "RB7", false, true},
                           {200, "RB0", true, false},
                           {200, "RB1", true, false},
                           {200, "RB15", true, false},
                           {200, "RB0", true, true},
                           {200, "RB15", true, true},
                           {200, "RB0", false, false},
                           {300, "RB9", true, true},
                           {300, "RB10", true, true},
                           {300, "RB8", false, true},
                           {300, "RB14", true, false}});
}

TEST_F(Ports, PortReadsTheWireExceptOnAnalogPins) {
  chip.pin_input(Pin::RB3).set(driven_level(true));   // analog at reset
  chip.pin_input(Pin::RB5).set(driven_level(true));   // digital-only pin
  write(a::CNPUB, 0x0080);                    // RB7 pulled up
  write(a::TRISBCLR, 0x0100);                 // RB8 output
  write(a::LATBSET, 0x0100);
  EXPECT_EQ(read(a::PORTB) & 0x01A8, 0x01A0u);  // RB8, RB7, RB5 high; RB3 reads 0 while analog
  write(a::ANSELBCLR, 0x0008);
  EXPECT_EQ(read(a::PORTB) & 0x0008, 0x0008u);
  EXPECT_FALSE(chip.ports().is_output(Pin::RB3));
}

TEST_F(Ports, OutputDrivesWhateverItsAnalogSelectSays) {
  ASSERT_TRUE(chip.ports().is_analog(Pin::RB1));
  write(a::TRISBCLR, 0x0002);
  write(a::LATBSET, 0x0002);
  EXPECT_TRUE(chip.ports().is_output(Pin::RB1));
  EXPECT_TRUE(chip.ports().level(Pin::RB1));
}

TEST_F(Ports, OpenDrainOutputLetsGoOfAHigh) {
  write(a::ODCBSET, 0x0200);
  write(a::TRISBCLR, 0x0200);  // RB9 drives low
  EXPECT_TRUE(chip.ports().is_output(Pin::RB9));
  write(a::LATBSET, 0x0200);  // released: the pull-up or the outside decides
  EXPECT_FALSE(chip.ports().is_output(Pin::RB9));
  chip.pin_input(Pin::RB9).set(driven_level(true));
  EXPECT_TRUE(chip.ports().level(Pin::RB9));
}

TEST_F(Ports, PpsOutputTakesThePinWhileSelectedAndItsPeripheralIsOn) {
  chip.ports().set_function_output(OutputFunction::SDO1, true);
  EXPECT_FALSE(chip.ports().is_output(Pin::RB11));  // RPB11R = 0: plain port pin, an input

  write(a::RPB11R, 3);  // SDO1, although TRISB11 is still 1
  EXPECT_EQ(chip.pps().output_function(Pin::RB11), OutputFunction::SDO1);
  EXPECT_TRUE(chip.ports().is_output(Pin::RB11));
  EXPECT_TRUE(chip.ports().level(Pin::RB11));

  chip.ports().set_function_output(OutputFunction::SDO1, std::nullopt);  // peripheral off
  EXPECT_FALSE(chip.ports().is_output(Pin::RB11));

  write(a::RPB11R, 2);  // code 2 is no function in RB11's group
  EXPECT_EQ(chip.pps().output_function(Pin::RB11), OutputFunction::None);
  write(a::RPB10R, 2);  // but U2TX in RB10's
  EXPECT_EQ(chip.pps().output_function(Pin::RB10), OutputFunction::U2TX);
}

TEST_F(Ports, InputSelectionNamesAPinOfGroupTwo) {
  struct Case {
    uint32_t code;
    std::optional<Pin> pin;
  };
  for (const Case& c : std::vector<Case>{{0, Pin::RA1}, {1, Pin::RB5}, {2, Pin::RB1}, {3, Pin::RB11}, {4, Pin::RB8},
                                          {5, std::nullopt}, {15, std::nullopt}}) {
    write(a::U2RXR, c.code);
    EXPECT_EQ(chip.pps().input_pin(InputFunction::U2RX), c.pin) << c.code;
  }
}

TEST_F(Ports, IolockNeedsTheUnlockAndThenFreezesPps) {
  write(a::CFGCONSET, 1u << 13);  // locked system: IOLOCK stays 0
  EXPECT_EQ(read(a::CFGCON) & (1u << 13), 0u);
  write(a::RPB11R, 3);
  EXPECT_EQ(read(a::RPB11R), 3u);

  write(a::SYSKEY, 0xAA996655);
  write(a::SYSKEY, 0x556699AA);
  write(a::CFGCONSET, 1u << 13);
  EXPECT_NE(read(a::CFGCON) & (1u << 13), 0u);
  write(a::RPB11R, 0);
  EXPECT_EQ(read(a::RPB11R), 3u);
  write(a::CFGCONCLR, 1u << 13);  // set once, stays set
  EXPECT_NE(read(a::CFGCON) & (1u << 13), 0u);
}

TEST_F(Ports, ListenersHearEachChange) {
  std::vector<std::pair<Pin, bool>> heard;
  for (Pin p : kAllPins) chip.pin(p).on_change([&heard, p](Level l) { heard.emplace_back(p, l.high); });
  write(a::TRISBCLR, 0x0005);  // RB0, RB2 outputs low
  write(a::LATBSET, 0x0004);
  EXPECT_EQ(heard, (std::vector<std::pair<Pin, bool>>{{Pin::RB0, false}, {Pin::RB2, false}, {Pin::RB2, true}}));
}

}  // namespace
}  // namespace sim::test

namespace sim::test {
namespace {

// SDO1's frames reach the pins RPxnR gives SDO1, and only those; with no
// such pin they go nowhere, which is noted once. A frame arriving on a pin
// reaches UART2 only when U2RXR points at that pin.
TEST_F(Ports, FramesTravelToAndFromThePinsPpsGivesThem) {
  std::vector<uint32_t> on_rb11, on_rb13;
  auto collect = [](std::vector<uint32_t>& into) {
    return [&into](const Word& w) {
      if (w.phase == Word::Phase::Done) into.push_back(w.value);
    };
  };
  chip.pin(Pin::RB11).on_word(collect(on_rb11));
  chip.pin(Pin::RB13).on_word(collect(on_rb13));
  write(a::SPI1CON, 0x8120);  // on, master, mode 0
  write(a::SPI1BUF, 0x11);    // SDO1 on no pin
  run_for(100);
  write(a::RPB11R, 3);  // SDO1 on RB11
  write(a::SPI1BUF, 0x22);
  run_for(100);
  EXPECT_EQ(on_rb11, std::vector<uint32_t>{0x22});
  EXPECT_TRUE(on_rb13.empty());
  ASSERT_EQ(log.notes.size(), 1u);
  EXPECT_EQ(log.notes[0].source, "SDO1");

  write(a::U2BRG, 86);
  write(a::U2STA, 0x1400);
  write(a::U2MODESET, 0x8000);
  chip.pin_input(Pin::RB8).send(Word{Word::Phase::Done, now(), 8, 'a'});  // U2RXR points at RA1
  EXPECT_EQ(chip.uart2().receive_fifo_level(), 0u);
  EXPECT_NE(log.notes.back().what.find("on RB8: U2RX does not listen"), std::string::npos);
  write(a::U2RXR, 4);  // RB8
  chip.pin_input(Pin::RB8).send(Word{Word::Phase::Done, now(), 8, 'b'});
  EXPECT_EQ(chip.uart2().receive_fifo_level(), 1u);
}

}  // namespace
}  // namespace sim::test
