# CPU probe: the MIPS32r2 instruction classes that GCC's -march=m4k code
# and the start-up runtime use, each leaving its result in one word of
# `isa_results` (in the order of the table in emu_isa_test.cpp), then
# `isa_done` = 1. The division by zero traps (teq after div, as GCC emits
# it): the probe's exception base logs Cause and EPC and resumes after the
# trap.

        .set    noreorder
        .set    noat

#include "probe_exceptions.h"

        .bss
        .balign 4
        .globl  isa_results, isa_done, isa_trap_cause, isa_trap_epc
isa_results:    .space  4 * 24
isa_done:       .space  4
isa_trap_cause: .space  4
isa_trap_epc:   .space  4

        .section .text.probe_ebase, "ax", @progbits
        .balign 4096
probe_ebase:
        .org    0x180
        mfc0    $k0, $13
        la      $k1, isa_trap_cause
        sw      $k0, 0($k1)
        mfc0    $k0, $14
        la      $k1, isa_trap_epc
        sw      $k0, 0($k1)
        addiu   $k0, $k0, 4
        mtc0    $k0, $14
        ehb
        eret

.macro result n, reg
        sw      \reg, (4 * \n)($s0)
.endm

        .text
        .globl  main
        .ent    main
main:
        set_exception_base probe_ebase
        la      $s0, isa_results

        # Bit fields and byte order.
        li      $t0, 0x12345678
        ext     $t1, $t0, 8, 12
        result  0, $t1
        li      $t1, -1
        li      $t2, 5
        ins     $t1, $t2, 4, 4
        result  1, $t1
        li      $t0, 0x11223344
        wsbh    $t1, $t0
        result  2, $t1
        li      $t0, 0x80
        seb     $t1, $t0
        result  3, $t1
        li      $t0, 0x8000
        seh     $t1, $t0
        result  4, $t1
        li      $t0, 0x12345678
        rotr    $t1, $t0, 8
        result  5, $t1
        li      $t2, 4
        rotrv   $t1, $t0, $t2
        result  6, $t1
        li      $t0, 0x00010000
        clz     $t1, $t0
        result  7, $t1
        li      $t0, 0xFF000000
        clo     $t1, $t0
        result  8, $t1

        # Multiply, conditional moves.
        li      $t0, 1234
        li      $t1, -5
        mul     $t2, $t0, $t1
        result  9, $t2
        mult    $t0, $t1
        li      $t2, 100
        li      $t3, 3
        madd    $t2, $t3                # HI:LO += 300
        mflo    $t4
        result  10, $t4
        mfhi    $t4
        result  11, $t4
        li      $t2, 7
        li      $t3, 9
        movn    $t2, $t3, $t0           # t0 != 0: moved
        movz    $t3, $zero, $t0         # t0 != 0: not moved
        addu    $t2, $t2, $t3
        result  12, $t2

        # Branch-likely: the delay slot runs only when the branch is taken.
        li      $t0, 0
        beql    $zero, $zero, 1f
        addiu   $t0, $t0, 1             # runs
        addiu   $t0, $t0, 100           # skipped by the branch
1:      bnel    $zero, $zero, 2f
        addiu   $t0, $t0, 10            # annulled
2:      result  13, $t0

        # di / ei give the Status they found; mfc0 and mtc0 in delay slots.
        di      $t0
        ei      $t1
        di      $t2
        andi    $t0, $t0, 1
        andi    $t1, $t1, 1
        andi    $t2, $t2, 1
        sll     $t1, $t1, 1
        sll     $t2, $t2, 2
        or      $t0, $t0, $t1
        or      $t0, $t0, $t2
        result  14, $t0                 # IE before di, ei, di: 0, 0, 1
        li      $t0, 0x9D000123
        b       3f
        mtc0    $t0, $14                # EPC written in a delay slot
3:      mfc0    $t1, $14                # read back out of a slot
        result  15, $t1
        li      $t0, 0x9D000456
        mtc0    $t0, $14
        b       4f
        mfc0    $t1, $14                # read in a delay slot
4:      result  16, $t1

        # Division by zero: div leaves HI/LO alone on this core's models;
        # the teq GCC puts after it traps.
        li      $t0, 42
        li      $t1, 0
        div     $zero, $t0, $t1
        .globl  isa_div_trap
isa_div_trap:
        teq     $t1, $zero, 7
        li      $t1, 5
        div     $zero, $t0, $t1
        teq     $t1, $zero, 7           # not taken
        mflo    $t2
        result  17, $t2
        mfhi    $t2
        result  18, $t2

        li      $t0, 1
        la      $t1, isa_done
        sw      $t0, 0($t1)
5:      b       5b
        nop
        .end    main
