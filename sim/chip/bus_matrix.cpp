#include "chip/bus_matrix.h"

namespace sim {

BusMatrix::BusMatrix() {
  define("BMXCON", 0x00, 0x001F0041, 0x041F0047);
  define("BMXDKPBA", 0x10, 0, 0xFFFF);
  define("BMXDUDBA", 0x20, 0, 0xFFFF);
  define("BMXDUPBA", 0x30, 0, 0xFFFF);
  define("BMXDRMSZ", 0x40, 0x00008000, 0, false);
  define("BMXPFMSZ", 0x60, 0x00020000, 0, false);
  define("BMXBOOTSZ", 0x70, 0x00000C00, 0, false);
}

unsigned BusMatrix::ram_wait_states() const { return (reg_at(0x00)->value >> 6) & 1; }

}  // namespace sim
