#include "cli/spi_bits.h"

#include <utility>

namespace sim::cli {

SpiBitSignals::SpiBitSignals(const RecordLog& record, std::vector<Spi1::SckSetting> sck, TraceId cs, TraceId dc,
                             TraceId rst)
    : record_(record), sck_(std::move(sck)), cs_(cs), dc_(dc), rst_(rst) {}

std::vector<VcdExtraSignals::Signal> SpiBitSignals::signals() const {
  // CS, DC and RST are inputs (floating) until the firmware drives them.
  return {{"sck", '0'}, {"sdo", '0'}, {"cs", 'z'}, {"dc", 'z'}, {"rst", 'z'}};
}

Cycles SpiBitSignals::period_at(Cycles t) const {
  Cycles period = sck_.empty() ? 2 : sck_.front().period;
  for (const Spi1::SckSetting& s : sck_)
    if (s.t <= t) period = s.period;
  return period;
}

bool SpiBitSignals::next_bit_change(VcdChange& c) {
  // Per frame: its first bit onto SDO; then for each bit SCK rising half a
  // period in, SCK falling at its end, and with that the next bit onto SDO.
  while (frame_ < record_.spi_frames.size()) {
    const SpiFrame& f = record_.spi_frames[frame_];
    const Cycles period = period_at(f.t);
    auto bit = [&](int i) { return ((f.value >> (f.bits - 1 - i)) & 1u) ? '1' : '0'; };
    const int edge = edge_++;
    if (edge == 0) {
      c = {cycles_to_ns(f.t), kSdo, bit(0)};
      return true;
    }
    const int i = (edge - 1) / 3;
    const int step = (edge - 1) % 3;
    if (i >= f.bits || (step == 2 && i + 1 >= f.bits)) {
      frame_++;
      edge_ = 0;
      continue;
    }
    if (step == 0)
      c = {cycles_to_ns(f.t + i * period + period / 2), kSck, '1'};
    else if (step == 1)
      c = {cycles_to_ns(f.t + (i + 1) * period), kSck, '0'};
    else
      c = {cycles_to_ns(f.t + (i + 1) * period), kSdo, bit(i + 1)};
    return true;
  }
  return false;
}

bool SpiBitSignals::next_pin_change(VcdChange& c) {
  for (; pin_ < record_.pins.size(); pin_++) {
    const PinEvent& e = record_.pins[pin_];
    size_t signal;
    if (e.pin == cs_)
      signal = kCs;
    else if (e.pin == dc_)
      signal = kDc;
    else if (e.pin == rst_)
      signal = kRst;
    else
      continue;
    c = {cycles_to_ns(e.t), signal, e.output ? (e.level ? '1' : '0') : 'z'};
    pin_++;
    return true;
  }
  return false;
}

bool SpiBitSignals::next(VcdChange& c) {
  if (!have_bit_) have_bit_ = next_bit_change(bit_);
  if (!have_pin_) have_pin_ = next_pin_change(pin_change_);
  if (!have_bit_ && !have_pin_) return false;
  // Pins first at equal times: CS falls before the first SCK edge.
  if (have_pin_ && (!have_bit_ || pin_change_.t_ns <= bit_.t_ns)) {
    c = pin_change_;
    have_pin_ = false;
    return true;
  }
  c = bit_;
  have_bit_ = false;
  return true;
}

}  // namespace sim::cli
