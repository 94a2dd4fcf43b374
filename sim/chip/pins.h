// The 19 port pins of the 28-pin PIC32MX250F128B: RA0..RA4, RB0..RB5,
// RB7..RB11, RB13..RB15 (RB6 and RB12 are VBUS and VUSB3V3 on this part).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace sim {

enum class Pin : uint8_t {
  RA0, RA1, RA2, RA3, RA4,
  RB0, RB1, RB2, RB3, RB4, RB5, RB7, RB8, RB9, RB10, RB11, RB13, RB14, RB15,
};

inline constexpr std::array<Pin, 19> kAllPins = {
    Pin::RA0, Pin::RA1, Pin::RA2, Pin::RA3, Pin::RA4,  Pin::RB0,  Pin::RB1,  Pin::RB2,  Pin::RB3,  Pin::RB4,
    Pin::RB5, Pin::RB7, Pin::RB8, Pin::RB9, Pin::RB10, Pin::RB11, Pin::RB13, Pin::RB14, Pin::RB15,
};

inline constexpr int kPortA = 0;
inline constexpr int kPortB = 1;

// Port (kPortA or kPortB) and bit number of a pin.
constexpr int port_of(Pin p) { return static_cast<int>(p) <= static_cast<int>(Pin::RA4) ? kPortA : kPortB; }
constexpr int bit_of(Pin p) {
  constexpr std::array<uint8_t, 19> bits = {0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 13, 14, 15};
  return bits[static_cast<int>(p)];
}
constexpr uint32_t mask_of(Pin p) { return 1u << bit_of(p); }

// "RA2", "RB13", ...
std::string_view pin_name(Pin p);
// The pin called `name`, if the chip has one.
std::optional<Pin> pin_from_name(std::string_view name);
// The pin at (port, bit), if the chip has one.
std::optional<Pin> pin_at(int port, int bit);

}  // namespace sim
