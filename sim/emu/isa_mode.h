// Which instruction set the CPU runs, MIPS32 or MIPS16e, followed from
// block to block. Unicorn switches by itself, as the architecture says, on
// jalx (to the other set) and on jr, jalr, jrc and jalrc (to the set named
// by bit 0 of the target register), and keeps the mode where its API
// cannot reach it; the emulator needs it to count and decode each block.
// So when a block that ends with such a jump has run, the mode of the
// next block is worked out the same way (the register is read at the next
// block's start: the delay slot must not overwrite it, which no compiler
// output does). Exception entry, eret and reset are the emulator's own
// jumps and say the mode themselves (jumped()).
//
// The MIPS32 jumps that may change the mode are marked once per image, a
// bit per word of program flash, so that the check at each block end is
// one bit.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "emu/block_code.h"
#include "emu/cpu_view.h"
#include "emu/memories.h"

namespace sim {

class IsaMode {
 public:
  explicit IsaMode(const CpuView& cpu) : cpu_(cpu) {}
  IsaMode(const IsaMode&) = delete;
  IsaMode& operator=(const IsaMode&) = delete;

  // Marks the words of program flash that are MIPS32 jr, jalr or jalx.
  void scan(const Memories& memories);

  bool mips16() const { return mips16_; }

  // The emulator sent the CPU somewhere itself, in `mips16` mode: nothing
  // of the blocks before carries over.
  void jumped(bool mips16) {
    mips16_ = mips16;
    due_.reset();
    slot_due_.reset();
    next_slot_jump_.reset();
    slot_jump_.reset();
  }

  // First thing at a block start: the jump that the block before
  // completed takes effect. True when the mode changed.
  bool enter() {
    if (!due_) return false;
    return take_due();
  }

  // The block of `size` bytes at `address` runs; `fell_through` when the
  // block before ended where it starts; `code` is its decoding (MIPS16e
  // blocks only). Notes the jump its end completes.
  void runs_mips32(uint32_t address, unsigned size, bool fell_through) {
    // The jump whose delay slot ends the block: inside it, or just before
    // it when the block is that one slot.
    const uint32_t jump = address + size - 8;
    if ((size >= 8 || fell_through) && marked(jump)) note_mips32_jump(cpu_.fetch(jump));
  }
  void runs_mips16(uint32_t address, bool fell_through, const mips::BlockCode& code);

  // Where the jump is whose delay slot the current block starts with
  // (the block was cut between a jump and its slot), if it does.
  std::optional<uint32_t> slot_jump(uint32_t block_address, bool fell_through) const;
  // Whether the MIPS16e block that ran last ended with a jump whose delay
  // slot is still to come.
  bool slot_jump_pending() const { return next_slot_jump_.has_value(); }

 private:
  struct Due {
    bool toggle;   // jalx
    unsigned reg;  // else: bit 0 of this register
  };

  // At every MIPS32 block end: one bit for program flash; the rare code
  // in boot flash is decoded.
  bool marked(uint32_t virtual_address) const {
    const uint32_t offset = (virtual_address & 0x1FFFFFFF) - memory::kProgramFlash.physical;
    if (offset < memory::kProgramFlash.size) return (flash_marks_[offset / 256] >> (offset / 4 % 64)) & 1;
    return mips::may_change_mode(cpu_.fetch(virtual_address));
  }
  bool take_due();
  void note_mips32_jump(uint32_t w);
  const CpuView& cpu_;
  bool mips16_ = false;
  std::optional<Due> due_;       // takes effect at the next block start
  std::optional<Due> slot_due_;  // MIPS16e: after the next block, the jump's delay slot
  std::vector<uint64_t> flash_marks_;

  std::optional<uint32_t> next_slot_jump_;  // MIPS16e: the jump that ended the block, its slot next
  std::optional<uint32_t> slot_jump_;       // the current (MIPS16e) block starts in this jump's slot
};

}  // namespace sim
