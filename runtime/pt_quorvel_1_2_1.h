// Cooperative thread runtime and the millisecond tick.
//
// A thread is a plain function `R name(struct pt *pt)` whose body starts with
// PT_ENTER(pt). Whenever it has to wait it returns PT_PAUSED; the next call
// with the same record jumps straight back to the pause site through the
// label address kept in pt->lc. There is no scheduler and no stack per
// thread: anything a body needs across a pause lives in static storage.
//
// All timing comes from time_tick_millsec, which Timer5Handler increments
// once per Timer5 period (40001 bus cycles, 1.000025 ms at 40 MHz).
//
// This header is a module of its own: it defines its functions and data, so
// exactly one translation unit of a program includes it (the main module).
#pragma once

#include <stddef.h>

#include "platform/p32mx250.h"

// Control record, result codes, PT_REWIND and the tick's declaration.
#include "runtime/pt_record.h"

// ---------------------------------------------------------------------------
// Resume points: labels as values. Each pause site gets its own label,
// LC_LABEL followed by the site's line number.

#define LC_CONCAT2(a, b) a##b
#define LC_CONCAT(a, b) LC_CONCAT2(a, b)

// Storing a label's address in the caller's record is the whole point of a
// resumable body; GCC takes it for a dangling pointer to a local.
#define LC_SET(lc)                                                     \
  LC_CONCAT(LC_LABEL, __LINE__) :                                      \
  _Pragma("GCC diagnostic push")                                       \
  _Pragma("GCC diagnostic ignored \"-Wdangling-pointer\"")             \
  (lc) = &&LC_CONCAT(LC_LABEL, __LINE__);                              \
  _Pragma("GCC diagnostic pop")

#define LC_RESUME(lc)      \
  do {                     \
    if ((lc) != NULL) {    \
      goto *(lc);          \
    }                      \
  } while (0)

// ---------------------------------------------------------------------------
// Body steps.

// First statement of every body. PT_YIELD_FLAG tells a pause site whether
// control came straight down to it (0) or through the resume jump (1).
#define PT_ENTER(pt)          \
  char PT_YIELD_FLAG = 1;     \
  (void)PT_YIELD_FLAG;        \
  LC_RESUME((pt)->lc)

// Pause at least once, then continue on the first call where condition
// holds. On first arrival the condition is not evaluated.
#define PT_PAUSE_UNTIL(pt, condition)             \
  do {                                            \
    PT_YIELD_FLAG = 0;                            \
    LC_SET((pt)->lc)                              \
    if (PT_YIELD_FLAG == 0 || !(condition)) {     \
      return PT_PAUSED;                           \
    }                                             \
  } while (0)

// Pause for ms ticks of time_tick_millsec: between ms - 1 and ms tick
// periods, since the counter may be anywhere in its period when the deadline
// is set. The deadline is set once, on arrival (above the resume label), and
// is compared by signed difference so that a deadline past the counter's wrap
// from 2^32 - 1 to 0 is still ms ticks ahead and not already behind.
#define PT_PAUSE_MSEC(pt, ms)                                                          \
  do {                                                                                 \
    static unsigned int time_thread;                                                   \
    time_thread = time_tick_millsec + (unsigned int)(ms);                              \
    PT_PAUSE_UNTIL(pt, (int)(time_tick_millsec - time_thread) >= 0);                   \
  } while (0)

// Leave the thread and rewind it.
#define PT_FINISH(pt)   \
  do {                  \
    PT_REWIND(pt);      \
    return PT_FINISHED; \
  } while (0)

// ---------------------------------------------------------------------------
// Millisecond tick.

// Timer5 periods since PT_setup. Written only by Timer5Handler (and zeroed
// by PT_setup before interrupts are on); threads only read it. An aligned
// 32-bit load is one bus access, so a reader always sees a whole value.
volatile unsigned int time_tick_millsec;

// Timer5 interrupt, vector 20 at priority 2: clears T5IF, then counts.
extern "C" TRUNDOR_INTERRUPT_HANDLER void Timer5Handler(void) {
  IFS0CLR = 0x01000000;
  time_tick_millsec = time_tick_millsec + 1;
}

