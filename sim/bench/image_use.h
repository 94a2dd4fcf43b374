// How much of the chip's memory an image takes, from its allocated sections:
// flash is what the programmer writes (program flash and boot flash, the
// initial values of .data included), RAM what the image reserves at run
// time (.data and .bss; the stack comes on top and is measured by running).
#pragma once

#include <cstdint>
#include <string>

namespace sim::bench {

struct ImageUse {
  uint32_t program_flash = 0;  // bytes in 0x1D000000..0x1D01FFFF
  uint32_t boot_flash = 0;     // bytes in 0x1FC00000..0x1FC00BFF, configuration words included
  uint32_t ram = 0;            // bytes of .data and .bss
  uint32_t ram_end = 0;        // first virtual address after them (where free RAM starts)
  uint32_t flash() const { return program_flash + boot_flash; }
};

// Throws std::runtime_error if the file cannot be read as an ELF32 image.
ImageUse image_use(const std::string& path);

}  // namespace sim::bench
