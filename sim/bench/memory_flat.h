// The emulator's memory over a long run: the trundor image in 5 ms calls
// of run_until() (the finest slicing any caller uses, so that a cost per
// call shows), the process's resident memory after 1, 10 and 60 simulated
// minutes. Flat means no growth with the calls or with simulated time,
// from what Unicorn keeps (translations, hooks) or from the models.
#pragma once

#include <string>

namespace sim::bench {

// Throws std::runtime_error when the image cannot be run.
void print_memory_flat(const std::string& image);

}  // namespace sim::bench
