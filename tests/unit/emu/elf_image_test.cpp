// The ELF loader on files built here byte by byte: what it takes from an
// image, and the files it must refuse before reading them (each with its
// message), however large they claim or are.
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "emu/elf_image.h"

namespace {

using sim::ElfImage;

// A MIPS32 little-endian executable: the ELF header, the program headers,
// the section headers (section 0 is the null one) and then the payload,
// which the headers' offsets point into.
struct TestElf {
  Elf32_Ehdr header{};
  std::vector<Elf32_Phdr> segments;
  std::vector<Elf32_Shdr> sections{Elf32_Shdr{}};
  std::vector<uint8_t> payload;

  TestElf() {
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS32;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_EXEC;
    header.e_machine = EM_MIPS;
    header.e_version = EV_CURRENT;
    header.e_ehsize = sizeof(Elf32_Ehdr);
    header.e_phentsize = sizeof(Elf32_Phdr);
    header.e_shentsize = sizeof(Elf32_Shdr);
  }
  uint32_t payload_offset() const {
    return static_cast<uint32_t>(sizeof(Elf32_Ehdr) + segments.size() * sizeof(Elf32_Phdr) +
                                 sections.size() * sizeof(Elf32_Shdr));
  }
  // A loadable segment of `bytes` at a physical address (the virtual one
  // its kseg0 view), `memory_size` long (at least the bytes).
  void add_segment(uint32_t physical, std::vector<uint8_t> bytes, uint32_t memory_size = 0) {
    Elf32_Phdr ph{};
    ph.p_type = PT_LOAD;
    ph.p_paddr = physical;
    ph.p_vaddr = physical | 0x80000000u;
    ph.p_offset = static_cast<uint32_t>(payload.size());  // relative until written
    ph.p_filesz = static_cast<uint32_t>(bytes.size());
    ph.p_memsz = std::max(memory_size, ph.p_filesz);
    segments.push_back(ph);
    payload.insert(payload.end(), bytes.begin(), bytes.end());
  }
  void add_code_section(uint32_t address, uint32_t size) {
    Elf32_Shdr sh{};
    sh.sh_type = SHT_PROGBITS;
    sh.sh_flags = SHF_ALLOC | SHF_EXECINSTR;
    sh.sh_addr = address;
    sh.sh_size = size;
    sections.push_back(sh);
  }
  std::vector<char> bytes() const {
    Elf32_Ehdr h = header;
    h.e_phnum = static_cast<Elf32_Half>(segments.size());
    h.e_phoff = segments.empty() ? 0 : sizeof(Elf32_Ehdr);
    h.e_shnum = static_cast<Elf32_Half>(sections.size());
    h.e_shoff = static_cast<uint32_t>(sizeof(Elf32_Ehdr) + segments.size() * sizeof(Elf32_Phdr));
    std::vector<char> out(payload_offset() + payload.size());
    std::memcpy(out.data(), &h, sizeof h);
    char* p = out.data() + sizeof h;
    for (Elf32_Phdr ph : segments) {
      ph.p_offset += payload_offset();
      std::memcpy(p, &ph, sizeof ph);
      p += sizeof ph;
    }
    for (const Elf32_Shdr& sh : sections) {
      std::memcpy(p, &sh, sizeof sh);
      p += sizeof sh;
    }
    std::memcpy(p, payload.data(), payload.size());
    return out;
  }
};

// A file with flash code at 0x1D000000 and a RAM segment.
TestElf small_image() {
  TestElf elf;
  elf.add_segment(0x1D000000, {0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0xE0, 0x03});
  elf.add_segment(0x00000000, {1, 2, 3, 4}, 0x100);
  elf.add_code_section(0x9D000000, 8);
  return elf;
}

class ElfLoader : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& path : written_) ::unlink(path.c_str());
  }
  std::string scratch(const std::string& name, const std::vector<char>& bytes, uint64_t file_size = 0) {
    const std::string path = ::testing::TempDir() + "elf_" + name;
    written_.push_back(path);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (file_size > 0) std::filesystem::resize_file(path, file_size);  // sparse: no bytes written
    return path;
  }
  static std::string refusal(const std::string& path) {
    try {
      ElfImage::read(path);
    } catch (const sim::ImageError& e) {
      return e.what();
    }
    return "(accepted)";
  }

 private:
  std::vector<std::string> written_;
};

TEST_F(ElfLoader, TakesSegmentsAndCodeRanges) {
  const ElfImage image = ElfImage::read(scratch("small.elf", small_image().bytes()));
  ASSERT_EQ(image.segments.size(), 2u);
  EXPECT_EQ(image.segments[0].physical, 0x1D000000u);
  EXPECT_EQ(image.segments[0].bytes[4], 0x08);
  EXPECT_EQ(image.segments[1].bytes.size(), 0x100u);  // zeros after the file's bytes
  EXPECT_EQ(image.segments[1].bytes[3], 4);
  EXPECT_EQ(image.segments[1].bytes[4], 0);
  ASSERT_EQ(image.code.size(), 1u);
  EXPECT_EQ(image.code[0].begin, 0x9D000000u);
  EXPECT_EQ(image.code[0].end, 0x9D000008u);
}

