#include "chip/ports.h"

namespace sim {

namespace {
constexpr uint32_t kAnsel = 0x00, kTris = 0x10, kPort = 0x20, kLat = 0x30, kOdc = 0x40, kCnpu = 0x50, kCnpd = 0x60;
constexpr uint32_t kPortStride = 0x100;
constexpr uint32_t kPinsA = 0x001F;
constexpr uint32_t kPinsB = 0xEFBF;  // no RB6, no RB12
constexpr uint32_t kAnalogA = 0x0003;
constexpr uint32_t kAnalogB = 0xE00F;
}  // namespace

Ports::Ports(Clock& clock, Record& record, Pps& pps) : clock_(clock), record_(record), pps_(pps) {
  for (Pin p : kAllPins) {
    pins_[index(p)].rename(std::string(pin_name(p)));
    inputs_[index(p)].rename(std::string(pin_name(p)));
    traces_[index(p)] = record_.add_trace(std::string(pin_name(p)));
    // What the outside drives matters only where the chip does not drive.
    inputs_[index(p)].on_change([this, p](Level) { update(just(p)); });
  }
  for (int port : {kPortA, kPortB}) {
    const std::string x = port == kPortA ? "A" : "B";
    const uint32_t base = port * kPortStride;
    const uint32_t pins = port == kPortA ? kPinsA : kPinsB;
    const uint32_t analog = port == kPortA ? kAnalogA : kAnalogB;
    define("ANSEL" + x, base + kAnsel, analog, analog);
    define("TRIS" + x, base + kTris, pins, pins);
    Reg& portreg = define("PORT" + x, base + kPort, 0, 0);
    define("LAT" + x, base + kLat, 0, pins);
    define("ODC" + x, base + kOdc, 0, pins);
    define("CNPU" + x, base + kCnpu, 0, pins);
    define("CNPD" + x, base + kCnpd, 0, pins);
    portreg.on_read = [this, port] {
      uint32_t value = 0;
      for (Pin p : kAllPins)
        if (port_of(p) == port && level(p) && !is_analog(p)) value |= mask_of(p);
      return value;
    };
  }
  for (int port : {kPortA, kPortB})
    for (uint32_t i = 0; i < 7; ++i) regs_[port][i] = reg_at(port * kPortStride + 0x10 * i);
  pps_.on_output_change([this] { update(); });
}

uint32_t Ports::reg(int port, uint32_t offset) const { return regs_[port][offset / 0x10]->value; }

bool Ports::is_analog(Pin p) const { return reg(port_of(p), kAnsel) & mask_of(p); }
bool Ports::latch(Pin p) const { return reg(port_of(p), kLat) & mask_of(p); }
bool Ports::tris_input(Pin p) const { return reg(port_of(p), kTris) & mask_of(p); }

namespace {
// Port A's bits 0-4 are pins 0-4; port B's bits 0-5, 7-11 and 13-15 are
// pins 5-10, 11-15 and 16-18 (pins.h). Every register write asks this.
constexpr uint32_t pin_set_of(int port, uint32_t bits) {
  if (port == kPortA) return bits & kPinsA;
  return (bits & 0x3Fu) << 5 | ((bits >> 7) & 0x1Fu) << 11 | ((bits >> 13) & 0x7u) << 16;
}
static_assert([] {
  for (Pin p : kAllPins)
    if (pin_set_of(port_of(p), mask_of(p)) != 1u << static_cast<unsigned>(p)) return false;
  return pin_set_of(kPortB, 1u << 6 | 1u << 12) == 0;
}());
}  // namespace

Ports::PinSet Ports::pins_of_port(int port, uint32_t bits) { return pin_set_of(port, bits); }

bool Ports::write(uint32_t offset, Op op, uint32_t value, uint32_t lanes) {
  // A write to PORTx (or its aliases) is a write to LATx.
  if ((offset % kPortStride) == kPort) offset += kLat - kPort;
  const Reg* r = reg_at(offset);
  if (r == nullptr) return false;
  const uint32_t before = r->value;
  RegisterBlock::write(offset, op, value, lanes);
  // evaluate() reads only a pin's own bit of its own port's registers: only
  // the pins whose bits changed can change.
  update(pins_of_port(static_cast<int>(offset / kPortStride), before ^ r->value));
  return true;
}

Level Ports::evaluate(Pin p) const {
  const size_t i = index(p);
  if (fixed_output_[i]) return {true, *fixed_output_[i]};
  OutputFunction f = pps_.output_function(p);
  if (f != OutputFunction::None && function_level_[static_cast<size_t>(f)])
    return {true, *function_level_[static_cast<size_t>(f)]};
  const int port = port_of(p);
  const uint32_t m = mask_of(p);
  if (!(reg(port, kTris) & m)) {
    const bool high = reg(port, kLat) & m;
    const bool released = high && (reg(port, kOdc) & m);  // open drain lets go of a high
    if (!released) return {true, high};
  }
  if (inputs_[i].driven()) return {false, inputs_[i].high()};
  if (reg(port, kCnpu) & m) return {false, true};
  return {false, false};  // pulled down, or floating: reads low
}

void Ports::update(PinSet pins) {
  // In kAllPins order, which is the order of index().
  for (PinSet rest = pins & kEveryPin; rest != 0; rest &= rest - 1) {
    const Pin p = static_cast<Pin>(__builtin_ctz(rest));
    const Level now = evaluate(p);
    Wire& wire = pins_[index(p)];
    if (now == wire.level()) continue;
    record_.pin({clock_.now(), traces_[index(p)], now.driven, now.high});
    wire.set(now);
  }
}

void Ports::set_peripheral_output(Pin p, std::optional<bool> level) {
  fixed_output_[index(p)] = level;
  update(just(p));
}

void Ports::set_function_output(OutputFunction f, std::optional<bool> level) {
  function_level_[static_cast<size_t>(f)] = level;
  update(pps_.pins_with(f));
}

void Ports::clear_peripheral_outputs() {
  fixed_output_.fill(std::nullopt);
  function_level_.fill(std::nullopt);
}

Ports::State Ports::save() const {
  State s{save_registers(), {}, {}, fixed_output_, function_level_};
  for (size_t i = 0; i < pins_.size(); ++i) {
    s.pins[i] = pins_[i].level();
    s.inputs[i] = inputs_[i].level();
  }
  return s;
}

void Ports::restore(const State& s) {
  restore_registers(s.registers);
  for (size_t i = 0; i < pins_.size(); ++i) {
    pins_[i].restore(s.pins[i]);
    inputs_[i].restore(s.inputs[i]);
  }
  fixed_output_ = s.fixed_output;
  function_level_ = s.function_level;
}

void Ports::reset() {
  reset_registers();
  clear_peripheral_outputs();
  update();
}

void Ports::power_on() {
  reset_registers();
  clear_peripheral_outputs();
  for (Pin p : kAllPins) {
    const Level now = evaluate(p);
    record_.pin({clock_.now(), traces_[index(p)], now.driven, now.high});
    pins_[index(p)].set(now);
  }
}

}  // namespace sim
