// A run's whole record reduced to one number, so that a change of the
// simulator's structure can be checked to change nothing a run shows:
// every pin change, SPI frame, UART byte, fault, gap, note and reset, the
// instruction count, the panel's pixels and the bytes the terminal got.
// The text hashed is fixed (see record_digest.cpp), so the numbers kept in
// the tests stay valid however the record is stored.
#pragma once

#include <cstdint>
#include <string>

namespace e2e {

// FNV-1a, 64 bits: stable across compilers and machines.
class Fnv64 {
 public:
  void add(const std::string& text) {
    for (unsigned char c : text) {
      hash_ ^= c;
      hash_ *= 0x100000001B3ull;
    }
  }
  uint64_t value() const { return hash_; }

 private:
  uint64_t hash_ = 0xCBF29CE484222325ull;
};

}  // namespace e2e
