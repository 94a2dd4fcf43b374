#include "chip/core_timer.h"

namespace sim {

uint32_t CoreTimer::count() const {
  return base_count_ + static_cast<uint32_t>((clock_.now() - base_time_) / 2);
}

void CoreTimer::set_count(uint32_t value) {
  base_count_ = value;
  base_time_ = clock_.now();
  schedule_match();
}

void CoreTimer::set_compare(uint32_t value) {
  compare_ = value;
  ti_ = false;
  schedule_match();
}

void CoreTimer::schedule_match() {
  clock_.cancel(event_);
  // Count ticks at base_time_ + 2k; the match is the next tick at which
  // Count equals Compare (a full turn of 2^32 ticks if it equals it now).
  const uint64_t elapsed = (clock_.now() - base_time_) / 2;
  uint64_t k = static_cast<uint32_t>(compare_ - base_count_);
  if (k <= elapsed) k += ((elapsed - k) / (1ull << 32) + 1) << 32;
  event_ = clock_.schedule(base_time_ + 2 * k, [this] { match(); }, {owner_id_, 0, 0});
}

void CoreTimer::match() {
  event_ = 0;
  ti_ = true;
  intc_.raise(irq::kCoreTimer);
  schedule_match();
}

void CoreTimer::reset() {
  clock_.cancel(event_);
  event_ = 0;
  base_count_ = 0;
  base_time_ = clock_.now();
  compare_ = 0;
  ti_ = false;
  schedule_match();
}

}  // namespace sim
