#include "chip/adc.h"

#include <algorithm>
#include <string>

namespace sim {

namespace {
constexpr uint32_t kCon1 = 0x00, kCon2 = 0x10, kCon3 = 0x20, kChs = 0x40, kCssl = 0x50, kBuf0 = 0x70;
constexpr uint32_t kOn = 1u << 15, kAsam = 1u << 2, kSamp = 1u << 1, kDone = 1u << 0;
constexpr int kBuffers = 16;

bool on_package(int channel) { return channel <= 5 || (channel >= 9 && channel <= 11); }
}  // namespace

Adc::Adc(Clock& clock, Record& record, InterruptController& intc) : clock_(clock), record_(record), intc_(intc) {
  define("AD1CON1", kCon1, 0, 0xE7F7);
  define("AD1CON2", kCon2, 0, 0xF43F);
  define("AD1CON3", kCon3, 0, 0x9FFF);
  define("AD1CHS", kChs, 0, 0x8F8F0000);
  define("AD1CSSL", kCssl, 0, 0xFFFF);
  for (int n = 0; n < kBuffers; ++n) {
    Reg& buf = define("ADC1BUF" + std::string(1, "0123456789ABCDEF"[n]), kBuf0 + 0x10 * n, 0, 0, false);
    buf.on_read = [this, n] { return static_cast<uint32_t>(buffer(n)); };
  }
  owner_id_ = clock_.add_owner(*this);
  con1_ = reg_at(kCon1);
  con2_ = reg_at(kCon2);
  con3_ = reg_at(kCon3);
  chs_ = reg_at(kChs);
  cssl_ = reg_at(kCssl);
  con1_->on_read = [this] {
    uint32_t v = con1_->value;
    if (!running_) return v;
    v &= ~(kSamp | kDone);
    if ((clock_.now() - start_) % period_ < static_cast<Cycles>(config_.samc) * tad_cycles()) v |= kSamp;
    if (completed() > done_cleared_) v |= kDone;
    return v;
  };
  con1_->on_write = [this](uint32_t before, uint32_t) {
    if (running_ && (before & kDone) && !(con1_->value & kDone)) done_cleared_ = completed();
    reconfigure();
  };
  for (Reg* r : {con2_, con3_, chs_, cssl_}) r->on_write = [this](uint32_t, uint32_t) { reconfigure(); };
  intc_.on_flag_write([this] {
    if (flag_event_ == 0) schedule_flag();
  });
}

bool Adc::write(uint32_t offset, Op op, uint32_t value, uint32_t lanes) {
  // SET/CLR/INV of AD1CON1 act on the live SAMP and DONE bits.
  if (offset == kCon1) con1_->value = con1_->on_read();
  return RegisterBlock::write(offset, op, value, lanes);
}

void Adc::set_source(int channel, Source volts) { sources_.at(channel) = std::move(volts); }

Cycles Adc::tad_cycles() const { return 2 * (static_cast<Cycles>(config_.adcs) + 1); }
Cycles Adc::result_cycles() const { return (static_cast<Cycles>(config_.samc) + kConversionTad) * tad_cycles(); }

Adc::Config Adc::read_config() const {
  Config c;
  c.con1 = con1_->value & ~(kSamp | kDone);
  c.con2 = con2_->value;
  c.con3 = con3_->value;
  c.chs = chs_->value;
  c.cssl = cssl_->value;
  c.samc = (c.con3 >> 8) & 0x1F;
  c.adcs = c.con3 & 0xFF;
  c.alts = c.con2 & 1;
  c.group = ((c.con2 >> 2) & 0xF) + 1;
  c.ch0sa = (c.chs >> 16) & 0xF;
  c.ch0sb = (c.chs >> 24) & 0xF;
  c.scan.clear();
  if (c.con2 & (1u << 10))
    for (int ch = 0; ch < 16; ++ch)
      if (c.cssl & (1u << ch)) c.scan.push_back(ch);
  return c;
}

bool Adc::covered(const Config& c) {
  auto gap = [this](const char* what) {
    record_.gap(clock_.now(), name(), what);
    return false;
  };
  if (!(c.con1 & kAsam)) return gap("AD1CON1.ASAM = 0 (sampling started by software) is not modelled");
  if (((c.con1 >> 5) & 7) != 7) return gap("AD1CON1.SSRC other than 111 (auto-convert) is not modelled");
  if ((c.con1 >> 8) & 7) return gap("AD1CON1.FORM other than 000 (integer results) is not modelled");
  if (c.con1 & (1u << 4)) return gap("AD1CON1.CLRASAM = 1 is not modelled");
  if ((c.con2 >> 13) & 7) return gap("AD1CON2.VCFG other than 000 (external references) is not modelled");
  if (c.con2 & (1u << 12)) return gap("AD1CON2.OFFCAL = 1 is not modelled");
  if (c.con2 & (1u << 1)) return gap("AD1CON2.BUFM = 1 (two 8-word buffers) is not modelled");
  if (c.con3 & (1u << 15)) return gap("AD1CON3.ADRC = 1 (internal RC clock) is not modelled");
  if (c.samc == 0) return gap("AD1CON3.SAMC = 0 is not modelled");
  if ((c.chs & (1u << 23)) || (c.alts && (c.chs & (1u << 31))))
    return gap("AD1CHS negative input AN1 (CH0NA/CH0NB = 1) is not modelled");
  if ((c.con2 & (1u << 10)) && c.scan.empty()) return gap("AD1CON2.CSCNA = 1 with no input in AD1CSSL is not modelled");
  return true;
}

void Adc::reconfigure() {
  Config next = read_config();
  const bool on = next.con1 & kOn;
  if (running_ && on && next == config_) return;  // nothing that matters changed
  settle();
  clock_.cancel(flag_event_);
  flag_event_ = 0;
  running_ = false;
  config_ = std::move(next);
  if (!on || !covered(config_)) return;
  running_ = true;
  start_ = clock_.now();
  period_ = result_cycles();
  done_cleared_ = 0;
  schedule_flag();
}

uint64_t Adc::completed() const { return (clock_.now() - start_) / period_; }

int Adc::channel_of(uint64_t k) const {
  uint64_t a_index = k;
  if (config_.alts) {
    if (k % 2 == 1) return config_.ch0sb;
    a_index = k / 2;
  }
  if (!config_.scan.empty()) return config_.scan[a_index % config_.scan.size()];
  return config_.ch0sa;
}

uint16_t Adc::convert(uint64_t k) {
  const int channel = channel_of(k);
  if (!on_package(channel)) {
    record_.gap(clock_.now(), name(), "input AN" + std::to_string(channel) + " (not on this package) is not modelled");
    return 0;
  }
  if (stuck_) return *stuck_;
  if (!sources_[channel]) return 0;
  // The input is held at the end of the sampling time.
  const Cycles held = start_ + k * period_ + static_cast<Cycles>(config_.samc) * tad_cycles();
  return static_cast<uint16_t>(scale_.code(sources_[channel](held)));
}

uint16_t Adc::buffer(int n) {
  if (!running_ || n >= static_cast<int>(config_.group)) return stored_[n];
  const uint64_t done = completed();
  if (done <= static_cast<uint64_t>(n)) return stored_[n];
  const uint64_t last = done - 1;
  return convert(last - (last - n) % config_.group);
}

void Adc::settle() {
  if (!running_) return;
  for (int n = 0; n < kBuffers; ++n) stored_[n] = buffer(n);
}

void Adc::schedule_flag() {
  if (!running_) return;
  if (intc_.flag(irq::kAdc) && !intc_.every_event_wanted(irq::kAdc)) return;  // nothing would change
  const Cycles every = period_ * config_.group;
  const uint64_t m = (clock_.now() - start_) / every + 1;
  flag_event_ = clock_.schedule(start_ + m * every, [this] { flag_event(); }, {owner_id_, 0, 0});
}

void Adc::flag_event() {
  flag_event_ = 0;
  intc_.raise(irq::kAdc);
  schedule_flag();
}

void Adc::restore(const State& s) {
  restore_registers(s.registers);
  stuck_ = s.stuck;
  stored_ = s.stored;
  config_ = s.config;
  running_ = s.running;
  start_ = s.start;
  period_ = s.period;
  done_cleared_ = s.done_cleared;
  flag_event_ = s.flag_event;
}

void Adc::reset() {
  clock_.cancel(flag_event_);
  flag_event_ = 0;
  reset_registers();
  running_ = false;
  stored_.fill(0);
  done_cleared_ = 0;
  config_ = read_config();
}

}  // namespace sim
