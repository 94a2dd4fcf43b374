// The ELF loader on arbitrary bytes: it refuses a file with an ImageError
// of one line, or it takes an image whose segments lie apart inside the
// chip's memories and whose code ranges are sorted, apart and inside them
// too (so the emulator's scan of them is bounded by the memories' size).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "chip/memory_map.h"
#include "emu/elf_image.h"
#include "fuzz_check.h"

namespace {

bool in_one_memory(uint32_t physical, uint64_t size) {
  for (const sim::memory::Region& r : sim::memory::kMemories)
    if (size <= r.size && r.contains(physical, static_cast<uint32_t>(size))) return true;
  return false;
}

// The input as a file: an anonymous one in memory, reopened by the loader
// through its /proc path.
std::string as_file(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("fuzz-image", 0);
  FUZZ_CHECK(fd >= 0, "memfd_create");
  FUZZ_CHECK(ftruncate(fd, 0) == 0, "ftruncate");
  for (size_t done = 0; done < size;) {
    const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    FUZZ_CHECK(n > 0, "pwrite");
    done += static_cast<size_t>(n);
  }
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sim::ElfImage image;
  try {
    image = sim::ElfImage::read(as_file(data, size));
  } catch (const sim::ImageError& e) {
    const std::string what = e.what();
    FUZZ_CHECK(!what.empty() && what.find('\n') == std::string::npos, what);
    return 0;
  }
  uint64_t loaded = 0;
  for (const auto& s : image.segments) {
    FUZZ_CHECK(in_one_memory(s.physical, s.bytes.size()), "segment outside the chip's memory");
    loaded += s.bytes.size();
    for (const auto& t : image.segments)
      FUZZ_CHECK(&s == &t || s.physical + s.bytes.size() <= t.physical || t.physical + t.bytes.size() <= s.physical,
                 "overlapping segments");
  }
  uint64_t memory_bytes = 0;
  for (const sim::memory::Region& r : sim::memory::kMemories) memory_bytes += r.size;
  FUZZ_CHECK(loaded <= memory_bytes, "more bytes loaded than the chip holds");
  for (size_t i = 0; i < image.code.size(); ++i) {
    const sim::ElfImage::Range& r = image.code[i];
    FUZZ_CHECK(r.begin < r.end, "empty or wrapped code range");
    FUZZ_CHECK(in_one_memory(sim::memory::to_physical(r.begin), r.end - r.begin), "code outside the chip's memory");
    if (i > 0) FUZZ_CHECK(image.code[i - 1].end < r.begin, "code ranges not sorted and apart");
  }
  return 0;
}
