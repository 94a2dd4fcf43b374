// The drive thread of the trundor image, seen on the board's pins: motor
// states per cycle from the averaged inputs, the cycle period, and the motor
// writes coming before each status line.
#include <gtest/gtest.h>

#include "image_run.h"

namespace e2e {
namespace {

using sim::MotorState;
constexpr MotorState F = MotorState::Forward, B = MotorState::Back, H = MotorState::Hold;
constexpr Cycles kTick = 40001;

struct Expected {
  const char* text;
  MotorState left, right;
};

void expect_cycles(const std::vector<DriveCycle>& got, const std::vector<Expected>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].text, want[i].text) << "cycle " << i + 1;
    EXPECT_EQ(got[i].left, want[i].left) << "cycle " << i + 1 << " left";
    EXPECT_EQ(got[i].right, want[i].right) << "cycle " << i + 1 << " right";
  }
}

// The rings start full of zeros: with a steady reading R the averages of the
// first cycles are floor(R/4) times 1, 2, 3, 4.
TEST(DriveCycles, SteadyInputsFillTheRingsOverFourCycles) {
  struct Case {
    uint16_t code;
    std::vector<Expected> cycles;
  } cases[] = {
      {600, {{"150 150", F, B}, {"300 300", F, B}, {"450 450", F, B}, {"600 600", B, F}, {"600 600", B, F}}},
      {1023, {{"255 255", F, B}, {"510 510", B, H}, {"765 765", B, F}, {"1020 1020", B, F}, {"1020 1020", B, F}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    ImageRun run;
    run.set_codes(c.code, c.code);
    expect_cycles(run.run_cycles(5), c.cycles);
    EXPECT_EQ(trouble(run.log), "");
  }
}

// Full scale until the rings are full, then nothing: the averages fall by a
// quarter of the range per cycle and each motor goes back through its dead band.
// The drop comes halfway through the pause after the 4th status line (between
// the 4th and the 5th reading), as a run at full scale shows it: the cycles
// up to then are the same in both runs.
TEST(DriveCycles, SteppedInputWalksBackThroughTheThresholds) {
  Cycles drop = 0;
  {
    ImageRun full;
    full.set_codes(1023, 1023);
    const auto cycles = full.run_cycles(5);
    ASSERT_EQ(cycles.size(), 5u);
    drop = (cycles[3].last_frame + cycles[4].first_frame) / 2;
  }
  ImageRun run;
  auto level = [drop](Cycles t) { return static_cast<uint16_t>(t < drop ? 1023 : 0); };
  run.set_codes(level, level);
  expect_cycles(run.run_cycles(8), {{"255 255", F, B},
                                    {"510 510", B, H},
                                    {"765 765", B, F},
                                    {"1020 1020", B, F},
                                    {"765 765", B, F},
                                    {"510 510", B, H},
                                    {"255 255", F, B},
                                    {"0 0", F, B}});
  EXPECT_EQ(trouble(run.log), "");
}

// A steady reading R averages to 4 * floor(R / 4) once the ring is full; the
// readings next to each threshold of each side.
TEST(DriveCycles, ThresholdsOfBothSides) {
  struct Case {
    uint16_t an1, an5;
    Expected settled;
  } cases[] = {
      {491, 1023, {"488 1020", F, F}},  // left forward below 490
      {492, 511, {"492 508", H, H}},    // left hold from 490; right hold up to 510
      {503, 512, {"500 512", H, F}},    // left hold up to 500; right forward from 511
      {504, 491, {"504 488", B, B}},    // left back from 501; right back below 490
      {1, 492, {"0 492", F, H}},        // readings of 1 average to 0; right hold from 490
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.an1) + " " + std::to_string(c.an5));
    ImageRun run;
    run.set_codes(c.an1, c.an5);
    const auto cycles = run.run_cycles(5);
    ASSERT_EQ(cycles.size(), 5u);
    expect_cycles({cycles[3], cycles[4]}, {c.settled, c.settled});
  }
}

