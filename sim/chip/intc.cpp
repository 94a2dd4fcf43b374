#include "chip/intc.h"

#include <array>

namespace sim {

namespace {

constexpr uint32_t kIntcon = 0x00, kIntstat = 0x10, kIptmr = 0x20, kIfs0 = 0x30, kIec0 = 0x60, kIpc0 = 0x90;
constexpr uint32_t kMvec = 1u << 12;

}  // namespace

InterruptController::InterruptController() {
  define("INTCON", kIntcon, 0, 0x0001571F);
  define("INTSTAT", kIntstat, 0, 0, false);
  define("IPTMR", kIptmr, 0);
  define("IFS0", kIfs0, 0);
  define("IFS1", kIfs0 + 0x10, 0);
  define("IEC0", kIec0, 0);
  define("IEC1", kIec0 + 0x10, 0);
  for (int n = 0; n < 11; ++n) define("IPC" + std::to_string(n), kIpc0 + 0x10 * n, 0, 0x1F1F1F1F);
  // Pointers are taken once every register is defined.
  intcon_ = reg_at(kIntcon);
  intstat_ = reg_at(kIntstat);
  for (int n = 0; n < 2; ++n) {
    ifs_[n] = reg_at(kIfs0 + 0x10 * n);
    iec_[n] = reg_at(kIec0 + 0x10 * n);
    ifs_[n]->on_write = [this](uint32_t, uint32_t) {
      for (auto& l : flag_write_listeners_) l();
    };
  }
  for (int n = 0; n < 11; ++n) ipc_[n] = reg_at(kIpc0 + 0x10 * n);
}

uint32_t& InterruptController::ifs(int n) { return ifs_[n]->value; }
uint32_t& InterruptController::iec(int n) { return iec_[n]->value; }
const uint32_t& InterruptController::ifs(int n) const { return ifs_[n]->value; }
const uint32_t& InterruptController::iec(int n) const { return iec_[n]->value; }

void InterruptController::raise(int irq) {
  ifs(irq / 32) |= 1u << (irq % 32);
  for (auto& l : event_listeners_) l(irq);
}

void InterruptController::want_every_event(int irq, bool wanted) {
  wanted_[irq] += wanted ? 1 : -1;
  for (auto& l : flag_write_listeners_) l();  // a model that stopped signalling starts again
}

bool InterruptController::flag(int irq) const { return ifs(irq / 32) & (1u << (irq % 32)); }
void InterruptController::clear_flag(int irq) { ifs(irq / 32) &= ~(1u << (irq % 32)); }
bool InterruptController::enabled(int irq) const { return iec(irq / 32) & (1u << (irq % 32)); }

int InterruptController::priority_of_vector(int vector) const {
  return (ipc_[vector / 4]->value >> (8 * (vector % 4) + 2)) & 7;
}
int InterruptController::subpriority_of_vector(int vector) const {
  return (ipc_[vector / 4]->value >> (8 * (vector % 4))) & 3;
}
bool InterruptController::multi_vector() const { return intcon_->value & kMvec; }

std::optional<InterruptRequest> InterruptController::pick_request() const {
  std::optional<InterruptRequest> best;
  int best_sub = -1;
  for (int word = 0; word < 2; ++word) {
    uint32_t pending = ifs(word) & iec(word);
    while (pending != 0) {
      const int bit = __builtin_ctz(pending);
      pending &= pending - 1;
      const int irq = 32 * word + bit;
      const int vector = vector_of_irq(irq);
      const int ip = priority_of_vector(vector);
      if (ip == 0) continue;  // priority 0: the source is disabled
      const int is = subpriority_of_vector(vector);
      // IRQs come in rising vector order, so a tie keeps the lower vector.
      if (!best || ip > best->priority || (ip == best->priority && is > best_sub)) {
        best = InterruptRequest{vector, ip, irq};
        best_sub = is;
      }
    }
  }
  if (best && !multi_vector()) best->vector = 0;
  return best;
}

void InterruptController::taken(const InterruptRequest& r) {
  intstat_->value = (static_cast<uint32_t>(r.priority & 7) << 8) | static_cast<uint32_t>(r.vector & 0x3F);
}

void InterruptController::reset() { reset_registers(); }

InterruptController::State InterruptController::save() const {
  State s{save_registers(), {}};
  std::copy(std::begin(wanted_), std::end(wanted_), s.wanted.begin());
  return s;
}

void InterruptController::restore(const State& s) {
  restore_registers(s.registers);
  std::copy(s.wanted.begin(), s.wanted.end(), std::begin(wanted_));
}

}  // namespace sim
