# CPU probe for the skipping of idle loops. main waits (in an idle loop of
# its own) until `idle_mode` is set from outside, then runs that loop:
#   1  idle: a call that pushes and pops ra, a word stored with the value
#      it already holds; it never ends
#   2  the same, but one RAM word (`idle_count`) is counted up each time
#   3  one register is counted up each time, nothing else changes
#   4  HI is counted up each time, nothing else changes
#   5  run through the kseg1 view of flash: Count is zeroed and polled
#      until it reaches kTicks (Count < kTicks goes on)
#   6  the same in kseg0, the comparison the other way round (goes on
#      while not kTicks < Count)
#   7  the same, but Count's bit 14 is waited for instead
#   8  two bytes are written to SPI1 (the second waits in the transmit
#      buffer), then SPI1STAT is polled until SPITBE and then until SPIBUSY
#      clears: 0.5 ms per byte
#   9  Timer5 is started and TMR5 polled until it reaches kTicks (0.5 ms)
#  10  like 3, but the register is counted up in the branch's delay slot,
#      after the branch has compared it
#  11  a RAM word (`idle_count`) is polled until DMA channel 1 writes it:
#      Timer5's first period end (0.5 ms) starts the channel, which copies
#      one byte (1) into it; the poll reads SPI1STAT too, which the cell
#      leaves as it is, so only the RAM that the DMA writes tells the loop
#      skipper that the loop now ends
# Loops 2-4 and 10 end after kRounds iterations, 5-7 after about kTicks Count
# ticks (1 ms), 8, 9 and 11 after 1, 0.5 and 0.5 ms: RA0 goes high, and the
# probe then sits in loop 1.

#include "probe_registers.h"
#define kRounds   5000
#define kTicks    20000

        .set    noreorder
        .set    noat

        .bss
        .balign 4
        .globl  idle_mode, idle_count, idle_copy
idle_mode:  .space 4
idle_count: .space 4
idle_copy:  .space 4

        .text
        .globl  main
        .ent    main
main:
        li      $t0, 1
        li      $t1, ANSELACLR
        sw      $t0, 0($t1)
        li      $t1, TRISACLR
        sw      $t0, 0($t1)
        la      $s0, idle_mode
        li      $s1, kRounds
        li      $s2, kTicks
        move    $t2, $zero
        move    $t4, $zero
        mthi    $zero
0:      lw      $t0, 0($s0)
        beqz    $t0, 0b
        nop
        li      $t1, 2
        beq     $t0, $t1, 2f
        li      $t1, 3
        beq     $t0, $t1, 3f
        li      $t1, 4
        beq     $t0, $t1, 4f
        li      $t1, 5
        beq     $t0, $t1, 5f
        li      $t1, 6
        beq     $t0, $t1, 8f
        li      $t1, 7
        beq     $t0, $t1, 9f
        li      $t1, 8
        beq     $t0, $t1, 12f
        li      $t1, 9
        beq     $t0, $t1, 14f
        li      $t1, 10
        beq     $t0, $t1, 17f
        li      $t1, 11
        beq     $t0, $t1, 18f
        nop

1:      lw      $t1, 4($s0)
        sw      $t1, 8($s0)
        jal     leaf
        nop
        b       1b
        move    $t1, $zero

2:      lw      $t1, 4($s0)
        addiu   $t1, $t1, 1
        sw      $t1, 4($s0)
        sltu    $t4, $t1, $s1
        move    $t1, $zero
        bnez    $t4, 2b
        nop
        b       done
        nop

3:      addiu   $t2, $t2, 1
        bne     $t2, $s1, 3b
        nop
        b       done
        nop

4:      mfhi    $t1
        addiu   $t1, $t1, 1
        mthi    $t1
        sltu    $t4, $t1, $s1
        move    $t1, $zero
        bnez    $t4, 4b
        nop
        b       done
        nop

5:      la      $t9, 6f
        lui     $t8, 0x2000
        or      $t9, $t9, $t8
        jr      $t9
        nop
6:      mtc0    $zero, $9
7:      mfc0    $t1, $9
        sltu    $t1, $t1, $s2
        bnez    $t1, 7b
        nop
        b       done
        nop

