// The peripheral-library routines, written on the register layer. The same
// source serves both back ends: on the chip the names are volatile MMIO and
// CP0 is inline asm; on the host both are calls into the simulated board.
#include "p32mx250.h"

namespace {
constexpr uint32_t kStatusIE = 1u << 0;
constexpr uint32_t kIntconMvec = 1u << 12;
constexpr uint32_t kBmxconWsdrm = 1u << 6;

// SPI1's three interrupt sources (error, receive, transmit) are IRQs 36..38:
// IFS1/IEC1 bits 4..6. Its priority sits in IPC7 bits 28:24.
constexpr uint32_t kSpi1IrqBits = 0x70;
constexpr uint32_t kSpi1Priority = 0x1F000000;
constexpr uint32_t kSpiStatRov = 1u << 6;

// UART register blocks: STA at +0x10, TXREG at +0x20, RXREG at +0x30.
constexpr uint32_t kUartSta = 0x10;
constexpr uint32_t kUartTx = 0x20;
constexpr uint32_t kUartRx = 0x30;
constexpr uint32_t kUartUrxda = 1u << 0;
constexpr uint32_t kUartUtxbf = 1u << 9;
}  // namespace

void SpiChnOpen(int /*channel*/, unsigned int flags, unsigned int divider) {
  // trundor has one SPI channel; SPI1 is the only one decoded.
  SPI1CON = 0;
  IEC1CLR = kSpi1IrqBits;
  IFS1CLR = kSpi1IrqBits;
  IPC7CLR = kSpi1Priority;
  SPI1BRG = divider / 2 - 1;
  (void)static_cast<uint32_t>(SPI1BUF);  // discard a received word
  SPI1STATCLR = kSpiStatRov;
  SPI1CON = flags | SPI_OPEN_ON;
}

unsigned int INTDisableInterrupts(void) {
  const uint32_t status = cp0_read_status();
  cp0_write_status(status & ~kStatusIE);
  return status;
}

void INTRestoreInterrupts(unsigned int status) {
  const uint32_t now = cp0_read_status();
  cp0_write_status((status & kStatusIE) ? (now | kStatusIE) : (now & ~kStatusIE));
}

void INTEnableSystemMultiVectoredInt(void) {
  INTCONSET = kIntconMvec;
  cp0_write_status(cp0_read_status() | kStatusIE);
}

unsigned int ReadCoreTimer(void) { return cp0_read_count(); }
void WriteCoreTimer(unsigned int count) { cp0_write_count(count); }

unsigned int SYSTEMConfig(unsigned int sys_clock, unsigned int /*flags*/) {
  // The flash wait-state step has no register on this part and the
  // peripheral-bus divider is left as the configuration words set it.
  const unsigned int status = INTDisableInterrupts();
  BMXCONCLR = kBmxconWsdrm;
  INTRestoreInterrupts(status);
  return sys_clock;
}

namespace {
// DMA channel register blocks are 0xC0 apart; CON at +0, INT at +0x20.
constexpr uint32_t kDmaChannelStride = 0xC0;
constexpr uint32_t dma_channel_base(int channel) {
  return sfr::address::DCH1CON + (static_cast<uint32_t>(channel) - 1u) * kDmaChannelStride;
}
constexpr uint32_t kDchConSet = 0x08;
constexpr uint32_t kDchInt = 0x20;
constexpr uint32_t kDchConChen = 1u << 7;
}  // namespace

void DmaChnEnable(int channel) { sfr_store(dma_channel_base(channel) + kDchConSet, kDchConChen); }

unsigned int DmaChnGetEvFlags(int channel) { return sfr_load(dma_channel_base(channel) + kDchInt) & 0xFF; }

const uint32_t uartReg[2] = {sfr::address::U1MODE, sfr::address::U2MODE};

namespace {
inline uint32_t uart_load(UartModule id, uint32_t offset) { return sfr_load(uartReg[id] + offset); }
}  // namespace

bool UARTReceivedDataIsAvailable(UartModule id) { return uart_load(id, kUartSta) & kUartUrxda; }
uint8_t UARTGetDataByte(UartModule id) { return static_cast<uint8_t>(uart_load(id, kUartRx)); }
bool UARTTransmitterIsReady(UartModule id) { return !(uart_load(id, kUartSta) & kUartUtxbf); }
void UARTSendDataByte(UartModule id, uint8_t data) { sfr_store(uartReg[id] + kUartTx, data); }
