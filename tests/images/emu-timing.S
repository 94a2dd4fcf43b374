# CPU probe: CP0 Count against instruction time, CP0 reads and writes in
# branch delay slots, and SFR accesses at their exact cycle. Results go to
# `timing_results` (one word each, see the end-to-end test), then RA0 is
# pulsed high for exactly 100 instructions and the probe spins.

#include "probe_registers.h"

        .set    noreorder
        .set    noat

        .bss
        .balign 4
        .globl  timing_results
timing_results:
        .space  4 * 8

        .text
        .globl  main
        .ent    main
main:
        la      $s0, timing_results

        # [0] Count over 100 instructions: two mfc0 100 cycles apart.
        mfc0    $t0, $9
        .rept   99
        nop
        .endr
        mfc0    $t1, $9
        subu    $t1, $t1, $t0
        sw      $t1, 0($s0)

        # [1] mfc0 in the delay slot of a taken branch, 2 cycles after
        # the one before it.
        mfc0    $t0, $9
        b       1f
        mfc0    $t1, $9
1:      subu    $t1, $t1, $t0
        sw      $t1, 4($s0)

        # [2] mfc0 in the delay slot of a branch-likely that is not taken:
        # annulled, the register keeps its value.
        li      $t2, 0x1234
        li      $t3, 1
        beql    $zero, $t3, 2f
        mfc0    $t2, $9
2:      sw      $t2, 8($s0)

        # [3] mfc0 in the delay slot of `jr ra`, 4 cycles after the one
        # before the call.
        mfc0    $t0, $9
        jal     count_in_return_slot
        nop
        subu    $v0, $v0, $t0
        sw      $v0, 12($s0)

        # [4] mtc0 Count in a delay slot, read back 20 instructions later:
        # the written value plus 10, across the 32-bit wrap.
        li      $t0, 0xFFFFFFFB
        b       3f
        mtc0    $t0, $9
3:      .rept   19
        nop
        .endr
        mfc0    $t1, $9
        sw      $t1, 16($s0)

        # [5] EBase, IntCtl and SRSCtl as the start-up code left them.
        mfc0    $t0, $15, 1
        sw      $t0, 20($s0)
        mfc0    $t0, $12, 1
        sw      $t0, 24($s0)
        mfc0    $t0, $12, 2
        sw      $t0, 28($s0)

        # RA0: digital output, high for exactly 100 instructions.
        li      $t0, 1
        li      $t1, ANSELACLR
        sw      $t0, 0($t1)
        li      $t1, TRISACLR
        sw      $t0, 0($t1)
        li      $t1, LATASET
        li      $t2, LATACLR
        sw      $t0, 0($t1)
        .rept   99
        nop
        .endr
        sw      $t0, 0($t2)
4:      b       4b
        nop
        .end    main

        .ent    count_in_return_slot
count_in_return_slot:
        jr      $ra
        mfc0    $v0, $9
        .end    count_in_return_slot
