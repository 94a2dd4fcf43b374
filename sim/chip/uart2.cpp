#include "chip/uart2.h"

#include <cstdio>
#include <string>

#include "core/format.h"

namespace sim {

namespace {
constexpr uint32_t kModeWritable = 0xFBFF;           // every U2MODE field, bit 10 unimplemented
constexpr uint32_t kStatusWritable = 0x01FFFCE2;     // configuration fields and OERR (clear only)
constexpr uint32_t kStatusReset = 0x00000110;        // TRMT and RIDLE
}  // namespace

Uart2::Uart2(Clock& clock, Record& record, InterruptController& intc) : clock_(clock), record_(record), intc_(intc) {
  define("U2MODE", 0x00, 0, kModeWritable);
  define("U2STA", 0x10, kStatusReset & kStatusWritable, kStatusWritable).clear_only = kOerr;
  define("U2TXREG", 0x20, 0, 0, false);
  define("U2RXREG", 0x30, 0, 0, false);
  define("U2BRG", 0x40, 0, 0xFFFF);
  owner_id_ = clock_.add_owner(*this);
  mode_ = reg_at(0x00);
  sta_ = reg_at(0x10);
  brg_ = reg_at(0x40);

  mode_->on_write = [this](uint32_t before, uint32_t) { mode_written(before); };
  sta_->on_read = [this] { return read_status(); };
  sta_->on_write = [this](uint32_t before, uint32_t requested) { status_written(before, requested); };
  reg_at(0x20)->on_write = [this](uint32_t, uint32_t requested) { write_transmit(requested); };
  reg_at(0x30)->on_read = [this] { return read_receive(); };
  reg_at(0x30)->read_has_effect = true;  // takes a byte from the receive FIFO
}

Uart2::State Uart2::save() const {
  return {save_registers(), tx_.level(),   tx_fifo_,        rx_fifo_,      shifting_, shifting_value_,
          last_received_,   bit_events_,   shifting_start_, receive_held_};
}

void Uart2::restore(const State& s) {
  restore_registers(s.registers);
  tx_.restore(s.tx);
  tx_fifo_ = s.tx_fifo;
  rx_fifo_ = s.rx_fifo;
  shifting_ = s.shifting;
  shifting_value_ = s.shifting_value;
  last_received_ = s.last_received;
  bit_events_ = s.bit_events;
  shifting_start_ = s.shifting_start;
  receive_held_ = s.receive_held;
}

std::function<void()> Uart2::remake(const EventTag& tag) {
  if (tag.kind == 1) return [this] { frame_done(); };
  const bool level = tag.arg != 0;
  return [this, level] { set_tx_line(level); };
}

void Uart2::reset() {
  for (Clock::Handle h : bit_events_) clock_.cancel(h);
  bit_events_.clear();
  reset_registers();
  tx_fifo_.clear();
  rx_fifo_.clear();
  shifting_ = false;
  last_received_ = 0;
  release_tx_line();
}

Cycles Uart2::bit_cycles() const {
  const Cycles divisor = (mode() & kBrgh) ? 4 : 16;
  return divisor * (Cycles(brg_->value & 0xFFFF) + 1);
}

SerialFormat Uart2::format() const {
  const unsigned pdsel = (mode() >> 1) & 3u;
  SerialFormat f;
  f.bit_cycles = bit_cycles();
  f.data_bits = pdsel == 3 ? 9 : 8;
  f.parity = pdsel == 1 ? SerialFormat::Parity::Even : pdsel == 2 ? SerialFormat::Parity::Odd : SerialFormat::Parity::None;
  f.stop_bits = (mode() & 1u) ? 2 : 1;
  return f;
}

uint32_t Uart2::read_status() const {
  uint32_t v = status_bits() | kRidle;
  if (tx_fifo_.size() >= kFifoDepth) v |= kUtxbf;
  if (tx_fifo_.empty() && !shifting_) v |= kTrmt;
  if (!rx_fifo_.empty()) v |= kUrxda;
  return v;
}

uint32_t Uart2::read_receive() {
  if (!rx_fifo_.empty()) {
    last_received_ = rx_fifo_.front();
    if (receive_held_) return last_received_;
    rx_fifo_.pop_front();
    update();
  }
  return last_received_;
}

void Uart2::write_transmit(uint32_t value) {
  const uint16_t data = value & 0x1FF;
  if (!enabled()) {
    record_.note(clock_.now(), name(), "U2TXREG written while UART2 is off: " + hex(data & 0xFFu, 2) + " dropped");
    return;
  }
  if (tx_fifo_.size() >= kFifoDepth) {
    record_.fault(clock_.now(), name(), "U2TXREG written while the transmit FIFO is full (UTXBF): " + hex(data & 0xFFu, 2) + " lost");
    return;
  }
  tx_fifo_.push_back(data);
  start_next_frame();
  update();
}

void Uart2::mode_written(uint32_t before) {
  const bool was_on = before & kOn;
  const bool transmitter_was_on = was_on && (status_bits() & kUtxen);
  if (was_on && !enabled()) {
    // Switching the module off resets its state: frames in flight are cut
    // off, both FIFOs are emptied and the port has the pins back.
    abort_transmitter();
    tx_fifo_.clear();
    rx_fifo_.clear();
    sta_->value &= ~kOerr;
    release_tx_line();
  }
  if (!transmitter_was_on && transmitter_on()) set_tx_line(true);
  start_next_frame();
  update();
}

void Uart2::status_written(uint32_t before, uint32_t requested) {
  // OERR can only be cleared; clearing it empties the receive FIFO and lets
  // reception go on.
  if ((before & kOerr) && !(requested & kOerr)) rx_fifo_.clear();
  const bool transmitter_was_on = enabled() && (before & kUtxen);
  if (transmitter_was_on && !transmitter_on()) {
    // Disabling the transmitter aborts what is pending, resets its buffer
    // and gives U2TX back to the port.
    abort_transmitter();
    tx_fifo_.clear();
    release_tx_line();
  }
  if (!transmitter_was_on && transmitter_on()) set_tx_line(true);
  start_next_frame();
  update();
}

void Uart2::set_tx_line(bool level) {
  if (status_bits() & kUtxinv) level = !level;
  tx_.set(driven_level(level));
}

void Uart2::release_tx_line() {
  tx_.set(kReleased);
}

void Uart2::start_next_frame() {
  if (shifting_ || tx_fifo_.empty() || !transmitter_on()) return;
  shifting_value_ = tx_fifo_.front();
  tx_fifo_.pop_front();
  shifting_ = true;
  const Cycles start = clock_.now();
  shifting_start_ = start;
  record_.uart_byte({start, UartDirection::Tx, static_cast<uint8_t>(shifting_value_)});

  // Only level changes become clock events.
  const SerialFormat f = format();
  const std::vector<bool> levels = f.levels(shifting_value_);
  const unsigned frame = f.frame_bits();
  const Cycles bit = f.bit_cycles;
  bool line = true;
  bit_events_.clear();
  for (size_t i = 0; i < levels.size(); ++i) {
    if (levels[i] == line) continue;
    line = levels[i];
    const bool level = line;
    if (i == 0) {
      set_tx_line(level);
      continue;
    }
    bit_events_.push_back(clock_.schedule(start + bit * i, [this, level] { set_tx_line(level); }, {owner_id_, 0, level}));
  }
  bit_events_.push_back(clock_.schedule(start + bit * frame, [this] { frame_done(); }, {owner_id_, 1, 0}));
}

void Uart2::frame_done() {
  bit_events_.clear();
  shifting_ = false;
  const uint8_t value = static_cast<uint8_t>(shifting_value_);
  tx_.send(Word{Word::Phase::Done, shifting_start_, static_cast<uint8_t>(format().data_bits), value});
  if (mode() & kLoopback) receive(value);
  start_next_frame();
  update();
}

void Uart2::abort_transmitter() {
  for (Clock::Handle h : bit_events_) clock_.cancel(h);
  bit_events_.clear();
  shifting_ = false;
}

void Uart2::receive(uint8_t value) {
  const Cycles frame = frame_cycles();
  const Cycles now = clock_.now();
  record_.uart_byte({now >= frame ? now - frame : 0, UartDirection::Rx, value});
  if (!receiver_enabled()) {
    record_.note(now, name(), "byte " + hex(value & 0xFFu, 2) + " arrived while the receiver is off");
    return;
  }
  if (overrun()) {
    record_.note(now, name(), "byte " + hex(value & 0xFFu, 2) + " lost: receiver stopped by an overrun (OERR)");
    return;
  }
  if (rx_fifo_.size() >= kFifoDepth) {
    sta_->value |= kOerr;
    record_.note(now, name(), "receive overrun (OERR): byte " + hex(value & 0xFFu, 2) + " lost");
    update();
    return;
  }
  rx_fifo_.push_back(value);
  update();
}

void Uart2::update() {
  if (!enabled()) return;
  const uint32_t sta = status_bits();
  const size_t tx_level = tx_fifo_.size();
  bool tx = false;
  if (sta & kUtxen) switch ((sta & kUtxisel) >> 14) {
    case 0: tx = tx_level < kFifoDepth; break;           // while a slot is free
    case 1: tx = tx_level == 0 && !shifting_; break;     // once everything has left
    case 2: tx = tx_level == 0; break;                   // while the FIFO is empty
    default: break;
  }
  bool rx = false;
  const size_t rx_level = rx_fifo_.size();
  switch ((sta & kUrxisel) >> 6) {
    case 0: rx = rx_level >= 1; break;
    case 1: rx = rx_level >= kFifoDepth / 2; break;
    case 2: rx = rx_level >= kFifoDepth * 3 / 4; break;
    default: break;
  }
  // The sources are asserted while their condition holds: every change of
  // state that leaves a condition true raises it again.
  if (tx) intc_.raise(irq::kUart2Tx);
  if (rx) intc_.raise(irq::kUart2Rx);
  if (overrun()) intc_.raise(irq::kUart2Error);
}

}  // namespace sim
