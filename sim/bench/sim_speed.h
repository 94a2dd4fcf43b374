// The simulator's speed on four kinds of work, each against its goal: the
// trundor image's steady drive loop and its boot's screen fill, the
// graphics test card (gfx-demo) and the serial console (console-demo)
// receiving text. Beside each figure, the calls out of Unicorn per
// simulated second: where a goal is missed, they say where the time goes.
#pragma once

#include <string>

namespace sim::bench {

// `images`: the folder of the firmware images (trundor.elf, gfx-demo.elf,
// console-demo.elf). Throws std::runtime_error when one cannot be run.
void print_sim_speed(const std::string& images);

}  // namespace sim::bench
