#include "chip/pps.h"

#include <array>

#include "chip/system_control.h"

namespace sim {

namespace {

// Output selection register offsets from kOutputBase: RPAnR at 4n, RPBnR at
// 0x2C + 4n. Input selection offsets from kInputBase.
constexpr uint32_t output_offset(Pin p) {
  return port_of(p) == kPortA ? 4u * bit_of(p) : 0x2Cu + 4u * bit_of(p);
}
constexpr uint32_t kU2rxrOffset = 0x58;
constexpr uint32_t kSdi1rOffset = 0x84;

// PPS group of each pin (the same pin sets serve inputs and outputs).
int group_of(Pin p) {
  switch (p) {
    case Pin::RA0: case Pin::RB3: case Pin::RB4: case Pin::RB15: case Pin::RB7: return 1;
    case Pin::RA1: case Pin::RB5: case Pin::RB1: case Pin::RB11: case Pin::RB8: return 2;
    case Pin::RA2: case Pin::RA4: case Pin::RB13: case Pin::RB2: return 3;
    case Pin::RA3: case Pin::RB14: case Pin::RB0: case Pin::RB10: case Pin::RB9: return 4;
  }
  return 0;
}

// Output function codes 0..15 per group.
OutputFunction decode(int group, uint32_t code) {
  using F = OutputFunction;
  static constexpr std::array<F, 8> g1 = {F::None, F::U1TX, F::U2RTS, F::SS1, F::None, F::OC1, F::None, F::C2OUT};
  static constexpr std::array<F, 8> g2 = {F::None, F::None, F::None, F::SDO1, F::SDO2, F::OC2, F::None, F::C3OUT};
  static constexpr std::array<F, 8> g3 = {F::None, F::None, F::None, F::SDO1, F::SDO2, F::OC4, F::OC5, F::REFCLKO};
  static constexpr std::array<F, 8> g4 = {F::None, F::U1RTS, F::U2TX, F::None, F::SS2, F::OC3, F::None, F::C1OUT};
  if (code >= 8) return F::None;
  switch (group) {
    case 1: return g1[code];
    case 2: return g2[code];
    case 3: return g3[code];
    case 4: return g4[code];
  }
  return F::None;
}

// Input group 2 (U2RX, SDI1): code = position of the pin in the group.
constexpr std::array<Pin, 5> kGroup2Inputs = {Pin::RA1, Pin::RB5, Pin::RB1, Pin::RB11, Pin::RB8};

}  // namespace

const char* output_function_name(OutputFunction f) {
  static constexpr std::array<const char*, 18> names = {
      "none", "U1TX", "U2RTS", "SS1", "OC1", "C2OUT", "SDO1", "SDO2", "OC2",
      "C3OUT", "OC4", "OC5", "REFCLKO", "U1RTS", "U2TX", "SS2", "OC3", "C1OUT",
  };
  return names[static_cast<size_t>(f)];
}

Pps::Pps(Clock& clock, Record& record, const SystemControl& system)
    : clock_(clock), record_(record), system_(system) {
  // Offsets are relative to kInputBase; the output block sits 0x100 above.
  define("U2RXR", kU2rxrOffset, 0, 0xF, false);
  define("SDI1R", kSdi1rOffset, 0, 0xF, false);
  for (Pin p : kAllPins) {
    Reg& r = define(std::string("RP") + std::string(pin_name(p)).substr(1) + "R", 0x100 + output_offset(p), 0, 0xF, false);
    r.on_write = [this](uint32_t, uint32_t) {
      decode_outputs();
      outputs_changed();
    };
  }
}

bool Pps::write(uint32_t offset, Op op, uint32_t value, uint32_t lanes) {
  if (system_.io_locked()) {
    if (reg_at(offset) == nullptr) return false;
    record_.note(clock_.now(), "PPS", "write to " + reg_at(offset)->name + " ignored: CFGCON.IOLOCK is set");
    return true;
  }
  return RegisterBlock::write(offset, op, value, lanes);
}

void Pps::decode_outputs() {
  pins_with_.fill(0);
  for (Pin p : kAllPins) {
    const OutputFunction f = decode(group_of(p), reg_at(0x100 + output_offset(p))->value);
    outputs_[static_cast<size_t>(p)] = f;
    pins_with_[static_cast<size_t>(f)] |= 1u << static_cast<size_t>(p);
  }
}

std::optional<Pin> Pps::input_pin(InputFunction f) const {
  uint32_t offset = f == InputFunction::U2RX ? kU2rxrOffset : kSdi1rOffset;
  uint32_t code = reg_at(offset)->value;
  if (code < kGroup2Inputs.size()) return kGroup2Inputs[code];
  return std::nullopt;
}

void Pps::reset() {
  reset_registers();
  decode_outputs();
  outputs_changed();
}

void Pps::outputs_changed() {
  for (auto& l : output_listeners_) l();
}

}  // namespace sim
