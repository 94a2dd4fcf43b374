// The thread runtime's declarations alone: the control record, the result
// codes, the rewind and the tick counter. Code that calls threads or reads
// the tick without being the one module that includes pt_quorvel_1_2_1.h
// (which also defines them) includes this.
#pragma once

#include <stddef.h>

// A resume point: the address of a label inside the thread function.
typedef void* lc_t;

struct pt {
  lc_t lc;  // 0: not started (or finished); otherwise the label to resume at
  int pri;  // carried along, used by no code here
};

#define PT_PAUSED 1
#define PT_FINISHED 2

// Rewind a record: its next call runs the body from the top.
#define PT_REWIND(pt) ((pt)->lc = NULL)

// Timer5 periods since PT_setup (defined in pt_quorvel_1_2_1.h).
extern volatile unsigned int time_tick_millsec;
