#include "image_use.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace sim::bench {

ImageUse image_use(const std::string& path) {
  if (elf_version(EV_CURRENT) == EV_NONE) throw std::runtime_error("libelf is unusable");
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
  size_t count = 0;
  if (!elf || elf_kind(elf) != ELF_K_ELF || elf_getphdrnum(elf, &count) != 0) {
    if (elf) elf_end(elf);
    ::close(fd);
    throw std::runtime_error(path + " is not an ELF image");
  }
  ImageUse use;
  for (size_t i = 0; i < count; ++i) {
    GElf_Phdr p;
    if (!gelf_getphdr(elf, static_cast<int>(i), &p) || p.p_type != PT_LOAD) continue;
    const uint64_t physical = p.p_paddr;
    if (physical >= 0x1D000000 && physical < 0x1D020000) use.program_flash += static_cast<uint32_t>(p.p_filesz);
    if (physical >= 0x1FC00000 && physical < 0x1FC00C00) use.boot_flash += static_cast<uint32_t>(p.p_filesz);
    const uint64_t ram_physical = p.p_vaddr & 0x1FFFFFFF;  // kseg0/kseg1 to physical
    if (ram_physical < 0x8000 && p.p_memsz > 0) {
      use.ram += static_cast<uint32_t>(p.p_memsz);
      use.ram_end = std::max(use.ram_end, static_cast<uint32_t>(p.p_vaddr + p.p_memsz));
    }
  }
  elf_end(elf);
  ::close(fd);
  return use;
}

}  // namespace sim::bench
