// The peripheral-library routines that the firmware calls, written on top of
// the register layer with the effects the firmware relies on. Shared by both
// back ends: only sfr_load/sfr_store and the CP0 accesses differ.
#pragma once

#include <stdint.h>

// SPI channels and the open flags that the display driver passes.
enum SpiChannel { SPI_CHANNEL1 = 1 };
enum : unsigned int {
  SPI_OPEN_DISSDI = 0x0010,
  SPI_OPEN_MSTEN = 0x0020,
  SPI_OPEN_CKE_REV = 0x0100,
  SPI_OPEN_MODE16 = 0x0400,
  SPI_OPEN_ON = 0x8000,
};

// Stops the channel, disables and clears its interrupts, sets the baud
// divisor to divider/2 - 1, discards any received word, clears the overflow
// flag and writes the flags with the module on.
void SpiChnOpen(int channel, unsigned int flags, unsigned int divider);

// Multi-vector mode (INTCON.MVEC), then interrupts globally on.
void INTEnableSystemMultiVectoredInt(void);
// Interrupts off; returns the previous CP0 Status.
unsigned int INTDisableInterrupts(void);
// Interrupts on if bit 0 of status is 1, off otherwise.
void INTRestoreInterrupts(unsigned int status);

// The 20 MHz core timer (CP0 Count).
unsigned int ReadCoreTimer(void);
void WriteCoreTimer(unsigned int count);

// System configuration as the firmware calls it: on this chip only the
// data-RAM wait state (BMXWSDRM) is cleared, with interrupts held off.
unsigned int SYSTEMConfig(unsigned int sys_clock, unsigned int flags);

// DMA channel enable and the channel's eight event flags (bit 3 = block done).
void DmaChnEnable(int channel);
unsigned int DmaChnGetEvFlags(int channel);

// UART register blocks of UART1 and UART2 (kseg1 base addresses); the serial
// threads use entry 1.
enum UartModule { UART1 = 0, UART2 = 1 };
extern const uint32_t uartReg[2];
bool UARTReceivedDataIsAvailable(UartModule id);
uint8_t UARTGetDataByte(UartModule id);
bool UARTTransmitterIsReady(UartModule id);
void UARTSendDataByte(UartModule id, uint8_t data);
