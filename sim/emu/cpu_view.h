// What the emulator's helpers (LoopSkipper, AccessFinder, IsaMode) read
// of the CPU: its registers as Unicorn holds them, instruction words from
// the chip's memories, the emulator's time and the block being run. A read-only window onto the
// emulator's own state, made once; its reads are plain inline calls, since
// the helpers run on the emulator's hottest paths.
#pragma once

#include <unicorn/unicorn.h>

#include <array>
#include <cstdint>

#include "core/clock.h"
#include "emu/memories.h"

namespace sim {

class CpuView {
 public:
  using Registers = std::array<uint32_t, 33>;  // r1..r31, HI, LO

  // The block the CPU runs, as the emulator keeps it.
  struct Block {
    uint32_t address = 0;
    unsigned length = 0;  // instructions
    unsigned size = 0;    // bytes, of a MIPS16e block (see bytes())
    bool mips16 = false;
    Cycles start = 0;     // CPU time at its start: no two blocks have the same
    unsigned bytes() const { return mips16 ? size : 4 * length; }
  };

  CpuView(uc_engine* const& uc, const Memories& memories, const Cycles& now, const Cycles& next_event,
          const Cycles& stop_at, const Block& block);
  CpuView(const CpuView&) = delete;
  CpuView& operator=(const CpuView&) = delete;

  uint32_t reg(unsigned r) const {
    uint32_t v = 0;
    if (r != 0) uc_reg_read(uc_, UC_MIPS_REG_0 + static_cast<int>(r), &v);
    return v;
  }
  // All of them in one call, into a buffer that the next call overwrites.
  const Registers& registers() const;
  uint32_t fetch(uint32_t virtual_address) const { return memories_.fetch(virtual_address); }
  uint16_t fetch_halfword(uint32_t virtual_address) const { return memories_.fetch_halfword(virtual_address); }

  Cycles now() const { return now_; }  // the cycle the next instruction starts in
  Cycles next_event() const { return next_event_; }  // the chip's, as the emulator last looked
  Cycles stop_at() const { return stop_at_; }  // where run_until() stops

  const Block& block() const { return block_; }

 private:
  uc_engine* const& uc_;
  const Memories& memories_;
  const Cycles& now_;
  const Cycles& next_event_;
  const Cycles& stop_at_;
  const Block& block_;
  // registers()'s slots point into its buffer once and for all: building
  // them at each call cost more than the read (docs/emulator.md).
  mutable Registers read_{};
  std::array<void*, std::tuple_size_v<Registers>> slots_{};
};

}  // namespace sim
