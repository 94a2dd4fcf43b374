# CPU probe: software reset. Each boot drives RA0 high, waits about 2000
# instructions and resets the chip through the start-up runtime's default
# handler (unlock, SWRST, read RSWRST).

#include "probe_registers.h"

        .set    noreorder
        .set    noat

        .text
        .globl  main
        .ent    main
main:
        li      $t0, 1
        li      $t1, ANSELACLR
        sw      $t0, 0($t1)
        li      $t1, LATASET
        sw      $t0, 0($t1)
        li      $t1, TRISACLR
        sw      $t0, 0($t1)
        li      $t2, 1000
1:      addiu   $t2, $t2, -1
        bnez    $t2, 1b
        nop
        j       _default_handler
        nop
        .end    main
