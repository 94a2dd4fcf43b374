// Values and addresses as the data sheet writes them, for the messages of
// faults, gaps, notes and errors: hex(0x1F805810) is "0x1F805810",
// hex(0x2C, 2) is "0x2C", hex(0x2C, 2, false) is "2C".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace sim {

inline std::string hex(uint32_t v, int digits = 8, bool prefix = true) {
  char text[16];
  std::snprintf(text, sizeof text, prefix ? "0x%0*X" : "%0*X", digits, v);
  return text;
}

}  // namespace sim
