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
  explicit AccessFinder(const CpuView& cpu) : cpu_(cpu) {}
  AccessFinder(const AccessFinder&) = delete;
  AccessFinder& operator=(const AccessFinder&) = delete;

  // Forgets every decoded block (a new image is loaded).
  void clear();

  // The CPU starts a block of `size` bytes at `address`, of MIPS32 or
  // MIPS16e code; its accesses are looked for from its first instruction
  // on.
  void enter_block(uint32_t address, unsigned size, bool mips16) {
    block_address_ = address;
    block_size_ = size;
    block_mips16_ = mips16;
    access_from_ = 0;
    current_code_ = nullptr;
  }

  // The index in the current block of the instruction that made the
  // access, or -1 when none fits. Accesses are found in the order they
  // run: the next search starts after the one found.
  int find(uint32_t physical, unsigned size, bool store, uint32_t value);
  // Where the next search starts.
  unsigned next_index() const { return access_from_; }

  const mips::BlockCode& code_of(uint32_t address, unsigned size, bool mips16 = false) {
    const RecentBlock& recent = recent_blocks_[(address >> 2) % recent_blocks_.size()];
    if (recent.code != nullptr && recent.address == address && recent.size == size && recent.mips16 == mips16)
      return *recent.code;
    return decode(address, size, mips16);
  }
  // The current block's.
  const mips::BlockCode& block_code() {
    if (current_code_ == nullptr) current_code_ = &code_of(block_address_, block_size_, block_mips16_);
    return *current_code_;
  }

 private:
  const mips::BlockCode& decode(uint32_t address, unsigned size, bool mips16);

  const CpuView& cpu_;
  uint32_t block_address_ = 0;
  unsigned block_size_ = 0;
  bool block_mips16_ = false;
  unsigned access_from_ = 0;                       // the block's accesses run from here on
  const mips::BlockCode* current_code_ = nullptr;  // the current block's, once looked up
  std::unordered_map<uint64_t, mips::BlockCode> decoded_;
  struct RecentBlock {
    uint32_t address = 0;
    unsigned size = 0;
    bool mips16 = false;
    const mips::BlockCode* code = nullptr;
  };
  std::array<RecentBlock, 512> recent_blocks_{};
  mips::BlockCode uncached_;
};

}  // namespace sim
