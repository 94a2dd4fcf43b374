# CPU probe for speed measurements: a loop of register arithmetic with no
# memory access or, when RA0 is held high at boot, a loop that also stores
# to and loads from RAM.

#include "probe_registers.h"

        .set    noreorder
        .set    noat

        .bss
        .balign 4
spin_scratch: .space 16

        .text
        .globl  main
        .ent    main
main:
        li      $t0, 1
        li      $t1, ANSELACLR
        sw      $t0, 0($t1)
        li      $t1, PORTA
        lw      $t9, 0($t1)
        andi    $t9, $t9, 1
        la      $s0, spin_scratch
        bnez    $t9, 2f
        nop
1:      addiu   $t0, $t0, 1
        xor     $t1, $t1, $t0
        sll     $t2, $t1, 3
        addu    $t3, $t3, $t2
        srl     $t4, $t3, 2
        or      $t5, $t5, $t4
        and     $t6, $t5, $t0
        b       1b
        subu    $t7, $t6, $t1
2:      addiu   $t0, $t0, 1
        sw      $t0, 0($s0)
        lw      $t1, 4($s0)
        addu    $t1, $t1, $t0
        sw      $t1, 4($s0)
        xor     $t2, $t2, $t1
        sll     $t3, $t2, 2
        b       2b
        addu    $t4, $t4, $t3
        .end    main
