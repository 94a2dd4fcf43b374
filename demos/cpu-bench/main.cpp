// The CPU-bound benchmark image, cpu-bench.elf: the four kernels of
// kernels.h, round after round, each checking its result against the
// known one. The first round prints each kernel's result and "ok" (or
// "FAIL" and the result expected) over UART2 at 115200 baud 8N1 on RB9;
// later rounds print only a failure. `bench_rounds` counts the rounds
// done; a nonzero `bench_round_limit` ends the run in bench_done() after
// that many (for runs with nothing to read the serial line).
#include <stdio.h>

#include "demos/cpu-bench/kernels.h"
#include "platform/p32mx250.h"

// The same device configuration as the main image: 40 MHz from the internal
// oscillator through the PLL, peripheral bus at 40 MHz, watchdog, JTAG and
// debugger off.
__attribute__((section(".trundor.devcfg2"), used)) const unsigned int devcfg2 = 0xFFF9FFD9;
__attribute__((section(".trundor.devcfg1"), used)) const unsigned int devcfg1 = 0xFF7FCFD9;
__attribute__((section(".trundor.devcfg0"), used)) const unsigned int devcfg0 = 0x7FFFFFFA;

extern "C" {
volatile unsigned int bench_rounds = 0;
volatile unsigned int bench_failures = 0;
volatile unsigned int bench_round_limit = 0;

__attribute__((noinline)) void bench_done() {
  for (;;) {
  }
}
}

namespace {

constexpr unsigned int kTransmitBufferFull = 1u << 9;  // U2STA.UTXBF

void setup_uart2() {
  RPB9R = 2;        // U2TX on RB9
  U2MODE = 0x0008;  // BRGH; 8 data bits, no parity, one stop bit
  U2BRG = 86;       // 40 MHz / (4 x 87) = 114943 baud
  U2STA = 0x0400;   // transmitter on
  U2MODESET = 0x8000;
}

void put(const char* s) {
  while (*s != 0) {
    while (U2STA & kTransmitBufferFull) {
    }
    U2TXREG = static_cast<unsigned char>(*s++);
  }
}

// One kernel's line; false when its result is not the known one.
bool check(bool print, const char* name, uint32_t result, uint32_t expected) {
  const bool ok = result == expected;
  if (print || !ok) {
    char line[64];
    if (ok) sprintf(line, "%-6s 0x%08X ok\r\n", name, static_cast<unsigned int>(result));
    else
      sprintf(line, "%-6s 0x%08X FAIL, expected 0x%08X\r\n", name, static_cast<unsigned int>(result),
              static_cast<unsigned int>(expected));
    put(line);
  }
  return ok;
}

}  // namespace

int main() {
  using namespace cpu_bench;
  setup_uart2();
  for (bool first = true;; first = false) {
    bool ok = check(first, "list", list_sort(kListSeed), kListResult);
    ok = check(first, "matrix", matrix_product(kMatrixSeed), kMatrixResult) && ok;
    ok = check(first, "crc", crc_of_random(kCrcSeed), kCrcResult) && ok;
    ok = check(first, "state", scan_random_text(kTextSeed), kTextResult) && ok;
    if (!ok) bench_failures = bench_failures + 1;
    bench_rounds = bench_rounds + 1;
    if (bench_round_limit != 0 && bench_rounds >= bench_round_limit) bench_done();
  }
}
