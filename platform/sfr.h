// Register names as the data sheet spells them: `LATBSET = 0x0004;`,
// `while (!(SPI1STAT & 0x0008)) {}`. Each name is an empty constant object
// whose type carries the address; reading or assigning it performs exactly
// one 32-bit access through the back end's sfr_load/sfr_store (volatile MMIO
// on the chip, a call into the simulated bus on the host).
#pragma once

#include <stdint.h>

#include "sfr_access.h"  // back end: platform/target or platform/host

namespace sfr {

// Physical address of a kseg0/kseg1 address, as the bus and the DMA see it.
constexpr uint32_t physical(uint32_t address) { return address & 0x1FFFFFFFu; }

template <uint32_t Address>
struct Register {
  static constexpr uint32_t address = Address;
  operator uint32_t() const { return sfr_load(Address); }
  void operator=(uint32_t value) const { sfr_store(Address, value); }
};

// One bit of a register, for the data sheet's `TRISBbits.TRISB0 = 0`: a
// read-modify-write of the whole register, as the chip's compiler does it.
template <uint32_t Address, unsigned Position>
struct Bit {
  operator uint32_t() const { return (sfr_load(Address) >> Position) & 1u; }
  void operator=(uint32_t value) const {
    uint32_t word = sfr_load(Address);
    word = (value & 1u) ? (word | (1u << Position)) : (word & ~(1u << Position));
    sfr_store(Address, word);
  }
};

// Addresses as plain constants, for code that needs numbers (chip models,
// DMA set-up): sfr::address::LATB and so on.
namespace address {
#define SFR_PLAIN(name, addr) inline constexpr uint32_t name = addr;
#define SFR_ALIASED(name, addr)                   \
  inline constexpr uint32_t name = addr;          \
  inline constexpr uint32_t name##CLR = addr + 4; \
  inline constexpr uint32_t name##SET = addr + 8; \
  inline constexpr uint32_t name##INV = addr + 12;
#include "sfr_list.h"
#undef SFR_PLAIN
#undef SFR_ALIASED
}  // namespace address

}  // namespace sfr

#define SFR_PLAIN(name, addr) inline constexpr sfr::Register<addr> name{};
#define SFR_ALIASED(name, addr)                                \
  inline constexpr sfr::Register<addr> name{};                 \
  inline constexpr sfr::Register<addr + 4> name##CLR{};        \
  inline constexpr sfr::Register<addr + 8> name##SET{};        \
  inline constexpr sfr::Register<addr + 12> name##INV{};
#include "sfr_list.h"
#undef SFR_PLAIN
#undef SFR_ALIASED

// Bit views that the firmware uses by name.
struct TrisbBits {
  sfr::Bit<sfr::address::TRISB, 0> TRISB0;
  sfr::Bit<sfr::address::TRISB, 1> TRISB1;
  sfr::Bit<sfr::address::TRISB, 2> TRISB2;
};
inline constexpr TrisbBits TRISBbits{};
