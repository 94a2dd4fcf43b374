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

// A file that cannot be run: missing, not a regular file, not an ELF file,
// not a MIPS32 little-endian executable, with a segment or a code section
// outside the chip's memory, with overlapping segments, or with more
// symbols than an image for this chip can have. The file is checked
// before its contents are read, so that refusing a huge file is cheap.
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

  std::vector<Segment> segments;  // no two overlap
  std::map<std::string, uint32_t> symbols;
  // The executable sections, sorted, overlapping ones merged; each lies
  // inside one of the chip's memories, so a walk over them is bounded by
  // the memories' size (and never wraps past 2^32).
  std::vector<Range> code;

  // Throws ImageError with one clear message.
  static ElfImage read(const std::string& path);
};

}  // namespace sim