8:      mtc0    $zero, $9
10:     mfc0    $t1, $9
        sltu    $t1, $s2, $t1
        beqz    $t1, 10b
        nop
        b       done
        nop

9:      mtc0    $zero, $9
11:     mfc0    $t1, $9
        andi    $t1, $t1, 0x4000
        beqz    $t1, 11b
        nop

        b       done
        nop

        # SCK = 40 MHz / (2 * 1250): 20000 cycles a byte.
12:     li      $t1, SPI1BRG
        li      $t0, 1249
        sw      $t0, 0($t1)
        li      $t1, SPI1CON
        li      $t0, 0x8120             # ON, CKE, MSTEN: mode 0 master
        sw      $t0, 0($t1)
        li      $t1, SPI1BUF
        li      $t0, 0x5A
        sw      $t0, 0($t1)
        li      $t0, 0xC3
        sw      $t0, 0($t1)
        li      $t1, SPI1STAT
13:     lw      $t0, 0($t1)
        andi    $t0, $t0, 0x8           # SPITBE
        beqz    $t0, 13b
        nop
15:     nop                             # the poll's load is not its first instruction
        nop
        nop
        lw      $t0, 0($t1)
        andi    $t0, $t0, 0x800         # SPIBUSY
        bnez    $t0, 15b
        nop
        b       done
        nop

14:     li      $t1, T5CON
        li      $t0, 0x8000             # ON, 1:1
        sw      $t0, 0($t1)
        li      $t1, TMR5
16:     lw      $t0, 0($t1)
        sltu    $t0, $t0, $s2
        bnez    $t0, 16b
        nop

17:     bne     $t2, $s1, 17b
        addiu   $t2, $t2, 1
        b       done
        nop

18:     li      $t0, 1
        sw      $t0, 8($s0)             # idle_copy: the byte to copy
        li      $t3, 0x1FFFFFFF         # kseg0 to physical
        li      $t1, DMACON
        li      $t0, 0x8000             # ON
        sw      $t0, 0($t1)
        li      $t1, DCH1ECON
        li      $t0, (24 << 8) | 0x10   # CHSIRQ = Timer5, SIRQEN
        sw      $t0, 0($t1)
        addiu   $t0, $s0, 8
        and     $t0, $t0, $t3
        li      $t1, DCH1SSA
        sw      $t0, 0($t1)
        addiu   $t0, $s0, 4
        and     $t0, $t0, $t3
        li      $t1, DCH1DSA
        sw      $t0, 0($t1)
        li      $t0, 1
        li      $t1, DCH1SSIZ
        sw      $t0, 0($t1)
        li      $t1, DCH1DSIZ
        sw      $t0, 0($t1)
        li      $t1, DCH1CSIZ
        sw      $t0, 0($t1)
        li      $t1, DCH1CON
        li      $t0, 0x80               # CHEN
        sw      $t0, 0($t1)
        li      $t1, PR5
        li      $t0, 19999
        sw      $t0, 0($t1)
        li      $t1, T5CON
        li      $t0, 0x8000             # ON, 1:1
        sw      $t0, 0($t1)
        li      $t5, SPI1STAT
        # The RAM load between two reads of a steady SFR, and two nops that
        # give the loop a period that puts Timer5's period end just before
        # the first read: the clock catches up with it there and with the
        # cell (3 cycles on) at the second, after the load has seen the RAM
        # as it was. A skipper blind to the DMA's write would count the
        # loop on to the next period end. Two blocks, so that the loop-head
        # watch finds the loop.
19:     nop
        nop
        lw      $t1, 0($t5)
        lw      $t0, 4($s0)
        nop
        nop
        nop
        lw      $t1, 0($t5)
        b       20f
        nop
20:     beqz    $t0, 19b
        nop
        b       done
        nop

done:   li      $t0, 1
        li      $t1, LATASET
        sw      $t0, 0($t1)
        b       1b
        move    $t4, $zero
        .end    main

        .ent    leaf
leaf:   addiu   $sp, $sp, -8
        sw      $ra, 4($sp)
        lw      $ra, 4($sp)
        jr      $ra
        addiu   $sp, $sp, 8
        .end    leaf
