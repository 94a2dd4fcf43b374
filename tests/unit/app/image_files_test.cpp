// The files that the target build writes: the HEX carries the three
// configuration words at their physical boot-flash addresses (and no
// DEVCFG3), the image starts at the reset vector and main.o is a
// relocatable MIPS object.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kDir = TRUNDOR_TARGET_DIR;

// Bytes of an Intel HEX file by absolute address; every record's checksum is
// checked on the way.
std::map<uint32_t, uint8_t> read_hex(const std::string &path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << "cannot open " << path;
  std::map<uint32_t, uint8_t> bytes;
  uint32_t upper = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    EXPECT_EQ(line[0], ':');
    std::vector<uint8_t> rec;
    for (size_t i = 1; i + 1 < line.size(); i += 2) rec.push_back(static_cast<uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16)));
    uint8_t sum = 0;
    for (uint8_t b : rec) sum = static_cast<uint8_t>(sum + b);
    EXPECT_EQ(sum, 0) << "bad checksum: " << line;
    const uint8_t count = rec[0], type = rec[3];
    const uint32_t offset = (rec[1] << 8) | rec[2];
    if (type == 0x00) {
      for (uint8_t i = 0; i < count; ++i) bytes[upper + offset + i] = rec[4 + i];
    } else if (type == 0x04) {
      upper = static_cast<uint32_t>((rec[4] << 8) | rec[5]) << 16;
    }
  }
  return bytes;
}

uint32_t word_at(const std::map<uint32_t, uint8_t> &bytes, uint32_t address) {
  uint32_t w = 0;
  for (int i = 3; i >= 0; --i) {
    auto it = bytes.find(address + i);
    EXPECT_NE(it, bytes.end()) << std::hex << "no byte at 0x" << address + i;
    w = (w << 8) | (it == bytes.end() ? 0 : it->second);
  }
  return w;
}

std::vector<uint8_t> read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot open " << path;
  return {std::istreambuf_iterator<char>(in), {}};
}

uint32_t le32(const std::vector<uint8_t> &b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t le16(const std::vector<uint8_t> &b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

TEST(ImageFiles, HexHoldsTheConfigurationWordsAtPhysicalAddresses) {
  const auto bytes = read_hex(kDir + "/trundor.hex");
  EXPECT_EQ(word_at(bytes, 0x1FC00BF4), 0xFFF9FFD9u) << "DEVCFG2";
  EXPECT_EQ(word_at(bytes, 0x1FC00BF8), 0xFF7FCFD9u) << "DEVCFG1";
  EXPECT_EQ(word_at(bytes, 0x1FC00BFC), 0x7FFFFFFAu) << "DEVCFG0";
  for (uint32_t a = 0x1FC00BF0; a < 0x1FC00BF4; ++a) EXPECT_EQ(bytes.count(a), 0u) << "DEVCFG3 is not in the image";

  // Everything else lies in program flash or boot flash, at physical
  // addresses: nothing at kseg0/kseg1 addresses.
  for (const auto &[address, byte] : bytes) {
    const bool flash = address >= 0x1D000000 && address < 0x1D020000;
    const bool boot = address >= 0x1FC00000 && address < 0x1FC00C00;
    ASSERT_TRUE(flash || boot) << std::hex << "byte at 0x" << address;
  }
  // The reset vector holds code (the first word of the jump to start-up).
  EXPECT_NE(word_at(bytes, 0x1FC00000), 0xFFFFFFFFu);
}

TEST(ImageFiles, ImageStartsAtTheResetVectorAndMainObjectIsRelocatable) {
  constexpr uint16_t kExec = 2, kRel = 1, kMips = 8;
  const auto elf = read_file(kDir + "/trundor.elf");
  ASSERT_GE(elf.size(), 52u);
  EXPECT_EQ(elf[4], 1) << "32-bit";
  EXPECT_EQ(elf[5], 1) << "little endian";
  EXPECT_EQ(le16(elf, 16), kExec);
  EXPECT_EQ(le16(elf, 18), kMips);
  EXPECT_EQ(le32(elf, 24), 0xBFC00000u) << "entry";

  const auto obj = read_file(kDir + "/main.o");
  ASSERT_GE(obj.size(), 52u);
  EXPECT_EQ(le16(obj, 16), kRel);
  EXPECT_EQ(le16(obj, 18), kMips);
}

}  // namespace
