// The chip's RAM, program flash and boot flash as bytes on the host: the
// emulator maps them into Unicorn, lends them to the chip's bus (for the
// DMA) and reads its instruction words from them.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "chip/memory_map.h"

namespace sim {

class Memories {
 public:
  // RAM holds this at power-on, so that the stack's depth can be read back.
  static constexpr uint8_t kRamPattern = 0xA5;
  // Unicorn maps whole pages.
  static constexpr uint32_t kPage = 0x1000;
  static constexpr uint32_t whole_pages(uint32_t size) { return (size + kPage - 1) & ~(kPage - 1); }

  Memories();

  // Power-on contents: RAM the pattern, both flashes erased.
  void clear();

  std::vector<uint8_t>& ram() { return ram_; }
  std::vector<uint8_t>& flash() { return flash_; }
  std::vector<uint8_t>& boot() { return boot_; }  // whole pages
  const std::vector<uint8_t>& ram() const { return ram_; }
  const std::vector<uint8_t>& flash() const { return flash_; }
  const std::vector<uint8_t>& boot() const { return boot_; }

  // The `n` bytes at a physical address, or nullptr when they are not all
  // in one memory.
  uint8_t* at(uint32_t physical, size_t n) { return const_cast<uint8_t*>(std::as_const(*this).at(physical, n)); }
  const uint8_t* at(uint32_t physical, size_t n) const;

  // The instruction word at a kseg0, kseg1 or physical address; 0 (a nop)
  // outside the memories. (Program flash first: the emulator fetches on
  // its hot paths.)
  uint32_t fetch(uint32_t virtual_address) const {
    const uint32_t physical = memory::to_physical(virtual_address & ~3u);
    const uint8_t* p = physical - memory::kProgramFlash.physical < memory::kProgramFlash.size
                           ? flash_.data() + (physical - memory::kProgramFlash.physical)
                           : at(physical, 4);
    if (p == nullptr) return 0;
    uint32_t w;
    std::memcpy(&w, p, 4);  // the host is little-endian like the chip
    return w;
  }
  // A MIPS16e halfword; 0 outside the memories.
  uint16_t fetch_halfword(uint32_t virtual_address) const {
    const uint8_t* p = at(memory::to_physical(virtual_address & ~1u), 2);
    if (p == nullptr) return 0;
    uint16_t h;
    std::memcpy(&h, p, 2);
    return h;
  }

 private:
  std::vector<uint8_t> ram_, flash_, boot_;
};

}  // namespace sim
