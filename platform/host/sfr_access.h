// Host back end of the register layer: every access is a call into the
// simulated board's bus, exactly the calls that the emulator's MMIO window
// makes for the real image.
#pragma once

#include <stdint.h>

uint32_t sfr_load(uint32_t address);
void sfr_store(uint32_t address, uint32_t value);
