// The benchmark image checks each kernel against a known result; these
// tests check those results against computations done another way: a
// table-driven CRC and the standard check value, std::sort, the product
// in another loop order in 64 bits, and regular expressions over the text.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "demos/cpu-bench/kernels.h"

namespace {

using namespace cpu_bench;

// Reflected CRC-32, low bit first, one byte per step. Each table entry is what eight single-bit
// steps make of that byte: 0x80 shifts down to 1 in seven steps, and the eighth turns it into
// 0xEDB88320. With no bytes the result is 0.
uint32_t crc32_by_table(const uint8_t* data, size_t n) {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

TEST(CpuBenchKernels, CrcOfTheCheckStringAndOfTheRound) {
  const std::string check = "123456789";
  EXPECT_EQ(crc32(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xCBF43926u);
  Random random{kCrcSeed};
  std::vector<uint8_t> bytes(kCrcBytes);
  // One draw per byte, keeping its top eight bits; the recorded result holds only for this order
  // and shift.
  for (auto& b : bytes) b = static_cast<uint8_t>(random.next() >> 24);
  // The table checks the recorded constant and the next line checks the kernel, so a wrong
  // constant and a wrong kernel fail differently.
  EXPECT_EQ(crc32_by_table(bytes.data(), bytes.size()), kCrcResult);
  EXPECT_EQ(crc_of_random(kCrcSeed), kCrcResult);
}

TEST(CpuBenchKernels, ListSortAgreesWithStdSort) {
  for (uint32_t seed : {kListSeed, 1u, 0xFFFFFFFFu}) {
    Random random{seed};
    std::vector<uint32_t> keys(kListNodes);
    // Keys of 16 bits may repeat, but equal keys add the same total in whichever order they stand.
    for (auto& k : keys) k = random.next() >> 16;
    std::stable_sort(keys.begin(), keys.end());
    uint32_t sum = 0;
    // Weighting by position from 1 makes the sum depend on the order: 3, 5 gives 13, while 5, 3
    // gives 11. It wraps at 32 bits.
    for (size_t i = 0; i < keys.size(); ++i) sum += keys[i] * static_cast<uint32_t>(i + 1);
    EXPECT_EQ(list_sort(seed), sum) << "seed " << seed;
    if (seed == kListSeed) {
      EXPECT_EQ(sum, kListResult);
    }
  }
}

TEST(CpuBenchKernels, MatrixProductAgreesWithAnotherLoopOrder) {
  Random random{kMatrixSeed};
  int64_t a[kMatrixSize][kMatrixSize], b[kMatrixSize][kMatrixSize], c[kMatrixSize][kMatrixSize] = {};
  for (unsigned i = 0; i < kMatrixSize; ++i)
    for (unsigned j = 0; j < kMatrixSize; ++j) {
      // Draws alternate between a and b cell by cell; filling one matrix first would give other
      // operands. Values run from -128 to 127.
      a[i][j] = static_cast<int64_t>(random.next() >> 24) - 128;
      b[i][j] = static_cast<int64_t>(random.next() >> 24) - 128;
    }
  for (unsigned k = 0; k < kMatrixSize; ++k)
    for (unsigned i = 0; i < kMatrixSize; ++i)
      for (unsigned j = 0; j < kMatrixSize; ++j) c[i][j] += a[i][k] * b[k][j];
  uint64_t weighted = 0;
  // Negative terms wrap modulo 2^64, which leaves the low 32 bits as 32-bit wrapping arithmetic
  // would have them.
  for (unsigned i = 0; i < kMatrixSize; ++i)
    for (unsigned j = 0; j < kMatrixSize; ++j) weighted += static_cast<uint64_t>(c[i][j] * (i + j + 1));
  EXPECT_EQ(static_cast<uint32_t>(weighted), kMatrixResult);
  EXPECT_EQ(matrix_product(kMatrixSeed), kMatrixResult);
}

TEST(CpuBenchKernels, ScannerCountsWhatRegularExpressionsFind) {
  const struct {
    std::string text;
    uint32_t words, numbers, sum;
  } cases[] = {
      {"", 0, 0, 0},
      {"abc", 1, 0, 0},
      {"12 ab3c4", 2, 3, 19},
      {"--a1b22c333,", 3, 3, 356},
      {"0007", 0, 1, 7},
  };
  for (const auto& c : cases) {
    const Tokens t = scan(c.text.data(), c.text.size());
    EXPECT_EQ(t.words, c.words) << c.text;
    EXPECT_EQ(t.numbers, c.numbers) << c.text;
    EXPECT_EQ(t.sum, c.sum) << c.text;
  }
  // The round's text, counted by regular expressions.
  static const char kPunctuation[] = " ,.;:-";
  Random random{kTextSeed};
  std::string text(kTextBytes, ' ');
  for (auto& ch : text) {
    const uint32_t r = random.next() >> 16;
    // The low two bits pick the class and the rest the character: r = 9 is class 1, index 2, so
    // 'C'.
    switch (r % 4) {
      case 0: ch = static_cast<char>('a' + (r >> 2) % 26); break;
      case 1: ch = static_cast<char>('A' + (r >> 2) % 26); break;
      case 2: ch = static_cast<char>('0' + (r >> 2) % 10); break;
      default: ch = kPunctuation[(r >> 2) % 6]; break;
    }
  }
  const std::regex word("[A-Za-z]+"), number("[0-9]+");
  const auto words = std::distance(std::sregex_iterator(text.begin(), text.end(), word), std::sregex_iterator());
  uint32_t numbers = 0, sum = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it) {
    ++numbers;
    uint32_t v = 0;
    for (char d : it->str()) v = v * 10 + static_cast<uint32_t>(d - '0');
    sum += v;
  }
  // Words fill the upper half and numbers the lower, then the sum is folded in: 2 words, 3 numbers
  // and sum 19 give 0x00020003 ^ 0x13 = 0x00020010.
  EXPECT_EQ((static_cast<uint32_t>(words) << 16 | numbers) ^ sum, kTextResult);
  EXPECT_EQ(scan_random_text(kTextSeed), kTextResult);
}

}  // namespace
