// Assembler macros the CPU probes share: moving the exception base to the
// probe's own, and a general-exception vector that logs each exception and
// goes on where the probe said.
#pragma once

// EBase := \base. EBase is written only while Status.BEV = 1, so BEV is
// set around the write and Status put back. Uses $t0-$t3.
.macro set_exception_base base
        mfc0    $t0, $12
        li      $t1, 0x00400000
        or      $t2, $t0, $t1
        mtc0    $t2, $12
        ehb
        la      $t3, \base
        mtc0    $t3, $15, 1
        mtc0    $t0, $12
        ehb
.endm

// An exception base, `probe_ebase`, whose general-exception vector writes
// Cause and EPC at $s0 (8 bytes an exception, $s0 moved on) and returns to
// the address in the word `probe_resume` (the probe's own, in its .bss),
// which `resume_at` sets before each case.
.macro logging_exception_base
        .section .text.probe_ebase, "ax", @progbits
        .balign 4096
probe_ebase:
        .org    0x180
        mfc0    $k0, $13
        sw      $k0, 0($s0)
        mfc0    $k0, $14
        sw      $k0, 4($s0)
        addiu   $s0, $s0, 8
        la      $k0, probe_resume
        lw      $k0, 0($k0)
        mtc0    $k0, $14
        ehb
        eret
.endm

// The next exception returns to \label. Uses $t8, $t9.
.macro resume_at label
        la      $t9, \label
        la      $t8, probe_resume
        sw      $t9, 0($t8)
.endm
