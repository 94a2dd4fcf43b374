// Which instruction of the block being run made a memory access. Unicorn
// reports only the block's start address inside an MMIO callback, but its
// registers are up to date at every access, so the instruction is found
// from the block's loads and stores (decoded once per block, see
// block_code.h) and, where that leaves a choice, from the registers.
//
// The blocks decoded so far (those that made an SFR access or came back
// to themselves, and every MIPS16e block) are kept by physical address,
// size and instruction set. Code runs only
// from flash, so an entry never goes stale; blocks elsewhere are decoded
// each time. The last block seen at each of a few hundred places is kept
// at hand, as the map is looked up for almost every SFR access.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>

#include "emu/block_code.h"
#include "emu/cpu_view.h"

namespace sim {

class AccessFinder {
 public:
  explicit AccessFinder(const CpuView& cpu) : cpu_(cpu), block_(cpu.block()) {}
  AccessFinder(const AccessFinder&) = delete;
  AccessFinder& operator=(const AccessFinder&) = delete;

  // Forgets every decoded block (a new image is loaded).
  void clear();

  // The index in the current block (the one CpuView names) of the
  // instruction that made the access, or -1 when none fits. Accesses are
  // found in the order they run: the next search starts after the one
  // found, and at a new block from its first instruction.
  int find(uint32_t physical, unsigned size, bool store, uint32_t value);
  // Where the next search starts.
  unsigned next_index() {
    enter_current_block();
    return access_from_;
  }

  const mips::BlockCode& code_of(uint32_t address, unsigned size, bool mips16 = false) {
    const RecentBlock& recent = recent_blocks_[(address >> 2) % recent_blocks_.size()];
    if (recent.address == address && recent.kind == kind_of(size, mips16)) return *recent.code;
    return decode(address, size, mips16);
  }
  // The current block's.
  const mips::BlockCode& block_code() {
    enter_current_block();
    if (current_code_ == nullptr) current_code_ = &code_of(block_.address, block_.bytes(), block_.mips16);
    return *current_code_;
  }

 private:
  const mips::BlockCode& decode(uint32_t address, unsigned size, bool mips16);
  // Forgets what was found in the block before (the emulator says nothing
  // at each block start: most blocks make no access).
  void enter_current_block() {
    if (block_.start == block_start_) return;
    block_start_ = block_.start;
    access_from_ = 0;
    current_code_ = nullptr;
  }

  const CpuView& cpu_;
  const CpuView::Block& block_;      // the current block, as the emulator keeps it
  Cycles block_start_ = ~Cycles{0};  // the block the search state is for
  unsigned access_from_ = 0;                       // the block's accesses run from here on
  const mips::BlockCode* current_code_ = nullptr;  // the current block's, once looked up
  std::unordered_map<uint64_t, mips::BlockCode> decoded_;
  // Size and instruction set in one word (0 for a slot not yet used).
  static constexpr uint32_t kind_of(unsigned size, bool mips16) { return size << 1 | (mips16 ? 1 : 0); }
  struct RecentBlock {
    uint32_t address = 0;
    uint32_t kind = 0;
    const mips::BlockCode* code = nullptr;
  };
  std::array<RecentBlock, 512> recent_blocks_{};
  mips::BlockCode uncached_;
};

}  // namespace sim
