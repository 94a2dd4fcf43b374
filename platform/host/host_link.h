// The seam between firmware compiled for the host and the simulated board.
// A test (or any host program) attaches a Target; from then on every
// register access and CP0 access of the firmware is a call into it.
#pragma once

#include <stdint.h>

namespace host_link {

class Target {
 public:
  virtual ~Target() = default;
  // Physical address, 32-bit access.
  virtual uint32_t load(uint32_t physical) = 0;
  virtual void store(uint32_t physical, uint32_t value) = 0;
  virtual uint32_t cp0_read(unsigned reg, unsigned sel) = 0;
  virtual void cp0_write(unsigned reg, unsigned sel, uint32_t value) = 0;
};

// Attaches the target that receives the firmware's accesses (nullptr
// detaches). An access with no target attached aborts the program.
void attach(Target* target);
Target* attached();

}  // namespace host_link
