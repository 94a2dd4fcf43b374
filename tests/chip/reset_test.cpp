/*
 * Drives the software reset through register stores and loads, and checks both what triggers it
 * and what it leaves behind. A table of store and load sequences is replayed on a freshly powered
 * chip, and the chip is then asked whether a reset was taken. A second test calls the reset
 * directly while a timer runs and a pin is driven, then looks at the clock, the record and the
 * peripherals.
 */
#include <vector>

#include "chip_fixture.h"

namespace sim::test {
namespace {

namespace a = sfr::address;

struct Step {
  bool is_write;
  uint32_t reg;
  uint32_t value;
};
Step w(uint32_t reg, uint32_t value) { return {true, reg, value}; }
// The value is a placeholder: the replay loop discards what a load returns, since only the access
// itself matters.
Step r(uint32_t reg) { return {false, reg, 0}; }

struct SequenceCase {
  const char* what;
  std::vector<Step> steps;
  bool resets;
};

using SoftwareReset = ChipTest;

TEST_F(SoftwareReset, OnlyTheFullUnlockSetAndReadSequenceResets) {
  const uint32_t k1 = 0xAA996655, k2 = 0x556699AA;
  const std::vector<SequenceCase> cases = {
      {"unlock, SWRST, read", {w(a::SYSKEY, 0), w(a::SYSKEY, k1), w(a::SYSKEY, k2), w(a::RSWRSTSET, 1), r(a::RSWRST)}, true},
      {"without the first zero", {w(a::SYSKEY, k1), w(a::SYSKEY, k2), w(a::RSWRSTSET, 1), r(a::RSWRST)}, true},
      {"keys swapped", {w(a::SYSKEY, k2), w(a::SYSKEY, k1), w(a::RSWRSTSET, 1), r(a::RSWRST)}, false},
      {"other write between the keys", {w(a::SYSKEY, k1), w(a::SYSKEY, 0), w(a::SYSKEY, k2), w(a::RSWRSTSET, 1), r(a::RSWRST)}, false},
      {"no unlock", {w(a::RSWRSTSET, 1), r(a::RSWRST)}, false},
      {"relocked before SWRST", {w(a::SYSKEY, k1), w(a::SYSKEY, k2), w(a::SYSKEY, 0), w(a::RSWRSTSET, 1), r(a::RSWRST)}, false},
      {"SWRST set but never read", {w(a::SYSKEY, k1), w(a::SYSKEY, k2), w(a::RSWRSTSET, 1)}, false},
  };
  for (const SequenceCase& c : cases) {
    // Log counts and RCON.SWR are checked per case, so a reset from the previous case must not
    // carry over.
    chip.power_on();
    run_to(1000);
    write(a::TRISACLR, 0x0004);  // something a reset undoes
    for (const Step& s : c.steps) {
      if (s.is_write)
        write(s.reg, s.value);
      else
        read(s.reg);
    }
    EXPECT_EQ(chip.take_software_reset(), c.resets) << c.what;
    // The first call consumes the reset, so a second one must report none.
    EXPECT_FALSE(chip.take_software_reset()) << c.what << ": taken once";
    EXPECT_EQ(log.resets.size(), c.resets ? 1u : 0u) << c.what;
    EXPECT_EQ(chip.ports().is_output(Pin::RA2), !c.resets) << c.what;
    EXPECT_EQ((read(a::RCON) & 0x40) != 0, c.resets) << c.what << ": RCON.SWR";
  }
}

TEST_F(SoftwareReset, KeepsTimeAndRecordAndStopsThePeripherals) {
  write(a::PR5, 999);
  write(a::T5CON, 0x8000);
  write(a::TRISBCLR, 0x2000);
  write(a::LATBSET, 0x2000);
  run_to(5000);
  chip.software_reset();
  EXPECT_EQ(now(), 5000u);
  EXPECT_EQ(log.resets, (std::vector<Cycles>{5000}));
  const PinEvent& last = log.pins.back();
  EXPECT_EQ(log.name(last), "RB13");
  EXPECT_EQ(last.t, 5000u);
  EXPECT_FALSE(last.output);
  // Starts from a clear flag: with PR5 at 999 a running timer would match every 1000 cycles, about
  // 100 times in the wait below.
  write(a::IFS0CLR, 1u << 24);
  run_for(100'000);
  EXPECT_FALSE(chip.intc().flag(irq::kTimer5));
  EXPECT_EQ(read(a::RCON) & 0x43u, 0x43u);  // power-on causes kept, SWR added
}

}  // namespace
}  // namespace sim::test
