#include "bench/image_use.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "chip/memory_map.h"

namespace sim::bench {

ImageUse image_use(const std::string& path) {
  if (elf_version(EV_CURRENT) == EV_NONE) throw std::runtime_error("libelf is unusable");
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
  size_t count = 0;
  if (!elf || elf_kind(elf) != ELF_K_ELF || elf_getphdrnum(elf, &count) != 0) {
    if (elf) elf_end(elf);
    ::close(fd);
    throw std::runtime_error(path + " is not an ELF image");
  }
  // Sections rather than segments: a segment also spans the padding the
  // linker leaves before the configuration words.
  std::vector<GElf_Phdr> segments;
  for (size_t i = 0; i < count; ++i) {
    GElf_Phdr p;
    if (gelf_getphdr(elf, static_cast<int>(i), &p) && p.p_type == PT_LOAD) segments.push_back(p);
  }
  ImageUse use;
  for (Elf_Scn* scn = elf_nextscn(elf, nullptr); scn != nullptr; scn = elf_nextscn(elf, scn)) {
    GElf_Shdr sh;
    if (!gelf_getshdr(scn, &sh) || !(sh.sh_flags & SHF_ALLOC) || sh.sh_size == 0) continue;
    if (memory::kRam.contains(memory::to_physical(static_cast<uint32_t>(sh.sh_addr)))) {
      use.ram += static_cast<uint32_t>(sh.sh_size);
      use.ram_end = std::max(use.ram_end, static_cast<uint32_t>(sh.sh_addr + sh.sh_size));
    }
    if (sh.sh_type == SHT_NOBITS) continue;
    // Where the programmer writes the section: its load address.
    for (const auto& p : segments) {
      if (sh.sh_offset < p.p_offset || sh.sh_offset + sh.sh_size > p.p_offset + p.p_filesz) continue;
      const auto physical = static_cast<uint32_t>(p.p_paddr + (sh.sh_offset - p.p_offset));
      if (memory::kProgramFlash.contains(physical)) use.program_flash += static_cast<uint32_t>(sh.sh_size);
      if (memory::kBootFlash.contains(physical)) use.boot_flash += static_cast<uint32_t>(sh.sh_size);
      break;
    }
  }
  elf_end(elf);
  ::close(fd);
  return use;
}

}  // namespace sim::bench
