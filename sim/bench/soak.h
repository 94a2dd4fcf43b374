// The soak: ten simulated minutes of the trundor image under noisy inputs
// that sweep the whole range, run twice. What it checks: no fault, reset or
// gap; every drive cycle's motor states as the drive rule gives them for the
// averages the status line shows; the stack no deeper than `stack_bytes`;
// and the two runs' records the same.
#pragma once

#include <cstdint>
#include <string>

#include "core/clock.h"

namespace sim::bench {

struct SoakResult {
  Cycles simulated = 0;
  uint64_t cycles_checked = 0;     // drive cycles whose motor states were checked
  uint64_t rule_breaks = 0;        // cycles whose motors did not follow the rule
  std::string first_break;         // the first of them, for the report
  uint64_t faults = 0, gaps = 0, resets = 0;
  uint32_t stack_bytes = 0;        // the deepest the stack went
  uint64_t record_digest = 0;
  bool repeatable = false;         // the second run's digest equals the first
  double wall_seconds = 0;         // of the slower run
};

SoakResult soak(const std::string& image, Cycles length);

}  // namespace sim::bench
