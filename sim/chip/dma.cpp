#include "chip/dma.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/format.h"

namespace sim {

namespace {
constexpr uint32_t kChannel1 = 0x120;  // DCH1CON, relative to DMACON
static_assert(Dma::kChannel1Int == kChannel1 + 0x20);
constexpr uint32_t kConWritable = 0x1F3;       // CHCHNS, CHEN, CHAED, CHCHN, CHAEN, CHPRI
constexpr uint32_t kEconWritable = 0x00FFFF38; // CHAIRQ, CHSIRQ, PATEN, SIRQEN, AIRQEN
constexpr uint32_t kEconReset = 0x00FFFF00;
}  // namespace

Dma::Dma(Clock& clock, Record& record, Bus& bus, InterruptController& intc)
    : clock_(clock), record_(record), bus_(bus), intc_(intc) {
  intc_.on_event([this](int irq) { interrupt_event(irq); });
  owner_id_ = clock_.add_owner(*this);
  define("DMACON", 0x000, 0, kOn | (1u << 14) | kSuspend);
  define("DMASTAT", 0x010, 0, 0);
  define("DMAADDR", 0x020, 0, 0);
  define("DCH1CON", kChannel1 + 0x00, 0, kConWritable);
  define("DCH1ECON", kChannel1 + 0x10, kEconReset, kEconWritable);
  define("DCH1INT", kChannel1 + 0x20, 0, 0x00FF00FF);
  define("DCH1SSA", kChannel1 + 0x30, 0);
  define("DCH1DSA", kChannel1 + 0x40, 0);
  define("DCH1SSIZ", kChannel1 + 0x50, 0, 0xFFFF);
  define("DCH1DSIZ", kChannel1 + 0x60, 0, 0xFFFF);
  define("DCH1SPTR", kChannel1 + 0x70, 0, 0).on_read = [this] { return source_ptr_; };
  define("DCH1DPTR", kChannel1 + 0x80, 0, 0).on_read = [this] { return dest_ptr_; };
  define("DCH1CSIZ", kChannel1 + 0x90, 0, 0xFFFF);
  define("DCH1CPTR", kChannel1 + 0xA0, 0, 0).on_read = [this] { return cell_ptr_; };
  define("DCH1DAT", kChannel1 + 0xB0, 0, 0xFF);

  dmacon_ = reg_at(0x000);
  dmaaddr_ = reg_at(0x020);
  con_ = reg_at(kChannel1 + 0x00);
  econ_ = reg_at(kChannel1 + 0x10);
  int_ = reg_at(kChannel1 + 0x20);
  ssa_ = reg_at(kChannel1 + 0x30);
  dsa_ = reg_at(kChannel1 + 0x40);
  ssiz_ = reg_at(kChannel1 + 0x50);
  dsiz_ = reg_at(kChannel1 + 0x60);
  csiz_ = reg_at(kChannel1 + 0x90);
  dat_ = reg_at(kChannel1 + 0xB0);

  dmacon_->on_read = [this] { return dmacon_->value | ((cell_scheduled_ || in_cell_) ? kDmaBusy : 0u); };
  dmacon_->on_write = [this](uint32_t, uint32_t) {
    if (!(dmacon_->value & kOn) && cell_scheduled_) {
      clock_.cancel(cell_event_);
      cell_scheduled_ = false;
      event_latched_ = false;
    }
  };
  con_->on_read = [this] {
    uint32_t v = con_->value;
    if (v & kChEn) v |= kChBusy;
    if (event_latched_ || cell_scheduled_) v |= kChEdet;
    return v;
  };
  con_->on_write = [this](uint32_t before, uint32_t) {
    // Clearing CHEN suspends the channel where it stands; its pointers stay.
    if ((before & kChEn) && !channel_enabled() && cell_scheduled_) {
      clock_.cancel(cell_event_);
      cell_scheduled_ = false;
      event_latched_ = false;
    }
  };
  econ_->on_write = [this](uint32_t, uint32_t requested) {
    watch_triggers();
    if (requested & kCAbort) abort_channel(0);
    if ((requested & kCForce) && channel_enabled()) request_cell();
  };
  int_->on_write = [this](uint32_t, uint32_t) { update(); };
}

void Dma::restore(const State& s) {
  restore_registers(s.registers);
  source_ptr_ = s.source_ptr;
  dest_ptr_ = s.dest_ptr;
  cell_ptr_ = s.cell_ptr;
  block_moved_ = s.block_moved;
  cell_scheduled_ = s.cell_scheduled;
  in_cell_ = s.in_cell;
  event_latched_ = s.event_latched;
  cell_event_ = s.cell_event;
  watched_start_ = s.watched_start;
  watched_abort_ = s.watched_abort;
}

void Dma::reset() {
  if (cell_scheduled_) clock_.cancel(cell_event_);
  reset_registers();
  source_ptr_ = dest_ptr_ = cell_ptr_ = block_moved_ = 0;
  cell_scheduled_ = in_cell_ = event_latched_ = false;
  watch_triggers();
}

void Dma::watch_triggers() {
  const uint32_t econ = econ_->value;
  const int start = (econ & kSirqEn) ? int((econ >> 8) & 0xFF) : -1;
  const int abort = (econ & kAirqEn) ? int((econ >> 16) & 0xFF) : -1;
  auto follow = [this](int& watched, int wanted) {
    if (watched == wanted) return;
    if (watched >= 0) intc_.want_every_event(watched, false);
    if (wanted >= 0) intc_.want_every_event(wanted, true);
    watched = wanted;
  };
  follow(watched_start_, start);
  follow(watched_abort_, abort);
}

uint32_t Dma::size_of(const Reg* r) const {
  const uint32_t v = r->value & 0xFFFF;
  return v == 0 ? 0x10000 : v;
}

bool Dma::may_start() const { return (dmacon_->value & kOn) && !(dmacon_->value & kSuspend) && channel_enabled(); }

void Dma::interrupt_event(int irq) {
  if (!may_start()) return;
  const uint32_t econ = econ_->value;
  const int abort_irq = (econ >> 16) & 0xFF;
  const int start_irq = (econ >> 8) & 0xFF;
  if ((econ & kAirqEn) && irq == abort_irq) {
    abort_channel(kAborted);
    return;
  }
  if ((econ & kSirqEn) && irq == start_irq) request_cell();
}

void Dma::request_cell() {
  if (in_cell_ || cell_scheduled_) {
    event_latched_ = true;
    return;
  }
  cell_scheduled_ = true;
  cell_event_ = clock_.schedule_in(kStartLatency, [this] { run_cell(); }, {owner_id_, 0, 0});
}

void Dma::run_cell() {
  cell_scheduled_ = false;
  if (!may_start()) return;
  in_cell_ = true;
  const uint32_t cell = size_of(csiz_);
  const uint32_t source_size = size_of(ssiz_);
  const uint32_t dest_size = size_of(dsiz_);
  const uint32_t block = std::max(source_size, dest_size);
  bool block_ended = false;
  while (cell_ptr_ < cell) {
    const uint32_t from = ssa_->value + source_ptr_;
    const uint32_t to = dsa_->value + dest_ptr_;
    uint32_t byte = 0;
    uint32_t bad = 0;
    if (bus_.read(from, 1, byte) == Access::BusError)
      bad = from;
    else if (bus_.write(to, 1, byte & 0xFF) == Access::BusError)
      bad = to;
    if (bad != 0) {
      dmaaddr_->value = bad;
      record_.fault(clock_.now(), name(), "channel 1 reached no memory at " + hex(bad));
      in_cell_ = false;
      abort_channel(kAddressError);
      return;
    }
    ++cell_ptr_;
    ++block_moved_;
    uint32_t flags = 0;
    if (++source_ptr_ == source_size / 2) flags |= kSourceHalf;
    if (source_ptr_ == source_size) {
      flags |= kSourceDone;
      source_ptr_ = 0;
    }
    if (++dest_ptr_ == dest_size / 2) flags |= kDestHalf;
    if (dest_ptr_ == dest_size) {
      flags |= kDestDone;
      dest_ptr_ = 0;
    }
    set_flags(flags);
    const bool pattern = (econ_->value & kPatEn) && (byte & 0xFF) == (dat_->value & 0xFF);
    if (block_moved_ >= block || pattern) {
      block_ended = true;
      break;
    }
  }
  cell_ptr_ = 0;
  set_flags(kCellDone);
  if (block_ended) finish_block();
  in_cell_ = false;
  if (event_latched_) {
    event_latched_ = false;
    if (may_start()) request_cell();
  }
  update();
}

void Dma::finish_block() {
  source_ptr_ = dest_ptr_ = cell_ptr_ = block_moved_ = 0;
  if (!(con_->value & kChAen)) con_->value &= ~kChEn;
  set_flags(kBlockDone);
}

void Dma::abort_channel(uint32_t flag) {
  if (cell_scheduled_) clock_.cancel(cell_event_);
  cell_scheduled_ = false;
  event_latched_ = false;
  source_ptr_ = dest_ptr_ = cell_ptr_ = block_moved_ = 0;
  con_->value &= ~kChEn;
  set_flags(flag);
  update();
}

void Dma::set_flags(uint32_t flags) { int_->value |= flags; }

void Dma::update() {
  const uint32_t v = int_->value;
  if (v & (v >> 16) & 0xFF) intc_.raise(irq::kDma1);
}

}  // namespace sim
