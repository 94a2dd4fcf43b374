// Which instruction of the block being run made a memory access. Unicorn
// reports only the block's start address inside an MMIO callback, but its
// registers are up to date at every access, so the instruction is found
// from the block's loads and stores (decoded once per block, see
// block_code.h) and, where that leaves a choice, from the registers.
//
// The blocks decoded so far (those that made an SFR access or came back
// to themselves) are kept by physical address and length. Code runs only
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

  // The CPU starts a block of `length` instructions at `address`; its
  // accesses are looked for from its first instruction on.
  void enter_block(uint32_t address, unsigned length) {
    block_address_ = address;
    block_length_ = length;
    access_from_ = 0;
    current_code_ = nullptr;
  }

  // The index in the current block of the instruction that made the
  // access, or -1 when none fits. Accesses are found in the order they
  // run: the next search starts after the one found.
  int find(uint32_t physical, unsigned size, bool store, uint32_t value);
  // Where the next search starts.
  unsigned next_index() const { return access_from_; }

  const mips::BlockCode& code_of(uint32_t address, unsigned length) {
    const RecentBlock& recent = recent_blocks_[(address >> 2) % recent_blocks_.size()];
    if (recent.code != nullptr && recent.address == address && recent.length == length) return *recent.code;
    return decode(address, length);
  }

 private:
  const mips::BlockCode& decode(uint32_t address, unsigned length);
  const mips::BlockCode& block_code() {  // the current block's
    if (current_code_ == nullptr) current_code_ = &code_of(block_address_, block_length_);
    return *current_code_;
  }

  const CpuView& cpu_;
  uint32_t block_address_ = 0;
  unsigned block_length_ = 0;
  unsigned access_from_ = 0;                       // the block's accesses run from here on
  const mips::BlockCode* current_code_ = nullptr;  // the current block's, once looked up
  std::unordered_map<uint64_t, mips::BlockCode> decoded_;
  struct RecentBlock {
    uint32_t address = 0;
    unsigned length = 0;
    const mips::BlockCode* code = nullptr;
  };
  std::array<RecentBlock, 512> recent_blocks_{};
  mips::BlockCode uncached_;
};

}  // namespace sim
