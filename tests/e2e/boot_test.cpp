// The trundor image's boot on the simulated board: pin states, the motor
// pins left alone through the display bring-up, the millisecond tick.
#include <gtest/gtest.h>

#include <map>

#include "image_run.h"

namespace e2e {
namespace {

using sim::Pin;

constexpr Cycles kTick = 40001;  // Timer5 period: PR5 = 40000 at 40 MHz

TEST(Boot, LeavesChipSelectDrivenAndTheInputsAnalogOrDigital) {
  ImageRun run;
  run.set_codes(600, 600);
  const auto cycles = run.run_cycles(1);
  ASSERT_EQ(cycles.size(), 1u) << trouble(run.log);
  const auto& ports = run.board.chip().ports();
  // RB1 drives the display's chip select although its analog bit stays set.
  EXPECT_TRUE(ports.is_output(Pin::RB1));
  EXPECT_TRUE(ports.is_analog(Pin::RB1));
  // RB3 carries AN5; RA1 carries AN1 but stays a digital input.
  EXPECT_FALSE(ports.is_output(Pin::RB3));
  EXPECT_TRUE(ports.is_analog(Pin::RB3));
  EXPECT_FALSE(ports.is_output(Pin::RA1));
  EXPECT_FALSE(ports.is_analog(Pin::RA1));
  EXPECT_TRUE(run.log.faults.empty()) << trouble(run.log);
}

TEST(Boot, MotorPinsStayUndrivenUntilTheScreenIsClear) {
  ImageRun run;
  run.set_codes(600, 600);
  const auto cycles = run.run_cycles(1);
  ASSERT_EQ(cycles.size(), 1u) << trouble(run.log);
  const auto setup = run.motor_setup_time();
  ASSERT_TRUE(setup.has_value());
  // The bring-up's fixed waits alone take 295 ms.
  EXPECT_GE(*setup, sim::ms_to_cycles(295));

  // Before the set-up the four motor pins are only ever inputs; the set-up
  // then drives all four low within a few microseconds.
  std::map<std::string, Cycles> driven;
  for (const auto& e : run.log.pins) {
    const std::string pin = run.log.name(e);
    if (pin != "RA2" && pin != "RA3" && pin != "RB13" && pin != "RB10") continue;
    if (e.t < *setup) {
      EXPECT_FALSE(e.output) << pin << " driven at " << e.t;
    }
    if (e.output && !driven.count(pin)) {
      driven[pin] = e.t;
      EXPECT_FALSE(e.level) << pin << " first driven high";
    }
  }
  ASSERT_EQ(driven.size(), 4u);
  for (const auto& [pin, t] : driven) EXPECT_LT(t - *setup, 400u) << pin;

  // The whole screen clear (240 x 320 pixel words) went out before the set-up,
  // and nothing more is sent until the first status line.
  uint64_t data_bits = 0;
  for (const auto& f : run.log.spi_frames) {
    if (f.t >= *setup) {
      EXPECT_GE(f.t, cycles[0].first_frame) << "frame between the set-up and the first status line";
      break;
    }
    if (f.dc) data_bits += static_cast<uint64_t>(f.bits);
  }
  EXPECT_GE(data_bits, 240u * 320u * 16u);
}

TEST(Boot, TimerTicksEveryPeriodFromTheStart) {
  ImageRun run;
  run.set_codes(0, 0);
  std::vector<Cycles> ticks;
  run.board.chip().intc().on_event([&](int irq) {
    if (irq == 24) ticks.push_back(run.board.chip().clock().now());
  });
  run.run_to(sim::ms_to_cycles(700));
  ASSERT_GT(ticks.size(), 600u);
  for (size_t i = 1; i < ticks.size(); ++i) ASSERT_EQ(ticks[i] - ticks[i - 1], kTick) << "tick " << i;
  // The counter the thread reads has followed every tick.
  const auto address = run.emu.symbol("time_tick_millsec");
  ASSERT_TRUE(address.has_value());
  const auto bytes = run.emu.read_memory(*address, 4);
  const uint32_t count = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  EXPECT_NEAR(static_cast<double>(count), static_cast<double>(ticks.size()), 1.0);
}

}  // namespace
}  // namespace e2e
