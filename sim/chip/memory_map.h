// The PIC32MX250F128B's address map, by physical address: its three
// memories, the SFR sectors, and how the kseg0/kseg1 views reach them.
// The ELF loader, the bus, the emulator's memory maps and the DMA's view of
// memory all take it from here.
#pragma once

#include <cstdint>

namespace sim::memory {

struct Region {
  const char* name;
  uint32_t physical;
  uint32_t size;
  bool contains(uint32_t address, uint32_t n = 1) const {
    return address >= physical && address - physical <= size && n <= size - (address - physical);
  }
};

inline constexpr Region kRam{"RAM", 0x00000000, 0x8000};                      // 32 KB
inline constexpr Region kProgramFlash{"program flash", 0x1D000000, 0x20000};  // 128 KB
inline constexpr Region kBootFlash{"boot flash", 0x1FC00000, 0xC00};          // 3 KB, config words at the top
inline constexpr Region kMemories[] = {kRam, kProgramFlash, kBootFlash};

// The SFR sectors: an address in one of them that no model claims is a
// register the simulator does not model (a gap); anywhere else in the SFR
// window nothing answers (a bus error).
inline constexpr Region kSfrSectors[] = {
    {"SFR sector 1", 0x1F800000, 0xA400},
    {"SFR sector 2", 0x1F80F000, 0x0C00},
    {"SFR sector 3", 0x1F880000, 0x7000},
};

constexpr bool in_sfr_sector(uint32_t physical) {
  for (const Region& s : kSfrSectors)
    if (s.contains(physical)) return true;
  return false;
}

// kseg0 (0x80000000..) and kseg1 (0xA0000000..) addresses reach physical
// memory by dropping the top three bits; a physical address stays as it is.
constexpr uint32_t to_physical(uint32_t address) { return address >= 0x80000000u ? address & 0x1FFFFFFFu : address; }
inline constexpr uint32_t kKseg0 = 0x80000000u;
inline constexpr uint32_t kKseg1 = 0xA0000000u;

}  // namespace sim::memory
