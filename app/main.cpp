// The main module: boot sequence, drive control thread with its status
// line, device configuration words.
#include "app/main.h"

#include <stdio.h>

#include "display/tft_master.h"
#include "gfx/tft_gfx.h"
#include "motor/motor_driver.h"
#include "platform/p32mx250.h"
#include "runtime/pt_quorvel_1_2_1.h"

// ---------------------------------------------------------------------------
// Device configuration words, at the top of boot flash (the linker script
// places each section at its address). DEVCFG3 keeps its erased value.
//
// DEVCFG2: PLL 8 MHz FRC / 2 x 20 / 2 = 40 MHz; USB PLL off.
// DEVCFG1: start on FRC with PLL, secondary and primary oscillators off,
//          no clock output on OSC2, peripheral bus = system clock, clock
//          switching off, watchdog off.
// DEVCFG0: background debugger and JTAG off, debug channel PGEC1/PGED1, no
//          write or code protection; bit 31 is programmed 0.
__attribute__((section(".trundor.devcfg2"), used)) const unsigned int devcfg2 = 0xFFF9FFD9;
__attribute__((section(".trundor.devcfg1"), used)) const unsigned int devcfg1 = 0xFF7FCFD9;
__attribute__((section(".trundor.devcfg0"), used)) const unsigned int devcfg0 = 0x7FFFFFFA;

struct pt pt_adc;
char buffer[60];

// ---------------------------------------------------------------------------
// Drive control thread.

// The status line: both averages as yellow text at size 2 on a black strip
// across x 0..229, y 100..114. The strip clears whatever the last line left
// (its rounded corners keep their four corner pixels); the text colour is
// also its background, so only the glyphs' set pixels are drawn over it.
// Every setting is made again each time, so nothing else can disturb it.
static void draw_status_line(int average_1, int average_5) {
  tft_fillRoundRect(0, 100, 230, 15, 1, 0x0000);
  tft_setCursor(0, 100);
  tft_setTextColor(0xFFE0);
  tft_setTextSize(2);
  sprintf(buffer, "%d %d", average_1, average_5);
  tft_writeString(buffer);
}

// Left motor from the AN1 average: low forward, high back, 490..500 hold.
static void drive_left(int average) {
  if (average < 490) {
    motor_left_forward();
  } else if (average >= 501) {
    motor_left_back();
  } else {
    motor_left_holds();
  }
}

// Right motor from the AN5 average, mirrored: low back, high forward,
// 490..510 hold.
static void drive_right(int average) {
  if (average < 490) {
    motor_right_back();
  } else if (average >= 511) {
    motor_right_forward();
  } else {
    motor_right_holds();
  }
}

char protothread_adc(struct pt *pt) {
  // The rings of the last four readings. Their write counters count modulo
  // 4, so they can run for ever without overflowing.
  static int adc_1, adc_5;
  static int adc_1_holder[4], adc_5_holder[4];
  static int adc_1_ptr, adc_5_ptr;
  static int tmp_adc_1, tmp_adc_5;

  PT_ENTER(pt);
  while (1) {
    PT_PAUSE_MSEC(pt, 50);

    adc_1 = ADC1BUF0;
    adc_1_holder[adc_1_ptr] = adc_1;
    adc_1_ptr = (adc_1_ptr + 1) % 4;
    // Each slot is divided on its own: four readings of 1023 give 1020.
    tmp_adc_1 = 0;
    for (int i = 0; i < 4; i++) tmp_adc_1 = tmp_adc_1 + adc_1_holder[i] / 4;
    adc_1 = tmp_adc_1;
    drive_left(adc_1);

    adc_5 = ADC1BUF1;
    adc_5_holder[adc_5_ptr] = adc_5;
    adc_5_ptr = (adc_5_ptr + 1) % 4;
    tmp_adc_5 = 0;
    for (int i = 0; i < 4; i++) tmp_adc_5 = tmp_adc_5 + adc_5_holder[i] / 4;
    adc_5 = tmp_adc_5;
    drive_right(adc_5);

    // Start sampling; with auto-sampling on the converter does so anyway.
    AD1CON1SET = 0x0002;

    // The slow part of the cycle comes after both motors are set.
    draw_status_line(adc_1, adc_5);
  }
}

// ---------------------------------------------------------------------------
// Boot sequence.

// The converter samples AN1 (MUX A) and AN5 (MUX B) in turn on its own, so
// that ADC1BUF0 always holds the latest AN1 result and ADC1BUF1 AN5's.
static void converter_setup(void) {
  // Converter interrupt and converter off.
  IEC0CLR = 0x10000000;
  IEC0SET = 0;
  AD1CON1CLR = 0x8000;

  // MUX A: AN1, MUX B: AN5, both against VREFL.
  AD1CHS = 0x05010000;

  // RB1 (AN3) and RB3 (AN5) analog inputs; no scanning; TAD = 4 bus cycles,
  // sampling 15 TAD; two results per event, MUX A/B alternating; integer
  // results, automatic sampling and conversion.
  TRISBSET = 0x0A;
  ANSELBSET = 0x0A;
  AD1CSSL = 0xFFFF0000;
  AD1CON3 = 0x0F01;
  AD1CON2 = 0x0005;
  AD1CON1 = 0x00E4;

  AD1CON1SET = 0x8000;
}

// Driver set-up, controller reset and start-up script (its waits add up to
// 295 ms), a black screen, portrait orientation (240 x 320).
static void display_bring_up(void) {
  tft_init_hw();
  tft_begin();
  tft_fillScreen(0x0000);
  tft_setRotation(0);
}

void boot(void) {
  ANSELA = 0;
  ANSELB = 0;
  PT_setup();
  INTEnableSystemMultiVectoredInt();

  // Before the display: it makes RB1, the display's chip select, an analog
  // input, which the display bring-up then turns into an output.
  converter_setup();
  PT_REWIND(&pt_adc);
  display_bring_up();

  // Last: the motor pins stay undriven inputs through the display bring-up.
  setup_motors();
}

int main(void) {
  boot();
  while (1) {
    protothread_adc(&pt_adc);
  }
}
