#include "host_link.h"

#include <cstdio>
#include <cstdlib>

#include "cpu_access.h"
#include "sfr_access.h"

namespace host_link {
namespace {
Target* current = nullptr;

Target& target() {
  if (current == nullptr) {
    std::fprintf(stderr, "host_link: firmware accessed the chip with no simulated board attached\n");
    std::abort();
  }
  return *current;
}
}  // namespace

void attach(Target* t) { current = t; }
Target* attached() { return current; }

}  // namespace host_link

uint32_t sfr_load(uint32_t address) { return host_link::target().load(address & 0x1FFFFFFFu); }
void sfr_store(uint32_t address, uint32_t value) { host_link::target().store(address & 0x1FFFFFFFu, value); }

uint32_t cp0_read_status() { return host_link::target().cp0_read(12, 0); }
void cp0_write_status(uint32_t v) { host_link::target().cp0_write(12, 0, v); }
uint32_t cp0_read_count() { return host_link::target().cp0_read(9, 0); }
void cp0_write_count(uint32_t v) { host_link::target().cp0_write(9, 0, v); }
