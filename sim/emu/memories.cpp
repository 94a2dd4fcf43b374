#include "emu/memories.h"

#include <algorithm>

namespace sim {

using memory::kBootFlash;
using memory::kProgramFlash;
using memory::kRam;

Memories::Memories()
    : ram_(kRam.size, kRamPattern), flash_(kProgramFlash.size, 0xFF), boot_(whole_pages(kBootFlash.size), 0xFF) {}

void Memories::clear() {
  std::fill(ram_.begin(), ram_.end(), kRamPattern);
  std::fill(flash_.begin(), flash_.end(), 0xFF);
  std::fill(boot_.begin(), boot_.end(), 0xFF);
}

const uint8_t* Memories::at(uint32_t physical, size_t n) const {
  auto in = [&](uint32_t base, const std::vector<uint8_t>& m) {
    return physical >= base && physical - base <= m.size() && n <= m.size() - (physical - base);
  };
  if (in(kRam.physical, ram_)) return ram_.data() + (physical - kRam.physical);
  if (in(kProgramFlash.physical, flash_)) return flash_.data() + (physical - kProgramFlash.physical);
  if (in(kBootFlash.physical, boot_)) return boot_.data() + (physical - kBootFlash.physical);
  return nullptr;
}

}  // namespace sim
