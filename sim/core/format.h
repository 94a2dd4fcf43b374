// Values and addresses as the data sheet writes them, for the messages of
// faults, gaps and errors: hex(0x1F805810) is "0x1F805810".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace sim {

inline std::string hex(uint32_t v, int digits = 8) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, v);
  return text;
}

}  // namespace sim