TEST(DriveCycles, PeriodIsFiftyTicksPlusTheBody) {
  ImageRun run;
  run.set_codes(600, 300);
  const auto cycles = run.run_cycles(8);
  ASSERT_EQ(cycles.size(), 8u);
  // The first readings come about 50 ms after the main loop starts.
  const Cycles first_wait = cycles[0].first_frame - *run.motor_setup_time();
  EXPECT_GE(first_wait, 49 * kTick);
  EXPECT_LE(first_wait, 50 * kTick + sim::ms_to_cycles(1));
  for (size_t i = 1; i < cycles.size(); ++i) {
    // The deadline is set when the line is done; the pause then lasts 49 to 50 ticks.
    const Cycles pause = cycles[i].first_frame - cycles[i - 1].last_frame;
    EXPECT_GE(pause, 49 * kTick) << "cycle " << i;
    EXPECT_LE(pause, 50 * kTick + sim::ms_to_cycles(1)) << "cycle " << i;
  }
}

// Inputs that change all the time make the motor pins change in many
// cycles: every change comes just before a status line, never during one.
TEST(DriveCycles, MotorWritesComeBeforeTheStatusLine) {
  ImageRun run;
  auto wave = [](Cycles t, Cycles period) { return static_cast<uint16_t>((t / period) % 2 ? 1023 : 0); };
  run.set_codes([&](Cycles t) { return wave(t, sim::ms_to_cycles(130)); },
                [&](Cycles t) { return wave(t, sim::ms_to_cycles(210)); });
  const auto cycles = run.run_cycles(24);
  ASSERT_EQ(cycles.size(), 24u);
  const Cycles setup = *run.motor_setup_time();
  size_t changes = 0;
  for (const auto& e : run.log.pins) {
    if (e.t <= setup + 400 || e.t > cycles.back().last_frame) continue;
    const std::string pin = run.log.name(e);
    if (pin != "RA2" && pin != "RA3" && pin != "RB13" && pin != "RB10") continue;
    ++changes;
    auto next = std::find_if(cycles.begin(), cycles.end(), [&](const DriveCycle& c) { return c.first_frame > e.t; });
    ASSERT_NE(next, cycles.end()) << pin << " at " << e.t;
    EXPECT_LT(next->first_frame - e.t, sim::ms_to_cycles(1)) << pin << " changed at " << e.t << ", not just before a line";
    if (next != cycles.begin()) {
      EXPECT_GT(e.t, (next - 1)->last_frame) << pin << " changed during a line";
    }
  }
  EXPECT_GT(changes, 10u);
  EXPECT_EQ(trouble(run.log), "");
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

uint32_t word_at(ImageRun& run, uint32_t address) {
  const auto b = run.emu.read_memory(address, 4);
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

void set_word(ImageRun& run, uint32_t address, uint32_t v) {
  run.emu.write_memory(address, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                                 static_cast<uint8_t>(v >> 24)});
}

// The tick counter moved on to 80 ticks before its wrap (and the thread's
// deadline with it, as if the board had run that long): the pauses keep
// their length while the counter and the deadline pass 2^32.
TEST(DriveCycles, PeriodHoldsAcrossTheTickCounterWrap) {
  ImageRun run;
  run.set_codes(600, 300);
  ASSERT_EQ(run.run_cycles(2).size(), 2u);  // stops between two status lines
  const auto tick = run.emu.symbol("time_tick_millsec");
  const auto deadline = run.emu.symbol("_ZZ15protothread_adcP2ptE11time_thread");
  ASSERT_TRUE(tick && deadline);
  const uint32_t shift = 0xFFFFFFB0u - word_at(run, *tick);
  set_word(run, *tick, word_at(run, *tick) + shift);
  set_word(run, *deadline, word_at(run, *deadline) + shift);

  const auto cycles = run.run_cycles(7);
  ASSERT_EQ(cycles.size(), 7u);
  EXPECT_LT(word_at(run, *tick), 1000u) << "the counter has wrapped";
  for (size_t i = 1; i < cycles.size(); ++i) {
    const Cycles pause = cycles[i].first_frame - cycles[i - 1].last_frame;
    EXPECT_GE(pause, 49 * kTick) << "cycle " << i;
    EXPECT_LE(pause, 50 * kTick + sim::ms_to_cycles(1)) << "cycle " << i;
  }
  EXPECT_EQ(cycles.back().text, "600 300");
}

}  // namespace
}  // namespace e2e
