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

#include "chip/intc.h"
#include "chip/sysclk.h"
#include "core/bus.h"
#include "core/clock.h"
#include "core/record.h"
#include "core/serial_format.h"
#include "core/wire.h"
#include "sfr.h"

namespace sim {

class Uart2 : public RegisterBlock, public EventOwner {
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

  Uart2(Clock& clock, Record& record, InterruptController& intc);
  const char* name() const override { return "UART2"; }
  // U2STA follows the FIFOs and the shifter, which change only through
  // writes, a read of U2RXREG or clock events (a frame's end, a received
  // frame: the serial terminal hands in bytes at the end of their frame).
  bool read_is_steady(uint32_t offset) const override { return offset == 0x10; }

  // The transmit line U2TX, which the chip routes to the pins PPS selects:
  // driven (idle high) while the transmitter is on, released otherwise;
  // each frame goes along it as a word once its stop bits have left.
  Wire& tx() { return tx_; }

  // Back to reset values: both FIFOs empty, transmitter idle.
  void reset();

  // Test face.
  bool enabled() const { return mode() & kOn; }
  bool receiver_enabled() const { return enabled() && (status_bits() & kUrxen); }
  // PBCLK cycles per bit: 16·(U2BRG+1), or 4·(U2BRG+1) with BRGH.
  Cycles bit_cycles() const;
  // The frame format the registers set now (levels before UTXINV).
  SerialFormat format() const;
  unsigned frame_bits() const { return format().frame_bits(); }
  Cycles frame_cycles() const { return format().frame_cycles(); }
  double baud() const { return double(kSysclkHz) / double(bit_cycles()); }
  size_t transmit_fifo_level() const { return tx_fifo_.size(); }
  size_t receive_fifo_level() const { return rx_fifo_.size(); }

  // Snapshots; the pending bit edges and the frame's end are made again
  // from their tags.
  struct State {
    std::vector<uint32_t> registers;
    Level tx;
    std::deque<uint16_t> tx_fifo, rx_fifo;
    bool shifting;
    uint16_t shifting_value, last_received;
    std::vector<Clock::Handle> bit_events;
    Cycles shifting_start;
    bool receive_held;
  };
  State save() const;
  void restore(const State& s);
  std::function<void()> remake(const EventTag& tag) override;

  // A fault put in on purpose: the receiver never frees its buffer, so a
  // read of U2RXREG gives the oldest byte and leaves it there. Resets keep it.
  void hold_receive_buffer(bool held) { receive_held_ = held; }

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
  InterruptController& intc_;
  Wire tx_{"U2TX"};
  Reg* mode_ = nullptr;
  Reg* sta_ = nullptr;
  Reg* brg_ = nullptr;

  std::deque<uint16_t> tx_fifo_;
  std::deque<uint16_t> rx_fifo_;
  bool shifting_ = false;
  uint16_t shifting_value_ = 0;
  std::vector<Clock::Handle> bit_events_;
  uint16_t last_received_ = 0;
  Cycles shifting_start_ = 0;
  bool receive_held_ = false;
  uint16_t owner_id_;
};

}  // namespace sim
