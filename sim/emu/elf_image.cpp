#include "emu/elf_image.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/format.h"

namespace sim {
namespace {

bool fits_chip_memory(uint32_t physical, uint32_t size) {
  for (const memory::Region& r : memory::kMemories)
    if (r.contains(physical, size)) return true;
  return false;
}

class ElfFile {
 public:
  explicit ElfFile(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY);
    if (fd_ < 0) throw ImageError("cannot open " + path + ": " + std::strerror(errno));
    if (elf_version(EV_CURRENT) == EV_NONE) throw ImageError("the ELF library cannot be initialised");
    elf_ = elf_begin(fd_, ELF_C_READ, nullptr);
    if (elf_ == nullptr || elf_kind(elf_) != ELF_K_ELF) fail("not an ELF file");
  }
  ~ElfFile() {
    if (elf_ != nullptr) elf_end(elf_);
    if (fd_ >= 0) ::close(fd_);
  }
  ElfFile(const ElfFile&) = delete;
  ElfFile& operator=(const ElfFile&) = delete;

  [[noreturn]] void fail(const std::string& what) const { throw ImageError(path_ + ": " + what); }
  Elf* get() const { return elf_; }

 private:
  std::string path_;
  int fd_ = -1;
  Elf* elf_ = nullptr;
};

void read_segments(const ElfFile& file, ElfImage& image) {
  size_t count = 0;
  if (elf_getphdrnum(file.get(), &count) != 0) file.fail("not an ELF file");
  for (size_t i = 0; i < count; ++i) {
    GElf_Phdr ph;
    if (gelf_getphdr(file.get(), static_cast<int>(i), &ph) == nullptr) file.fail("not an ELF file");
    if (ph.p_type != PT_LOAD || ph.p_memsz == 0) continue;
    const uint32_t physical = memory::to_physical(static_cast<uint32_t>(ph.p_paddr));
    if (ph.p_memsz > 0xFFFFFFFFu || !fits_chip_memory(physical, static_cast<uint32_t>(ph.p_memsz)))
      file.fail("segment at " + hex(static_cast<uint32_t>(ph.p_paddr)) + " (" + std::to_string(ph.p_memsz) +
                " bytes) lies outside the chip's memory");
    if (ph.p_filesz > ph.p_memsz) file.fail("not an ELF file");
    ElfImage::Segment segment{physical, std::vector<uint8_t>(ph.p_memsz, 0)};
    if (ph.p_filesz > 0) {
      size_t size = 0;
      const char* raw = elf_rawfile(file.get(), &size);
      if (raw == nullptr || ph.p_offset > size || ph.p_filesz > size - ph.p_offset) file.fail("not an ELF file");
      std::memcpy(segment.bytes.data(), raw + ph.p_offset, ph.p_filesz);
    }
    image.segments.push_back(std::move(segment));
  }
}

void read_sections(const ElfFile& file, ElfImage& image) {
  size_t string_index = 0;
  if (elf_getshdrstrndx(file.get(), &string_index) != 0) return;
  for (Elf_Scn* scn = elf_nextscn(file.get(), nullptr); scn != nullptr; scn = elf_nextscn(file.get(), scn)) {
    GElf_Shdr sh;
    if (gelf_getshdr(scn, &sh) == nullptr) continue;
    if (sh.sh_type == SHT_PROGBITS && (sh.sh_flags & SHF_EXECINSTR) && sh.sh_size > 0)
      image.code.push_back({static_cast<uint32_t>(sh.sh_addr), static_cast<uint32_t>(sh.sh_addr + sh.sh_size)});
    if (sh.sh_type != SHT_SYMTAB) continue;
    Elf_Data* data = elf_getdata(scn, nullptr);
    if (data == nullptr || sh.sh_entsize == 0) continue;
    const size_t n = sh.sh_size / sh.sh_entsize;
    for (size_t i = 0; i < n; ++i) {
      GElf_Sym sym;
      if (gelf_getsym(data, static_cast<int>(i), &sym) == nullptr) continue;
      const char* name = elf_strptr(file.get(), sh.sh_link, sym.st_name);
      if (name == nullptr || *name == '\0' || sym.st_shndx == SHN_UNDEF) continue;
      const int type = GELF_ST_TYPE(sym.st_info);
      if (type == STT_SECTION || type == STT_FILE) continue;
      // A global definition wins over a local one of the same name.
      if (GELF_ST_BIND(sym.st_info) != STB_LOCAL || !image.symbols.contains(name))
        image.symbols[name] = static_cast<uint32_t>(sym.st_value);
    }
  }
}
}  // namespace

ElfImage ElfImage::read(const std::string& path) {
  ElfFile file(path);
  GElf_Ehdr eh;
  if (gelf_getehdr(file.get(), &eh) == nullptr) file.fail("not an ELF file");
  if (eh.e_ident[EI_CLASS] != ELFCLASS32 || eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_machine != EM_MIPS ||
      eh.e_type != ET_EXEC)
    file.fail("not a MIPS32 little-endian executable");
  ElfImage image;
  read_segments(file, image);
  read_sections(file, image);
  return image;
}

}  // namespace sim
