// A firmware image read from its ELF file: the bytes of each loadable
// segment at its physical address, the symbol table, and the address
// ranges that hold code (where the emulator looks for the instructions it
// must handle itself).
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "chip/memory_map.h"

namespace sim {

// A file that cannot be run: missing, not an ELF file, not a MIPS32
// little-endian executable, or with a segment outside the chip's memory.
class ImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ElfImage {
  struct Segment {
    uint32_t physical;
    std::vector<uint8_t> bytes;  // file contents, then zeros up to the memory size
  };
  struct Range {
    uint32_t begin;  // virtual address
    uint32_t end;    // one past the last byte
  };

  std::vector<Segment> segments;
  std::map<std::string, uint32_t> symbols;
  std::vector<Range> code;  // executable sections

  // Throws ImageError with one clear message.
  static ElfImage read(const std::string& path);
};

}  // namespace sim
