# CPU probe: jumps to where nothing answers. A call through a null
# function pointer (jalr to 0), eret with EPC = 0 and eret with
# ErrorEPC = 0 (Status.ERL set) each fetch from address 0, and a jump
# lands in the gap between program flash and boot flash: on the chip
# each is an instruction fetch bus error. The probe's exception base logs
# Cause and EPC into `null_log` and goes on at `null_resume`; then
# `null_done` = 1.

        .set    noreorder
        .set    noat

        .bss
        .balign 4
        .globl  null_log, null_resume, null_done
null_log:       .space  8 * 8
null_resume:    .space  4
null_done:      .space  4

        .section .text.probe_ebase, "ax", @progbits
        .balign 4096
probe_ebase:
        .org    0x180
        mfc0    $k0, $13
        sw      $k0, 0($s0)
        mfc0    $k0, $14
        sw      $k0, 4($s0)
        addiu   $s0, $s0, 8
        la      $k0, null_resume
        lw      $k0, 0($k0)
        mtc0    $k0, $14
        ehb
        eret

.macro resume_at label
        la      $t9, \label
        la      $t8, null_resume
        sw      $t9, 0($t8)
.endm

        .text
        .globl  main
        .ent    main
main:
        mfc0    $t0, $12
        li      $t1, 0x00400000         # EBase is written while BEV = 1
        or      $t2, $t0, $t1
        mtc0    $t2, $12
        ehb
        la      $t3, probe_ebase
        mtc0    $t3, $15, 1
        mtc0    $t0, $12
        ehb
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
