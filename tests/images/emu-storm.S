# CPU probe: exceptions that repeat. The probe waits until `storm_mode`
# is set (the test writes it, or the image is built with STORM_MODE),
# then:
#   1: a break whose handler returns to the break itself, for ever;
#   2: the exception base on erased flash, whose vector faults itself;
#   3: 1500 breaks at one address with a syscall after every 500, the
#      handler going on after each: never 1000 of one kind in a row, so
#      the loop ends and `storm_done` = 1.

        .set    noreorder
        .set    noat

#ifndef STORM_MODE
#define STORM_MODE 0
#endif
        .data
        .balign 4
        .globl  storm_mode, storm_done, storm_breaks
storm_mode:     .word   STORM_MODE

        .bss
        .balign 4
storm_done:     .space  4
storm_breaks:   .space  4

        .section .text.probe_ebase, "ax", @progbits
        .balign 4096
probe_ebase:
        .org    0x180
        beqz    $s1, 1f                 # s1 = 0: back to the break
        nop
        mfc0    $k0, $14                # else past it
        addiu   $k0, $k0, 4
        mtc0    $k0, $14
        ehb
1:      eret

        .text
        .globl  main
        .ent    main
main:
        la      $t0, storm_mode
1:      lw      $t1, 0($t0)
        beqz    $t1, 1b
        nop
        li      $t2, 2
        la      $t3, probe_ebase
        bne     $t1, $t2, 2f
        nop
        li      $t3, 0x9D01F000         # last page of program flash, erased
2:      mfc0    $t4, $12
        li      $t5, 0x00400000         # EBase is written while BEV = 1
        or      $t6, $t4, $t5
        mtc0    $t6, $12
        ehb
        mtc0    $t3, $15, 1
        mtc0    $t4, $12
        ehb
        li      $t2, 3
        beq     $t1, $t2, 3f
        li      $s1, 1
        li      $s1, 0
        .globl  storm_break
storm_break:
        break                           # modes 1 and 2
4:      b       4b
        nop

3:      li      $s2, 1500               # mode 3
        la      $s3, storm_breaks
5:      .globl  storm_loop_break
storm_loop_break:
        break
        lw      $t0, 0($s3)
        addiu   $t0, $t0, 1
        sw      $t0, 0($s3)
        li      $t1, 500
        divu    $zero, $t0, $t1
        mfhi    $t1
        bnez    $t1, 6f
        nop
        syscall
6:      addiu   $s2, $s2, -1
        bnez    $s2, 5b
        nop
        li      $t0, 1
        la      $t1, storm_done
        sw      $t0, 0($t1)
7:      b       7b
        nop
        .end    main
