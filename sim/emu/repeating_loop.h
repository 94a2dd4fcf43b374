// A block that branches back to its own start and does the same in every
// iteration: a polling loop such as
//
//     1:  lw    v0, SPI1STAT
//         andi  v0, v0, SPIBUSY
//         bnez  v0, 1b
//         nop
//
// Every register it reads is either one it never writes or one it has
// written earlier in the same iteration, and it stores nothing, so an
// iteration leaves the CPU exactly as the one before did as long as its
// loads read the same values. The emulator counts such iterations on
// without running them up to the chip's next clock event (see
// LoopSkipper::skip_repeats()).
#pragma once

#include <cstdint>
#include <optional>

namespace sim::mips {

struct RepeatingLoop {
  unsigned last_load;  // index in the block of its last load (0 if none)
};

// Looks at the `n` instruction words of a block that starts at `address`.
// Only a plain whitelist of instructions qualifies: no stores, no CP0
// access, no jumps, traps or instructions that may raise an exception
// other than a load's, and a last branch (not branch-likely, not linking)
// with its delay slot whose target is `address`.
std::optional<RepeatingLoop> repeating_loop(uint32_t address, const uint32_t* words, unsigned n);

}  // namespace sim::mips
