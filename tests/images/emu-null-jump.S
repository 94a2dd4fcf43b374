# CPU probe: jumps to where nothing answers. A call through a null
# function pointer (jalr to 0), eret with EPC = 0 and eret with
# ErrorEPC = 0 (Status.ERL set) each fetch from address 0, and a jump
# lands in the gap between program flash and boot flash: on the chip
# each is an instruction fetch bus error. The probe's exception base logs
# Cause and EPC into `null_log` and goes on at `probe_resume`; then
# `null_done` = 1.

        .set    noreorder
        .set    noat

#include "probe_exceptions.h"

        .bss
        .balign 4
        .globl  null_log, probe_resume, null_done
null_log:       .space  8 * 8
probe_resume:    .space  4
null_done:      .space  4

        logging_exception_base

        .text
        .globl  main
        .ent    main
main:
        set_exception_base probe_ebase
        la      $s0, null_log

        resume_at 1f
        li      $t9, 0
        jalr    $t9                     # a null function pointer
        nop
1:
        resume_at 1f
        mtc0    $zero, $14
        ehb
        eret                            # to EPC = 0
1:
        resume_at 1f
        mtc0    $zero, $30
        mfc0    $t0, $12
        ori     $t0, $t0, 0x0004        # ERL: eret goes to ErrorEPC
        mtc0    $t0, $12
        ehb
        eret                            # to ErrorEPC = 0
1:
        resume_at 1f
        li      $t0, 0x9E000000         # between program flash and boot flash
        jr      $t0
        nop
1:
        li      $t0, 1
        la      $t1, null_done
        sw      $t0, 0($t1)
2:      b       2b
        nop
        .end    main
