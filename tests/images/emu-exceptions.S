# CPU probe: exceptions through the general exception vector. The probe
# moves EBase to its own page of program flash, whose handler logs Cause
# and EPC into `exc_log` and resumes at `probe_resume`; then it raises one
# exception after the other (each case's instruction carries a global
# label) and sets `exc_done`. Last comes a break with Status.BEV = 1,
# which ends in a software reset.

        .set    noreorder
        .set    noat

#include "probe_exceptions.h"

        .bss
        .balign 4
        .globl  exc_log, probe_resume, exc_done
exc_log:      .space  8 * 16
probe_resume: .space  4
exc_done:     .space  4

        logging_exception_base

        .text
        .globl  main
        .ent    main
main:
        set_exception_base probe_ebase
        la      $s0, exc_log

        resume_at 1f
        .globl  exc_break
exc_break:
        break
1:
        resume_at 1f
        .globl  exc_syscall
exc_syscall:
        syscall
1:
        resume_at 1f
        li      $t0, 5
        teq     $t0, $zero, 7           # not taken
        .globl  exc_trap
exc_trap:
        teq     $t0, $t0, 7
1:
        resume_at 1f
        .globl  exc_slot_branch
exc_slot_branch:
        b       1f
        break                           # in the delay slot
1:
        resume_at 1f
        li      $t0, 0xBF900000         # SFR window, outside every sector
        nop
        .globl  exc_bus_read
exc_bus_read:
        lw      $t1, 0($t0)
1:
        resume_at 1f
        li      $t0, 0xA0010000         # beyond the 32 KB of RAM
        .globl  exc_bus_write
exc_bus_write:
        sw      $t1, 0($t0)
1:
        resume_at 1f
        b       5f
        nop
4:      b       1f
        nop
5:      li      $t0, 0xBF80A800         # in an SFR page, past its sector
        .globl  exc_sfr_tail
exc_sfr_tail:
        lw      $t1, 0($t0)
        b       4b                      # the bus error is taken at the next block,
        nop                             # which lies before this one
1:
        resume_at 1f
        li      $t0, 0x80000102
        .globl  exc_unaligned
exc_unaligned:
        lw      $t1, 0($t0)
1:
        resume_at 1f
        li      $t0, 0x9D100000         # past the end of program flash
        .globl  exc_fetch
exc_fetch:
        jr      $t0
        nop
1:
        resume_at 1f
        la      $t0, exc_log            # RAM holds no program
        .globl  exc_ram_fetch
exc_ram_fetch:
        jr      $t0
        nop
1:
        resume_at 1f
        b       2f                      # the reserved instruction starts a block
        nop
2:
        .globl  exc_reserved
exc_reserved:
        .word   0xFC000000
1:
        li      $t0, 1
        la      $t1, exc_done
        sw      $t0, 0($t1)
        # Last, with Status.BEV = 1: the boot-flash vector 0xBFC00380,
        # whose handler in the start-up runtime resets the chip.
        mfc0    $t0, $12
        li      $t1, 0x00400000
        or      $t0, $t0, $t1
        mtc0    $t0, $12
        ehb
        .globl  exc_bev_break
exc_bev_break:
        break
3:      b       3b
        nop
        .end    main
