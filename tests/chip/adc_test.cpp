/*
 * Runs the converter with no CPU and compares its buffers and interrupt flag with times worked out
 * in cycles. The tests fix what the inputs read, write the AD1 registers and move the clock by
 * hand with run_to and run_for. Times count from start_, the moment of switching on; from there
 * results follow back to back, kResult cycles apart. The other settings are written before the ON
 * bit or together with it, since that bit starts the sequence.
 */
#include <vector>

#include "chip_fixture.h"

namespace sim::test {
namespace {

namespace a = sfr::address;

// 4 PBCLK cycles per TAD (ADCS = 1), 15 TAD sampling + 12 TAD conversion.
constexpr Cycles kTad = 4;
// 108 cycles, so result n, counted from 0, is held at start_ + 108n + 60 and stands in its buffer
// at start_ + 108(n + 1).
constexpr Cycles kResult = 27 * kTad;
constexpr Cycles kSampling = 15 * kTad;

class AdcTest : public ChipTest {
 protected:
  // An input given as the code it converts to.
  void set_code(int channel, std::function<uint16_t(Cycles)> code) {
    // Going back through volts lets the converter's own scale find the same code again, so the
    // tests can compare buffers with plain codes.
    chip.adc().set_source(channel, [this, code](Cycles t) { return chip.adc().scale().volts(code(t)); });
  }
  // The converter as the boot sets it up: AN1 on MUX A, AN5 on MUX B,
  // alternating, auto-sample and auto-convert, two results per event.
  void start_as_main_does() {
    write(a::IEC0CLR, 0x10000000);
    write(a::AD1CON1CLR, 0x8000);
    write(a::AD1CHS, 0x05010000);
    write(a::AD1CSSL, 0xFFFF0000);
    write(a::AD1CON3, 0x0F01);
    write(a::AD1CON2, 0x0005);
    write(a::AD1CON1, 0x00E4);
    start_ = now();
    write(a::AD1CON1SET, 0x8000);
  }
  Cycles start_ = 0;
};

TEST_F(AdcTest, BootSettingsAlternateAn1IntoBuf0AndAn5IntoBuf1) {
  set_code(1, [](Cycles) { return uint16_t{600}; });
  set_code(5, [](Cycles) { return uint16_t{300}; });
  start_as_main_does();
  EXPECT_EQ(chip.adc().tad_cycles(), kTad);

  run_to(start_ + kResult - 1);
  EXPECT_EQ(read(a::ADC1BUF0), 0u);
  run_to(start_ + kResult);
  EXPECT_EQ(read(a::ADC1BUF0), 600u);
  EXPECT_EQ(read(a::ADC1BUF1), 0u);
  EXPECT_FALSE(chip.intc().flag(irq::kAdc));
  run_to(start_ + 2 * kResult);
  EXPECT_EQ(read(a::ADC1BUF1), 300u);
  EXPECT_TRUE(chip.intc().flag(irq::kAdc));  // after each pair
  EXPECT_EQ(read(a::ADC1BUF2), 0u);           // the fill position went back to BUF0
  run_for(1'000'000);
  EXPECT_EQ(read(a::ADC1BUF0), 600u);
  EXPECT_EQ(read(a::ADC1BUF1), 300u);
}

TEST_F(AdcTest, ResultIsTheInputHeldAtTheEndOfItsSamplingTime) {
  // Inputs that change with time: each result shows when it was sampled.
  set_code(1, [](Cycles t) { return static_cast<uint16_t>(t % 1024); });
  set_code(5, [](Cycles t) { return static_cast<uint16_t>((t + 512) % 1024); });
  start_as_main_does();
  // Result 8 is held 8 * 108 + 60 = 924 cycles after start_ and result 9 at 1032; result 10 would
  // be held at 1140, past the 1085 reached here.
  run_to(start_ + 10 * kResult + 5);  // ten results done: #8 (AN1) and #9 (AN5) are the latest
  EXPECT_EQ(read(a::ADC1BUF0), (start_ + 8 * kResult + kSampling) % 1024);
  EXPECT_EQ(read(a::ADC1BUF1), (start_ + 9 * kResult + kSampling + 512) % 1024);
}

TEST_F(AdcTest, SamplingBitSetByTheDriveThreadLeavesTheSequenceAlone) {
  set_code(1, [](Cycles) { return uint16_t{100}; });
  set_code(5, [](Cycles) { return uint16_t{900}; });
  start_as_main_does();
  for (int i = 0; i < 50; ++i) {
    // Steps of 37 cycles share no factor with the 108 of a result, so the 50 writes all fall at
    // different points of sampling or conversion.
    run_for(kResult / 3 + 1);
    write(a::AD1CON1SET, 0x0002);
  }
  EXPECT_EQ(read(a::ADC1BUF0), 100u);
  EXPECT_EQ(read(a::ADC1BUF1), 900u);
  EXPECT_NE(read(a::AD1CON1) & 1u, 0u);  // DONE
}

TEST_F(AdcTest, SequencesOfMuxAlternationAndScanning) {
  struct Case {
    const char* what;
    uint32_t con2, chs, cssl;
    std::vector<uint32_t> buffers;  // BUF0.. after many results
  };
  // Each input reads 100 plus its channel number. The closing 0 is the buffer after the last one
  // filled, which must stay untouched.
  const std::vector<Case> cases = {
      {"ALTS, SMPI=1", 0x0005, 0x05010000, 0, {101, 105, 0}},
      {"MUX A only, SMPI=1", 0x0004, 0x05010000, 0, {101, 101, 0}},
      {"ALTS, SMPI=3", 0x000D, 0x05010000, 0, {101, 105, 101, 105, 0}},
      {"scan AN2..AN4, SMPI=2", 0x0408, 0, 0x001C, {102, 103, 104, 0}},
      {"scan AN0, AN9 with ALTS to AN11, SMPI=3", 0x040D, 0x0B000000, 0x0201, {100, 111, 109, 111, 0}},
  };
  for (int ch = 0; ch < 16; ++ch) set_code(ch, [ch](Cycles) { return static_cast<uint16_t>(100 + ch); });
  for (const Case& c : cases) {
    // This has to clear the buffers: the first scan expects 0 in BUF3, where the case before left
    // 105. The inputs set above outlast it.
    chip.power_on();
    write(a::AD1CHS, c.chs);
    write(a::AD1CSSL, c.cssl);
    write(a::AD1CON3, 0x0F01);
    write(a::AD1CON2, c.con2);
    write(a::AD1CON1, 0x80E4);
    run_for(100 * kResult + 7);
    for (size_t n = 0; n < c.buffers.size(); ++n)
      EXPECT_EQ(read(a::ADC1BUF0 + 0x10 * static_cast<uint32_t>(n)), c.buffers[n]) << c.what << " BUF" << n;
    EXPECT_TRUE(log.gaps.empty()) << c.what;
  }
}

TEST_F(AdcTest, FlagComesBackAfterSoftwareClearsIt) {
  start_as_main_does();
  run_to(start_ + 2 * kResult);
  ASSERT_TRUE(chip.intc().flag(irq::kAdc));
  // Events come after results 2, 4 and 6, so a flag cleared after the fifth stays down for one
  // more result.
  run_to(start_ + 5 * kResult);
  write(a::IFS0CLR, 1u << 28);
  run_to(start_ + 6 * kResult - 1);
  EXPECT_FALSE(chip.intc().flag(irq::kAdc));
  run_to(start_ + 6 * kResult);
  EXPECT_TRUE(chip.intc().flag(irq::kAdc));
}

TEST_F(AdcTest, UncoveredConfigurationIsOneGapAndNoResults) {
  set_code(1, [](Cycles) { return uint16_t{600}; });
  write(a::AD1CHS, 0x00010000);
  write(a::AD1CON3, 0x0F01);
  write(a::AD1CON1, 0x8004);  // SSRC = 000: conversions started by software
  run_for(10 * kResult);
  // Switching off and on with the same settings must not report the gap a second time.
  write(a::AD1CON1, 0x0004);
  write(a::AD1CON1, 0x8004);
  run_for(10 * kResult);
  EXPECT_EQ(read(a::ADC1BUF0), 0u);
  EXPECT_FALSE(chip.intc().flag(irq::kAdc));
  ASSERT_EQ(log.gaps.size(), 1u);
  EXPECT_EQ(log.gaps[0].source, "ADC1");
}

TEST_F(AdcTest, TurningOffKeepsTheLastResults) {
  set_code(1, [](Cycles t) { return static_cast<uint16_t>(t < 5000 ? 700 : 200); });
  set_code(5, [](Cycles) { return uint16_t{50}; });
  start_as_main_does();
  // 37 results fit in 4000 cycles, and the last from AN1 is held at 36 * 108 + 60 = 3948. Any
  // conversion much later would bring in 200.
  run_to(start_ + 4000);
  write(a::AD1CON1CLR, 0x8000);
  run_for(100'000);
  EXPECT_EQ(read(a::ADC1BUF0), 700u);
  EXPECT_EQ(read(a::ADC1BUF1), 50u);
}

}  // namespace
}  // namespace sim::test
