#include "emu/elf_image.h"

#include <elf.h>
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "core/format.h"

namespace sim {
namespace {

// What the loader reads of a file is bounded by the chip, not by the file:
// the segments lie in the chip's memories, and an image for a chip with
// this much memory has at most one symbol per byte of it, with names of
// 64 bytes on average. The headers, the segments and the symbols are all
// the loader reads; a file may be as large as it likes besides (debugging
// sections are never read).
constexpr size_t kMemoryBytes = [] {
  size_t n = 0;
  for (const memory::Region& r : memory::kMemories) n += r.size;
  return n;
}();
constexpr size_t kMaxSymbols = kMemoryBytes;
constexpr size_t kMaxNameBytes = 64 * kMaxSymbols;

const memory::Region* chip_memory_holding(uint32_t physical, uint64_t size) {
  if (size > 0xFFFFFFFFu) return nullptr;
  for (const memory::Region& r : memory::kMemories)
    if (r.contains(physical, static_cast<uint32_t>(size))) return &r;
  return nullptr;
}

struct FileDescriptor {
  int fd = -1;
  FileDescriptor() = default;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};
struct EndElf {
  void operator()(Elf* elf) const { elf_end(elf); }
};

// The open file and libelf's handle on it, both released however the
// reading ends.
class ElfFile {
 public:
  explicit ElfFile(const std::string& path) : path_(path) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer for ever.
    fd_.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_.fd < 0) throw ImageError("cannot open " + path + ": " + std::strerror(errno));
    struct stat st;
    if (::fstat(fd_.fd, &st) != 0) fail(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) fail(S_ISDIR(st.st_mode) ? "is a folder, not an image file" : "not a regular file");
    size_ = static_cast<uint64_t>(st.st_size);
    check_header();
    if (elf_version(EV_CURRENT) == EV_NONE) throw ImageError("the ELF library cannot be initialised");
    elf_.reset(elf_begin(fd_.fd, ELF_C_READ, nullptr));
    if (elf_ == nullptr || elf_kind(elf_.get()) != ELF_K_ELF) fail("not an ELF file");
  }

  [[noreturn]] void fail(const std::string& what) const { throw ImageError(path_ + ": " + what); }
  Elf* get() const { return elf_.get(); }

  // The file's bytes [offset, offset + n) into `out`.
  void read_bytes(uint64_t offset, size_t n, uint8_t* out) const {
    if (offset > size_ || n > size_ - offset) fail("a segment's bytes lie beyond the end of the file");
    for (size_t done = 0; done < n;) {
      const ssize_t got = ::pread(fd_.fd, out + done, n - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) fail(std::string("cannot read: ") + (got < 0 ? std::strerror(errno) : "the file is shorter"));
      done += static_cast<size_t>(got);
    }
  }

