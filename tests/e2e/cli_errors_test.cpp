// Bad input to trundor-sim: one error line on standard error, nothing on
// standard output, exit status 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <elf.h>

#include "sim_command.h"

namespace {

using e2e::run_trundor_sim;

// A minimal ELF32 executable with one loadable segment of four bytes.
std::string tiny_elf(uint16_t machine, unsigned char data_encoding, uint32_t load_address) {
  Elf32_Ehdr h{};
  std::memcpy(h.e_ident, ELFMAG, SELFMAG);
  h.e_ident[EI_CLASS] = ELFCLASS32;
  h.e_ident[EI_DATA] = data_encoding;
  h.e_ident[EI_VERSION] = EV_CURRENT;
  h.e_type = ET_EXEC;
  h.e_machine = machine;
  h.e_version = EV_CURRENT;
  h.e_entry = 0xBFC00000;
  h.e_phoff = sizeof(Elf32_Ehdr);
  h.e_ehsize = sizeof(Elf32_Ehdr);
  h.e_phentsize = sizeof(Elf32_Phdr);
  h.e_phnum = 1;
  Elf32_Phdr p{};
  p.p_type = PT_LOAD;
  p.p_offset = sizeof(Elf32_Ehdr) + sizeof(Elf32_Phdr);
  p.p_vaddr = load_address | 0xA0000000u;
  p.p_paddr = load_address;
  p.p_filesz = p.p_memsz = 4;
  p.p_flags = PF_R | PF_X;
  p.p_align = 4;
  std::string bytes(reinterpret_cast<const char*>(&h), sizeof h);
  bytes.append(reinterpret_cast<const char*>(&p), sizeof p);
  bytes.append(4, '\0');
  return bytes;
}

struct BadInput {
  const char* name;
  std::vector<std::string> args;  // "IMAGE" stands for the real image, "@file" for a file in the scratch dir
  const char* mentions;           // the error line names the culprit
};

void PrintTo(const BadInput& b, std::ostream* os) { *os << b.name; }

class BadInputTest : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputTest, OneErrorLineAndStatus2) {
  e2e::ScratchDir dir;
  e2e::write_file(dir.path("text.elf"), "this is not an image\n");
  e2e::write_file(dir.path("outside.elf"), tiny_elf(EM_MIPS, ELFDATA2LSB, 0x40000000));
  e2e::write_file(dir.path("big-endian.elf"), tiny_elf(EM_MIPS, ELFDATA2MSB, 0x1FC00000));
  e2e::write_file(dir.path("arm.elf"), tiny_elf(EM_ARM, ELFDATA2LSB, 0x1FC00000));
  e2e::write_file(dir.path("bad.json"), R"({"an1": [{"at": "1s", "level": 2000}]})");
  std::vector<std::string> args;
  for (const auto& a : GetParam().args) {
    if (a == "IMAGE") args.push_back(e2e::target_image("trundor.elf"));
    else if (a[0] == '@') args.push_back(dir.path(a.substr(1)));
    else args.push_back(a);
  }
  const auto r = run_trundor_sim(args);
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(r.err.rfind("trundor-sim: error: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(GetParam().mentions), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cli, BadInputTest,
    ::testing::Values(
        BadInput{"MissingFile", {"run", "no/such/image.elf"}, "no/such/image.elf"},
        BadInput{"NotAnElf", {"run", "@text.elf"}, "not an ELF"},
        BadInput{"BigEndian", {"run", "@big-endian.elf"}, "MIPS32 little-endian"},
        BadInput{"OtherMachine", {"run", "@arm.elf"}, "MIPS32 little-endian"},
        BadInput{"OutsideMemory", {"run", "@outside.elf"}, "outside"},
        BadInput{"UnknownOption", {"run", "IMAGE", "--bogus", "3"}, "--bogus"},
        BadInput{"NoImage", {"run"}, "image"},
        BadInput{"NoSubcommand", {}, "subcommand"},
        BadInput{"CodeOutOfRange", {"run", "IMAGE", "--an1", "1024"}, "1024"},
        BadInput{"VoltsOutOfRange", {"run", "IMAGE", "--an5", "3.4V"}, "3.4V"},
        BadInput{"DurationWithoutUnit", {"run", "IMAGE", "--for", "5"}, "unit"},
        BadInput{"ZeroEvery", {"run", "IMAGE", "--every", "0ms"}, "--every"},
        BadInput{"MissingScenario", {"run", "IMAGE", "--scenario", "no/such.json"}, "no/such.json"},
        BadInput{"ScenarioOutOfRange", {"run", "IMAGE", "--scenario", "@bad.json"}, "2000"},
        BadInput{"UnwritableOutput", {"run", "IMAGE", "--json", "no/such/dir/run.json"}, "no/such/dir/run.json"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
