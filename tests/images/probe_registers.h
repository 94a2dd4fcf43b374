// Register names for the assembler probes, taken from the one register
// table so that no probe types an address of its own: each name (and the
// CLR/SET/INV aliases of an aliased register) becomes an absolute symbol.
#pragma once

#define SFR_PLAIN(name, addr) .equ name, addr ;
#define SFR_ALIASED(name, addr) \
  .equ name, addr ;             \
  .equ name##CLR, addr + 4 ;    \
  .equ name##SET, addr + 8 ;    \
  .equ name##INV, addr + 12 ;
#include "sfr_list.h"
#undef SFR_PLAIN
#undef SFR_ALIASED
