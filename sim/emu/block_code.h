// What the emulator needs to know of a translated block's code, decoded
// once from its instruction words: its loads and stores, with the
// addresses and stored values that follow from constants the block sets
// up itself (`lui v1, 0xBF80` before `lw v0, 0x5810(v1)`), and whether it
// is a loop that repeats itself.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "emu/mips_instruction.h"
#include "emu/repeating_loop.h"

namespace sim::mips {

struct BlockAccess {
  unsigned index;  // in the block
  MemoryAccess access;
  std::optional<uint32_t> address;  // virtual, when the block's own code fixes it
  std::optional<uint32_t> data;     // the value stored, likewise (whole-register stores only)
};

struct BlockCode {
  std::vector<BlockAccess> accesses;
  std::optional<RepeatingLoop> loop;
};

BlockCode decode_block(uint32_t address, const uint32_t* words, unsigned n);

}  // namespace sim::mips
