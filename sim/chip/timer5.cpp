#include "chip/timer5.h"

namespace sim {

namespace {
constexpr uint32_t kCon = 0x00, kTmr = 0x10, kPr = 0x20;
constexpr uint32_t kOn = 1u << 15, kTgate = 1u << 7, kTcs = 1u << 1;
constexpr unsigned kPrescale[8] = {1, 2, 4, 8, 16, 32, 64, 256};
}  // namespace

Timer5::Timer5(Clock& clock, Record& record, InterruptController& intc) : clock_(clock), record_(record), intc_(intc) {
  define("T5CON", kCon, 0, 0xE0F2);
  define("TMR5", kTmr, 0, 0xFFFF);
  define("PR5", kPr, 0xFFFF, 0xFFFF);
  owner_id_ = clock_.add_owner(*this);
  con_ = reg_at(kCon);
  tmr_ = reg_at(kTmr);
  pr_ = reg_at(kPr);
  tmr_->on_read = [this] { return count(); };
  // The count before a write follows the settings in force until then.
  // A write to TMR5 also clears the prescaler; other writes keep its phase.
  tmr_->on_write = [this](uint32_t, uint32_t) { restart(tmr_->value, clock_.now()); };
  con_->on_write = [this](uint32_t, uint32_t) { restart(count_before_change(), last_tick()); };
  pr_->on_write = [this](uint32_t, uint32_t) { restart(count_before_change(), last_tick()); };
}

bool Timer5::write(uint32_t offset, Op op, uint32_t value, uint32_t lanes) {
  // SET/CLR/INV of TMR5 act on the live count.
  if (offset == kTmr) tmr_->value = count();
  return RegisterBlock::write(offset, op, value, lanes);
}

unsigned Timer5::prescale() const { return kPrescale[(con_->value >> 4) & 7]; }

uint32_t Timer5::count_before_change() const {
  if (!running_) return sync_count_;
  return (sync_count_ + (clock_.now() - sync_time_) / running_prescale_) & 0xFFFF;
}

uint32_t Timer5::count() const { return count_before_change(); }

Cycles Timer5::last_tick() const {
  if (!running_) return clock_.now();
  return clock_.now() - (clock_.now() - sync_time_) % running_prescale_;
}

Cycles Timer5::next_period_end() const { return next_end_; }

Cycles Timer5::period_cycles() const { return static_cast<Cycles>(pr_->value + 1) * prescale(); }

void Timer5::restart(uint32_t count_now, Cycles at) {
  sync_count_ = count_now & 0xFFFF;
  sync_time_ = at;
  tmr_->value = sync_count_;
  clock_.cancel(event_);
  event_ = 0;
  next_end_ = UINT64_MAX;
  running_ = false;
  const uint32_t con = con_->value;
  if (!(con & kOn)) return;
  if (con & kTcs) {
    record_.gap(clock_.now(), name(), "T5CON.TCS = 1 (external clock on T5CK) is not modelled");
    return;
  }
  if (con & kTgate) {
    record_.gap(clock_.now(), name(), "T5CON.TGATE = 1 (gated counting) is not modelled");
    return;
  }
  if (pr_->value == 0) {
    record_.gap(clock_.now(), name(), "PR5 = 0 is not modelled");
    return;
  }
  running_ = true;
  running_prescale_ = prescale();
  const uint32_t pr = pr_->value;
  // Counts up to PR5 and one more tick back to 0; a count above PR5 first
  // runs through 0xFFFF and wraps.
  const uint64_t ticks = sync_count_ <= pr ? pr - sync_count_ + 1 : 0x10000 - sync_count_ + pr + 1;
  schedule_end(sync_time_ + ticks * running_prescale_);
}

void Timer5::schedule_end(Cycles at) {
  next_end_ = at;
  event_ = clock_.schedule(at, [this] { period_end(); }, {owner_id_, 0, 0});
}

void Timer5::period_end() {
  event_ = 0;
  sync_count_ = 0;
  sync_time_ = clock_.now();
  intc_.raise(irq::kTimer5);
  schedule_end(sync_time_ + static_cast<Cycles>(pr_->value + 1) * running_prescale_);
}

void Timer5::restore(const State& s) {
  restore_registers(s.registers);
  running_ = s.running;
  running_prescale_ = s.running_prescale;
  sync_time_ = s.sync_time;
  next_end_ = s.next_end;
  sync_count_ = s.sync_count;
  event_ = s.event;
}

void Timer5::reset() {
  clock_.cancel(event_);
  event_ = 0;
  reset_registers();
  running_ = false;
  sync_count_ = 0;
  sync_time_ = clock_.now();
  next_end_ = UINT64_MAX;
}

}  // namespace sim
