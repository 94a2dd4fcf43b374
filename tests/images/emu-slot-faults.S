# CPU probe: exceptions taken where the CPU has a branch pending or runs
# MIPS16e code, each of which must reach the handler once, in MIPS32
# mode: a bus error of an SFR page's unclaimed tail in the delay slot of
# a jr (taken at the next block), a break in the delay slot of a jr, a
# bus error in the delay slot of a jalx, a MIPS16e break after a jr to an
# odd address, and a reserved MIPS16e instruction after a jalx. The
# probe's exception base logs Cause and EPC into `slot_log` and goes on
# at `probe_resume`; then `slot_done` = 1.

        .set    noreorder
        .set    noat

#include "probe_exceptions.h"

        .bss
        .balign 4
        .globl  slot_log, probe_resume, slot_done
slot_log:       .space  8 * 8
probe_resume:    .space  4
slot_done:      .space  4

        logging_exception_base

        .text
        .globl  main
        .ent    main
main:
        set_exception_base probe_ebase
        la      $s0, slot_log

        resume_at 1f
        li      $t0, 0xBF80A800         # in an SFR page, past its sector
        la      $t1, 1f
        .globl  slot_sfr_jr
slot_sfr_jr:
        jr      $t1
        lw      $t2, 0($t0)
1:
        resume_at 1f
        la      $t1, 1f
        .globl  slot_break_jr
slot_break_jr:
        jr      $t1
        break
1:
        resume_at 1f
        li      $t0, 0xBF900000         # SFR window, outside every sector
        .globl  slot_jalx
slot_jalx:
        jalx    m16_never               # the slot faults: the jump is not taken
        lw      $t2, 0($t0)
1:
        resume_at 1f
        la      $t1, m16_break
        ori     $t1, $t1, 1
        jr      $t1
        nop
1:
        resume_at 1f
        jalx    m16_reserved
        nop
1:
        li      $t0, 1
        la      $t1, slot_done
        sw      $t0, 0($t1)
2:      b       2b
        nop
        .end    main

        .set    mips16
        .balign 4
        .globl  m16_break
m16_break:
        break
        nop
        .balign 4
        .globl  m16_reserved
m16_reserved:
        .insn
        .short  0xF800                  # major opcode 11111: reserved
        nop
        .balign 4
        .globl  m16_never
m16_never:
        jr      $ra
        nop
