#include "chip/spi1.h"

#include <cstdio>
#include <string>

#include "core/format.h"

namespace sim {

namespace {
constexpr uint32_t kConWritable = 0xFF83FFFF;  // every SPI1CON field of the data sheet
constexpr uint32_t kBrgWritable = 0x1FFF;      // 13 bits
constexpr uint32_t kCon2Writable = 0x9F8B;
}  // namespace

Spi1::Spi1(Clock& clock, Record& record) : clock_(clock), record_(record) {
  define("SPI1CON", 0x00, 0, kConWritable);
  define("SPI1STAT", 0x10, 0, kSpirov).clear_only = kSpirov;
  define("SPI1BUF", 0x20, 0, 0, false);
  define("SPI1BRG", 0x30, 0, kBrgWritable);
  define("SPI1CON2", 0x40, 0, kCon2Writable);
  // Pointers only once the table is complete: define() may move the rows.
  owner_id_ = clock_.add_owner(*this);
  con_ = reg_at(0x00);
  stat_ = reg_at(0x10);
  Reg* buf = reg_at(0x20);
  brg_ = reg_at(0x30);
  con2_ = reg_at(0x40);

  con_->on_write = [this](uint32_t before, uint32_t) { con_written(before); };
  stat_->on_read = [this] { return read_status(); };
  buf->on_read = [this] { return read_buffer(); };
  buf->read_has_effect = true;  // empties the receive buffer
  buf->on_write = [this](uint32_t, uint32_t requested) { write_buffer(requested); };
}

Spi1::State Spi1::save() const {
  return {save_registers(), sck_.level(), sdo_.level(), tx_full_, tx_word_, shifting_, current_,
          end_event_,       rx_full_,     mode_fault_reported_};
}

void Spi1::restore(const State& s) {
  restore_registers(s.registers);
  sck_.restore(s.sck);
  sdo_.restore(s.sdo);
  tx_full_ = s.tx_full;
  tx_word_ = s.tx_word;
  shifting_ = s.shifting;
  current_ = s.current;
  end_event_ = s.end_event;
  rx_full_ = s.rx_full;
  mode_fault_reported_ = s.mode_fault_reported;
}

Cycles Spi1::sck_period() const { return 2 * (Cycles(brg_->value & kBrgWritable) + 1); }

int Spi1::frame_bits() const {
  if (con() & kMode32) return 32;
  return (con() & kMode16) ? 16 : 8;
}

void Spi1::reset() {
  abort();
  reset_registers();
  rx_full_ = false;
  mode_fault_reported_ = false;
  update_pins();
}

uint32_t Spi1::read_status() const {
  uint32_t s = 0;
  if (!tx_full_) s |= kSpitbe;
  if (tx_full_) s |= kSpitbf;
  if (busy()) s |= kSpibusy;
  if (!shifting_) s |= kSrmt;
  if (rx_full_) s |= kSpirbf;
  if (!rx_full_) s |= kSpirbe;
  s |= stat_->value & kSpirov;
  return s;
}

uint32_t Spi1::read_buffer() {
  // The data input is not modelled: every received word is 0.
  rx_full_ = false;
  return 0;
}

void Spi1::mode_fault(const char* what) {
  if (mode_fault_reported_) return;
  mode_fault_reported_ = true;
  record_.fault(clock_.now(), "SPI1", std::string(what) + " (SPI1CON " + hex(con(), 8) + ")");
}

void Spi1::write_buffer(uint32_t value) {
  if (!enabled()) {
    mode_fault("word stored into SPI1BUF while SPI1 is off; it goes nowhere");
    return;
  }
  if (tx_full_) {
    record_.fault(clock_.now(), "SPI1",
                  "store into SPI1BUF while the transmit buffer is full: word " + hex(value, 4) + " lost");
    return;
  }
  if (shifting_) {
    tx_full_ = true;
    tx_word_ = value;
    return;
  }
  start_frame(value);
}

bool Spi1::mode0_master() const {
  const uint32_t c = con();
  return (c & kMsten) && !(c & kCkp) && (c & kCke) && !(c & kFrmen) && !(c & kDissdo);
}

void Spi1::start_frame(uint32_t value) {
  const uint32_t c = con();
  if (!mode0_master()) mode_fault("frame sent while SPI1 is not an SPI mode 0 master with its data output on");
  if (c & kEnhbuf) record_.gap(clock_.now(), "SPI1", "enhanced buffer mode (ENHBUF) not modelled; runs as standard buffer");
  if (con2_->value & kAuden) record_.gap(clock_.now(), "SPI1", "audio protocol mode (AUDEN) not modelled");

  const int bits = frame_bits();
  const uint32_t mask = bits == 32 ? 0xFFFFFFFFu : ((1u << bits) - 1u);
  current_ = Word{Word::Phase::Started, clock_.now(), static_cast<uint8_t>(bits), value & mask};
  shifting_ = true;
  sdo_.send(current_);
  end_event_ = clock_.schedule_in(Cycles(bits) * sck_period(), [this] { frame_done(); }, {owner_id_, 0, 0});
}

bool Spi1::send_run(uint32_t value, uint32_t count, Cycles first_store, Cycles period) {
  if (count == 0 || !enabled() || shifting_ || tx_full_ || period < frame_cycles()) return false;
  if (!(mode0_master() || mode_fault_reported_) || (con() & kEnhbuf) || (con2_->value & kAuden)) return false;
  const int bits = frame_bits();
  const uint32_t mask = bits == 32 ? 0xFFFFFFFFu : ((1u << bits) - 1u);
  const WordRun run{Word{Word::Phase::Started, first_store, static_cast<uint8_t>(bits), value & mask}, count, period,
                    frame_cycles()};
  if (!sdo_.takes_run(run)) return false;
  sdo_.send_run(run);
  // As frame_done() leaves it after the last frame: the receive buffer
  // full, overrun if it was full before a frame ended.
  if (rx_full_ || count > 1) stat_->value |= kSpirov;
  rx_full_ = true;
  current_ = Word{Word::Phase::Started, run.start(count - 1), run.first.bits, run.first.value};
  return true;
}

void Spi1::frame_done() {
  end_event_ = 0;
  shifting_ = false;
  if (rx_full_) stat_->value |= kSpirov;
  rx_full_ = true;
  sdo_.send(word(Word::Phase::Done));

  if (tx_full_) {
    tx_full_ = false;
    start_frame(tx_word_);
  }
}

void Spi1::abort() {
  if (end_event_ != 0) clock_.cancel(end_event_);
  end_event_ = 0;
  if (shifting_) sdo_.send(word(Word::Phase::Dropped));
  shifting_ = false;
  tx_full_ = false;
}

void Spi1::con_written(uint32_t before) {
  if (con() != before) mode_fault_reported_ = false;
  if ((before & kOn) && !(con() & kOn)) abort();  // switching off drops what is queued or shifting
  update_pins();
}

void Spi1::update_pins() {
  const uint32_t c = con();
  const bool on = c & kOn;
  sck_.set(on && (c & kMsten) ? driven_level(false) : kReleased);
  sdo_.set(on && !(c & kDissdo) ? driven_level(false) : kReleased);
}

}  // namespace sim