 private:
  // Checked before libelf sees the file: libelf sets up every section the
  // header counts when it opens a file, and a header may count billions.
  void check_header() const {
    Elf32_Ehdr eh;
    const ssize_t got = ::pread(fd_.fd, &eh, sizeof eh, 0);
    if (got < static_cast<ssize_t>(EI_NIDENT) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
      fail("not an ELF file");
    if (got < static_cast<ssize_t>(sizeof eh) || eh.e_ident[EI_CLASS] != ELFCLASS32 ||
        eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_machine != EM_MIPS || eh.e_type != ET_EXEC)
      fail("not a MIPS32 little-endian executable");
    // A count too large for the header's own fields sits in section 0
    // instead (extended numbering); no image for this chip needs one.
    if (eh.e_phnum == PN_XNUM || (eh.e_shnum == 0 && eh.e_shoff != 0) || eh.e_shstrndx == SHN_XINDEX)
      fail("more sections or segments than an ELF header can count");
  }

  std::string path_;
  FileDescriptor fd_;  // members, so that both are released when the constructor throws
  std::unique_ptr<Elf, EndElf> elf_;
  uint64_t size_ = 0;
};

void read_segments(const ElfFile& file, ElfImage& image) {
  size_t count = 0;
  if (elf_getphdrnum(file.get(), &count) != 0) file.fail("not an ELF file");
  for (size_t i = 0; i < count; ++i) {
    GElf_Phdr ph;
    if (gelf_getphdr(file.get(), static_cast<int>(i), &ph) == nullptr) file.fail("not an ELF file");
    if (ph.p_type != PT_LOAD || ph.p_memsz == 0) continue;
    const uint32_t physical = memory::to_physical(static_cast<uint32_t>(ph.p_paddr));
    if (chip_memory_holding(physical, ph.p_memsz) == nullptr)
      file.fail("segment at " + hex(static_cast<uint32_t>(ph.p_paddr)) + " (" + std::to_string(ph.p_memsz) +
                " bytes) lies outside the chip's memory");
    if (ph.p_filesz > ph.p_memsz) file.fail("not an ELF file");
    ElfImage::Segment segment{physical, std::vector<uint8_t>(ph.p_memsz, 0)};
    if (ph.p_filesz > 0) file.read_bytes(ph.p_offset, ph.p_filesz, segment.bytes.data());
    image.segments.push_back(std::move(segment));
  }
  // Two segments for the same bytes would leave it to their order which
  // one the chip holds.
  std::vector<const ElfImage::Segment*> by_address;
  for (const auto& s : image.segments) by_address.push_back(&s);
  std::sort(by_address.begin(), by_address.end(), [](auto* a, auto* b) { return a->physical < b->physical; });
  for (size_t i = 1; i < by_address.size(); ++i) {
    const ElfImage::Segment& low = *by_address[i - 1];
    const ElfImage::Segment& high = *by_address[i];
    if (high.physical - low.physical < low.bytes.size())
      file.fail("segments at " + hex(low.physical) + " and " + hex(high.physical) + " overlap");
  }
}

void add_code_section(const ElfFile& file, const GElf_Shdr& sh, ElfImage& image) {
  const auto begin = static_cast<uint32_t>(sh.sh_addr);
  if (chip_memory_holding(memory::to_physical(begin), sh.sh_size) == nullptr)
    file.fail("code section at " + hex(begin) + " (" + std::to_string(sh.sh_size) +
              " bytes) lies outside the chip's memory");
  image.code.push_back({begin, begin + static_cast<uint32_t>(sh.sh_size)});
}

// Code sections that overlap or touch become one range, so that the code
// is scanned once however many sections claim it.
void merge_code_ranges(std::vector<ElfImage::Range>& code) {
  std::sort(code.begin(), code.end(), [](const auto& a, const auto& b) { return a.begin < b.begin; });
  std::vector<ElfImage::Range> merged;
  for (const ElfImage::Range& r : code) {
    if (!merged.empty() && r.begin <= merged.back().end)
      merged.back().end = std::max(merged.back().end, r.end);
    else
      merged.push_back(r);
  }
  code = std::move(merged);
}

void read_symbols(const ElfFile& file, Elf_Scn* scn, const GElf_Shdr& sh, ElfImage& image, size_t& symbols_read,
                  size_t& name_bytes_read) {
  if (sh.sh_entsize == 0) return;
  const size_t n = sh.sh_size / sh.sh_entsize;
  GElf_Shdr names;
  Elf_Scn* names_scn = elf_getscn(file.get(), sh.sh_link);
  const uint64_t names_size = names_scn != nullptr && gelf_getshdr(names_scn, &names) != nullptr ? names.sh_size : 0;
  symbols_read += n;
  name_bytes_read += names_size;
  if (symbols_read > kMaxSymbols || name_bytes_read > kMaxNameBytes)
    file.fail("a symbol table larger than any image for this chip has (" + std::to_string(n) + " symbols, " +
              std::to_string(names_size) + " bytes of names)");
  Elf_Data* data = elf_getdata(scn, nullptr);
  if (data == nullptr) return;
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

void read_sections(const ElfFile& file, ElfImage& image) {
  size_t symbols_read = 0, name_bytes_read = 0;
  for (Elf_Scn* scn = elf_nextscn(file.get(), nullptr); scn != nullptr; scn = elf_nextscn(file.get(), scn)) {
    GElf_Shdr sh;
    if (gelf_getshdr(scn, &sh) == nullptr) continue;
    if (sh.sh_type == SHT_PROGBITS && (sh.sh_flags & SHF_EXECINSTR) && sh.sh_size > 0)
      add_code_section(file, sh, image);
    if (sh.sh_type == SHT_SYMTAB) read_symbols(file, scn, sh, image, symbols_read, name_bytes_read);
  }
  merge_code_ranges(image.code);
}
}  // namespace

ElfImage ElfImage::read(const std::string& path) {
  ElfFile file(path);
  ElfImage image;
  read_segments(file, image);
  read_sections(file, image);
  return image;
}

}  // namespace sim
