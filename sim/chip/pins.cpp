#include "chip/pins.h"

namespace sim {

namespace {
constexpr std::array<std::string_view, 19> kNames = {
    "RA0", "RA1", "RA2", "RA3", "RA4",  "RB0",  "RB1",  "RB2",  "RB3",  "RB4",
    "RB5", "RB7", "RB8", "RB9", "RB10", "RB11", "RB13", "RB14", "RB15",
};
}  // namespace

std::string_view pin_name(Pin p) { return kNames[static_cast<size_t>(p)]; }

std::optional<Pin> pin_from_name(std::string_view name) {
  for (Pin p : kAllPins)
    if (pin_name(p) == name) return p;
  return std::nullopt;
}

std::optional<Pin> pin_at(int port, int bit) {
  for (Pin p : kAllPins)
    if (port_of(p) == port && bit_of(p) == bit) return p;
  return std::nullopt;
}

}  // namespace sim
