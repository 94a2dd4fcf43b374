// The CPU-bound benchmark's kernels: a linked list sorted by merging, a
// matrix product, a CRC-32 and a state machine that scans text. Each works
// on data made from a seed by a pseudo-random sequence and gives one
// 32-bit result, the same on the chip and on the host for the same seed.
// Plain C++ with no library: the image and the host tests both build it.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace cpu_bench {

// A repeatable stream of words (a 32-bit linear congruential generator).
struct Random {
  uint32_t state;
  uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state;
  }
};

// 200 nodes with keys from the seed, sorted by key by bottom-up merging of
// the list itself. The result: the sum of key x position (from 1) in the
// sorted order, or 0 if it came out unsorted.
inline constexpr unsigned kListNodes = 200;
uint32_t list_sort(uint32_t seed);

// Two 12 x 12 matrices of small signed numbers from the seed, multiplied;
// the result is the sum of each element of the product x (row + column + 1).
inline constexpr unsigned kMatrixSize = 12;
uint32_t matrix_product(uint32_t seed);

// CRC-32 (the reflected polynomial 0xEDB88320, bit by bit, initial value
// and final xor all ones).
uint32_t crc32(const uint8_t* data, size_t n);
// The CRC of 1024 bytes from the seed.
inline constexpr unsigned kCrcBytes = 1024;
uint32_t crc_of_random(uint32_t seed);

// What the scanner counts in a text: words (runs of letters), numbers
// (runs of digits) and the sum of the numbers; any other character ends a
// word or a number.
struct Tokens {
  uint32_t words = 0;
  uint32_t numbers = 0;
  uint32_t sum = 0;
};
Tokens scan(const char* text, size_t n);
// 1024 characters of words, numbers, spaces and punctuation from the
// seed, scanned; the result is words x 65536 + numbers, xor the sum.
inline constexpr unsigned kTextBytes = 1024;
uint32_t scan_random_text(uint32_t seed);

// The seeds of every round, and the results they give (checked by the
// host tests against independent computations).
inline constexpr uint32_t kListSeed = 0x1234, kMatrixSeed = 0x5678, kCrcSeed = 0x9ABC, kTextSeed = 0xDEF0;
inline constexpr uint32_t kListResult = 0x34893092, kMatrixResult = 0x002C1839, kCrcResult = 0xBDDC7974,
                          kTextResult = 0x01093900;

}  // namespace cpu_bench