// Bus matrix, pins digital, Timer5 with its interrupt at priority 2 and the
// counter zeroed. Called once, with interrupts off.
void PT_setup(void) {
  // 40 MHz system clock, flags 5: on this chip that clears the data-RAM
  // wait state and leaves the clocks as the configuration words set them.
  SYSTEMConfig(40000000, 5);

  ANSELA = 0;
  ANSELB = 0;

  // Timer5: stopped and cleared, period PR5 + 1 = 40001 bus cycles, then on
  // with prescaler 1:1 on the peripheral bus clock.
  T5CON = 0;
  TMR5 = 0;
  PR5 = 40000;
  T5CONSET = 0x8000;

  // Timer5 interrupt: flag cleared, priority 2, subpriority 0, enabled.
  IFS0CLR = 0x01000000;
  IPC5CLR = 0x1C;
  IPC5SET = 0x08;
  IPC5CLR = 0x03;
  IPC5SET = 0x00;
  IEC0CLR = 0x01000000;
  IEC0SET = 0x01000000;

  IFS0CLR = 0x01000000;

  time_tick_millsec = 0;
}

// ---------------------------------------------------------------------------
// Serial console threads
//
// Line input and message output on UART2. Nothing here configures the UART
// or the DMA channel: whoever runs these threads sets up UART2 (and, for
// PT_DMA_PutSerialBuffer, DMA channel 1) first. Every wait is a pause, so
// other threads keep running while a line is typed or a message goes out.

// The line being read; once PT_GetSerialBuffer finishes, the finished line.
// A line ended by a carriage return is zero-terminated (at most 63
// characters); a line that filled all 64 bytes has no terminator.
char PT_term_buffer[64];
// Characters in the line so far, which is also the next free slot.
int num_char;

// Reads one line from UART2, echoing every byte before looking at it. A
// carriage return ends the line and is answered with a line feed; delete
// (0x7F) takes back the last character and is echoed as delete, space,
// delete, which blanks that character on the terminal. Every other byte,
// backspace and line feed included, is an ordinary character.
int PT_GetSerialBuffer(struct pt *pt) {
  static char character;
  PT_ENTER(pt);
  num_char = 0;
  while (num_char < 64) {
    PT_PAUSE_UNTIL(pt, UARTReceivedDataIsAvailable(UART2));
    character = UARTGetDataByte(UART2);
    PT_PAUSE_UNTIL(pt, UARTTransmitterIsReady(UART2));
    UARTSendDataByte(UART2, character);
    if (character == '\r') {
      PT_term_buffer[num_char] = 0;
      PT_PAUSE_UNTIL(pt, UARTTransmitterIsReady(UART2));
      UARTSendDataByte(UART2, '\n');
      break;
    } else if (character == 0x7F) {
      PT_PAUSE_UNTIL(pt, UARTTransmitterIsReady(UART2));
      UARTSendDataByte(UART2, ' ');
      PT_PAUSE_UNTIL(pt, UARTTransmitterIsReady(UART2));
      UARTSendDataByte(UART2, 0x7F);
      // The slot given up keeps its old byte until it is overwritten; the
      // terminator is written at num_char, so it never shows in the line.
      num_char--;
      if (num_char < 0) {
        num_char = 0;
      }
    } else {
      PT_term_buffer[num_char] = character;
      num_char++;
    }
  }
  PT_FINISH(pt);
}

// The message to send, zero-terminated; shared by both output threads.
char PT_send_buffer[64];
// Index of the next byte PutSerialBuffer sends; after a run, the length.
int num_send_chars;

// Sends PT_send_buffer byte by byte, pausing while the transmit FIFO is
// full. It finishes once the last byte is in the FIFO, not once it has left
// the line. A buffer without a zero ends after its 64th byte rather than
// reading past the array.
int PutSerialBuffer(struct pt *pt) {
  PT_ENTER(pt);
  num_send_chars = 0;
  while (num_send_chars < 64 && PT_send_buffer[num_send_chars] != 0) {
    PT_PAUSE_UNTIL(pt, UARTTransmitterIsReady(UART2));
    UARTSendDataByte(UART2, PT_send_buffer[num_send_chars]);
    num_send_chars++;
  }
  PT_FINISH(pt);
}

// Sends the first byte of PT_send_buffer itself and leaves the rest to DMA
// channel 1, which must already be set up to carry it to U2TXREG. Finishes
// once the channel reports its block done (DCH1INT bit 3, CHBCIF) and the
// transmitter is empty (U2STA bit 8, TRMT). The channel's flags are neither
// cleared here nor is the channel switched off: that is the set-up's job.
int PT_DMA_PutSerialBuffer(struct pt *pt) {
  PT_ENTER(pt);
  if (PT_send_buffer[0] == 0) {
    PT_FINISH(pt);
  }
  PT_PAUSE_UNTIL(pt, UARTTransmitterIsReady(UART2));
  UARTSendDataByte(UART2, PT_send_buffer[0]);
  DmaChnEnable(1);
  PT_PAUSE_UNTIL(pt, DmaChnGetEvFlags(1) & 0x08);
  PT_PAUSE_UNTIL(pt, U2STA & 0x0100);
  PT_FINISH(pt);
}
// ---------------------------------------------------------------------------
