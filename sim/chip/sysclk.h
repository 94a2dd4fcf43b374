// The chip's one clock: SYSCLK at 40 MHz, as the configuration words set it
// (the internal 8 MHz oscillator through the PLL), with the peripheral bus
// clock PBCLK the same. Every model counts in these cycles.
#pragma once

#include <cstdint>

#include "core/clock.h"

namespace sim {

inline constexpr uint64_t kSysclkHz = 40'000'000;
inline constexpr uint64_t kNsPerCycle = 1'000'000'000 / kSysclkHz;
static_assert(kNsPerCycle * kSysclkHz == 1'000'000'000, "a cycle is a whole number of nanoseconds");

constexpr uint64_t cycles_to_ns(Cycles c) { return c * kNsPerCycle; }
constexpr Cycles ns_to_cycles(uint64_t ns) { return ns / kNsPerCycle; }
constexpr Cycles ms_to_cycles(uint64_t ms) { return ms * (kSysclkHz / 1000); }

}  // namespace sim
