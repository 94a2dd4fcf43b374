// The main module: boot sequence, drive control thread and status line.
// main() is boot() followed by protothread_adc(&pt_adc) for ever; the parts
// are declared here so that host tests can run them one by one.
#pragma once

struct pt;

// Control record of the drive control thread.
extern struct pt pt_adc;
// Text of the status line, zero-terminated.
extern char buffer[60];

// Boot, up to the drive thread: pins digital, tick and interrupts,
// converter sampling AN1 and AN5, drive thread rewound, display up and
// black, motors holding.
void boot(void);

// Every 50 ms: both readings averaged over four, both motors set, both
// averages shown on the status line.
char protothread_adc(struct pt *pt);
