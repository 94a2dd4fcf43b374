// UART2: mode, status, transmit and receive registers and the baud-rate
// generator, with the transmit FIFO (8 deep) and shift register running at
// real byte times, the receive FIFO (8 deep) with URXDA and overrun, and the
// three interrupt sources raised through the interrupt controller.
//
// Left out: IrDA, auto-baud, address detection, break, flow control,
// parity and framing checks on received frames (the outside world hands in
// whole, well-formed frames). RIDLE always reads 1 because reception is
// modelled a frame at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "chip/irq.h"
#include "chip/sysclk.h"
#include "core/bus.h"
#include "core/clock.h"
#include "core/record.h"
#include "sfr.h"

namespace sim {

class Uart2 : public RegisterBlock {
 public:
  static constexpr uint32_t kBase = sfr::physical(sfr::address::U2MODE);
  static constexpr uint32_t kSize = 0x50;
  static constexpr unsigned kFifoDepth = 8;

  // U2MODE
  static constexpr uint32_t kOn = 1u << 15;
  static constexpr uint32_t kLoopback = 1u << 6;
  static constexpr uint32_t kBrgh = 1u << 3;
  // U2STA
  static constexpr uint32_t kUtxisel = 3u << 14;
  static constexpr uint32_t kUtxinv = 1u << 13;
  static constexpr uint32_t kUrxen = 1u << 12;
  static constexpr uint32_t kUtxen = 1u << 10;
  static constexpr uint32_t kUtxbf = 1u << 9;
  static constexpr uint32_t kTrmt = 1u << 8;
  static constexpr uint32_t kUrxisel = 3u << 6;
  static constexpr uint32_t kRidle = 1u << 4;
  static constexpr uint32_t kOerr = 1u << 1;
  static constexpr uint32_t kUrxda = 1u << 0;

  Uart2(Clock& clock, Record& record);
  const char* name() const override { return "UART2"; }
  // U2STA follows the FIFOs and the shifter, which change only through
  // writes, a read of U2RXREG or clock events (a frame's end, a received
  // frame: the serial terminal hands in bytes at the end of their frame).
  bool read_is_steady(uint32_t offset) const override { return offset == 0x10; }

  // Wiring, set by the chip. `raise_interrupt` sets an interrupt flag (and
  // tells the DMA); `drive_tx` is the level of U2TX, which the chip routes
  // to whichever pins PPS selects (nullopt: the transmitter lets go of its
  // pins and the port has them back).
  std::function<void(int irq)> raise_interrupt;
  std::function<void(std::optional<bool> level)> drive_tx;
  // Called when a whole frame has left the shift register (after its stop
  // bits), for parts listening on the transmit line.
  void on_transmitted(std::function<void(uint8_t value)> listener) { tx_listeners_.push_back(std::move(listener)); }

  // Back to reset values: both FIFOs empty, transmitter idle.
  void reset();

  // Test face.
  bool enabled() const { return mode() & kOn; }
  bool receiver_enabled() const { return enabled() && (status_bits() & kUrxen); }
  // PBCLK cycles per bit: 16·(U2BRG+1), or 4·(U2BRG+1) with BRGH.
  Cycles bit_cycles() const;
  // Start bit, data bits, parity bit and stop bits of the current format.
  unsigned frame_bits() const;
  Cycles frame_cycles() const { return bit_cycles() * frame_bits(); }
  double baud() const { return double(kSysclkHz) / double(bit_cycles()); }
  // The line level of every bit of a frame carrying `value` in the current
  // format: start, data LSB first, parity, stop (idle high, before UTXINV).
  std::vector<bool> frame_levels(uint16_t value) const;
  size_t transmit_fifo_level() const { return tx_fifo_.size(); }
  size_t receive_fifo_level() const { return rx_fifo_.size(); }

  // A whole frame carrying `value` has arrived on U2RX; its stop bit is
  // sampled now. Recorded as an "rx" byte whether or not the receiver takes it.
  void receive(uint8_t value);

 private:
  uint32_t mode() const { return mode_->value; }
  uint32_t status_bits() const { return sta_->value; }
  uint32_t read_status() const;
  bool overrun() const { return status_bits() & kOerr; }
  uint32_t read_receive();
  void write_transmit(uint32_t value);
  void mode_written(uint32_t before);
  void status_written(uint32_t before, uint32_t requested);

  // Moves the next byte from the FIFO into the shift register if the
  // transmitter is idle and enabled, and schedules its bits.
  void start_next_frame();
  void frame_done();
  void abort_transmitter();
  void set_tx_line(bool level);
  void release_tx_line();
  bool transmitter_on() const { return enabled() && (status_bits() & kUtxen); }
  // Re-evaluates the three interrupt conditions after any change.
  void update();

  Clock& clock_;
  Record& record_;
  Reg* mode_ = nullptr;
  Reg* sta_ = nullptr;
  Reg* brg_ = nullptr;

  std::deque<uint16_t> tx_fifo_;
  std::deque<uint16_t> rx_fifo_;
  bool shifting_ = false;
  uint16_t shifting_value_ = 0;
  std::vector<Clock::Handle> bit_events_;
  uint16_t last_received_ = 0;
  std::vector<std::function<void(uint8_t)>> tx_listeners_;
};

}  // namespace sim