// Sections that claim the same code again (in any number) are one range,
// so the emulator's scan of the code costs at most one walk of each memory.
TEST_F(ElfLoader, OverlappingCodeSectionsBecomeOneRange) {
  TestElf elf = small_image();
  elf.add_code_section(0x9D000004, 0x100);
  for (int i = 0; i < 20000; ++i) elf.add_code_section(0x9D000000, 0x20000);  // the whole flash
  elf.add_code_section(0xBFC00000, 0x10);
  const ElfImage image = ElfImage::read(scratch("many_code.elf", elf.bytes()));
  ASSERT_EQ(image.code.size(), 2u);
  EXPECT_EQ(image.code[0].begin, 0x9D000000u);
  EXPECT_EQ(image.code[0].end, 0x9D020000u);
  EXPECT_EQ(image.code[1].begin, 0xBFC00000u);
}

// The file's size is not the image's: a sparse 2 GB file whose headers are
// sound is an image like any other (the loader reads what they point at).
TEST_F(ElfLoader, LargeFileWithSoundHeadersLoads) {
  const ElfImage image = ElfImage::read(scratch("sparse.elf", small_image().bytes(), 2ull << 30));
  EXPECT_EQ(image.segments.size(), 2u);
}

TEST_F(ElfLoader, RefusesEachBadFileWithItsReason) {
  const std::string fifo = ::testing::TempDir() + "elf_fifo";
  ::unlink(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  const auto with = [](const std::function<void(TestElf&)>& change) {
    TestElf elf = small_image();
    change(elf);
    return elf.bytes();
  };
  const std::vector<char> wraps = with([](TestElf& e) { e.add_code_section(0x00000000, 0xFFFFFFFC); });
  const std::vector<char> long_code = with([](TestElf& e) { e.add_code_section(0x9D000000, 0x60000000); });
  const std::vector<char> code_outside = with([](TestElf& e) { e.add_code_section(0x9D01FFF0, 0x20); });
  const std::vector<char> overlap = with([](TestElf& e) { e.add_segment(0x1D000004, {9, 9, 9, 9}); });
  const std::vector<char> beyond_file = with([](TestElf& e) { e.segments[0].p_offset = 0x7FFFFFF0; });
  const std::vector<char> sixty_four_bit = with([](TestElf& e) { e.header.e_ident[EI_CLASS] = ELFCLASS64; });
  // 40 million sections, counted in section 0 (extended numbering), in a
  // sparse file large enough to hold their headers.
  std::vector<char> counted_in_section_zero = small_image().bytes();
  {
    Elf32_Ehdr h;
    std::memcpy(&h, counted_in_section_zero.data(), sizeof h);
    Elf32_Shdr zero{};
    zero.sh_size = 40'000'000;
    std::memcpy(counted_in_section_zero.data() + h.e_shoff, &zero, sizeof zero);
    h.e_shnum = 0;
    std::memcpy(counted_in_section_zero.data(), &h, sizeof h);
  }
  // A symbol table of 2 GB (of zeros, in a sparse file).
  const std::vector<char> huge_symbols = with([](TestElf& e) {
    Elf32_Shdr symtab{};
    symtab.sh_type = SHT_SYMTAB;
    symtab.sh_offset = 0x1000;
    symtab.sh_size = 0x7FFFF000;
    symtab.sh_entsize = sizeof(Elf32_Sym);
    e.sections.push_back(symtab);
  });

  const struct {
    std::string path;
    const char* message;
  } cases[] = {
      {fifo, "not a regular file"},
      {::testing::TempDir(), "is a folder"},
      {scratch("empty.elf", {}), "not an ELF file"},
      {scratch("text.elf", {'h', 'e', 'l', 'l', 'o', '\n'}), "not an ELF file"},
      {scratch("elf64.elf", sixty_four_bit), "not a MIPS32 little-endian executable"},
      {scratch("wraps.elf", wraps), "code section at 0x00000000 (4294967292 bytes) lies outside the chip's memory"},
      {scratch("long_code.elf", long_code), "code section at 0x9D000000 (1610612736 bytes) lies outside"},
      {scratch("code_outside.elf", code_outside), "code section at 0x9D01FFF0 (32 bytes) lies outside"},
      {scratch("overlap.elf", overlap), "segments at 0x1D000000 and 0x1D000004 overlap"},
      {scratch("beyond_file.elf", beyond_file), "a segment's bytes lie beyond the end of the file"},
      {scratch("extended.elf", counted_in_section_zero, 2ull << 30), "more sections or segments than an ELF header"},
      {scratch("huge_symbols.elf", huge_symbols, 2ull << 30), "a symbol table larger than any image for this chip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string what = refusal(c.path);
    EXPECT_NE(what.find(c.message), std::string::npos) << what;
    EXPECT_EQ(what.find('\n'), std::string::npos) << what;
  }
  ::unlink(fifo.c_str());
}

}  // namespace
