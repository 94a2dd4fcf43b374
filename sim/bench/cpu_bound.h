// The CPU-bound benchmark image (demos/cpu-bench: list sorting, a matrix
// product, a CRC-32 and a state machine, round after round) run on the
// simulated board, and the same image on bare Unicorn (memories mapped,
// no hooks, the SFR window plain memory): the simulator's speed beside
// the ceiling that Unicorn itself sets.
#pragma once

#include <string>

namespace sim::bench {

struct CpuBoundFigures {
  std::string results;      // what the image printed over UART2 in its first round
  bool results_ok = false;  // four kernels, each "ok"
  double cycles_per_round = 0;
  double speed = 0;               // simulated seconds per wall second (median of runs)
  double instructions_per_s = 0;  // per wall second
  double bare_speed = 0;
  double bare_instructions_per_s = 0;
};

// Throws std::runtime_error when the image cannot be run.
CpuBoundFigures cpu_bound_figures(const std::string& image);

// The figures as `make bench` prints them, beside the goal.
void print_cpu_bound(const std::string& image);

}  // namespace sim::bench
