// Target back end of the register layer: one volatile load or store at the
// register's kseg1 address.
#pragma once

#include <stdint.h>

inline uint32_t sfr_load(uint32_t address) {
  return *reinterpret_cast<volatile uint32_t*>(address);
}

inline void sfr_store(uint32_t address, uint32_t value) {
  *reinterpret_cast<volatile uint32_t*>(address) = value;
}
