// What a page may ask of the live board, and the checks every message from
// a page passes before anything changes. A message is a JSON object in a
// text frame of at most kMaxMessageBytes, with a "kind" and exactly the
// fields of that kind:
//
//   {"kind": "run"}                      simulated time runs at the chosen speed
//   {"kind": "pause"}                    simulated time stands still
//   {"kind": "step", "ms": 1 | 50}       pause, then run that much simulated time
//   {"kind": "speed", "value": X}        X times real time, 0.1..100, or "max"
//   {"kind": "input", "channel": "an1" | "an5", "code": 0..1023}
//   {"kind": "type", "text": T}          bytes for the serial terminal to type:
//                                        1..256 characters, each U+0000..U+00FF
//
// Anything else is answered with an error message and changes nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace sim::web {

inline constexpr size_t kMaxMessageBytes = 4096;
inline constexpr size_t kMaxTypedBytes = 256;
inline constexpr double kMinSpeed = 0.1;
inline constexpr double kMaxSpeed = 100;
inline constexpr int kMaxCode = 1023;

struct RunRequest {};
struct PauseRequest {};
struct StepRequest {
  int ms;
};
struct SpeedRequest {
  std::optional<double> times_real_time;  // none: as fast as it goes
};
enum class Knob { An1, An5 };
struct InputRequest {
  Knob knob;
  int code;
};
struct TypeRequest {
  std::string bytes;
};
using Request = std::variant<RunRequest, PauseRequest, StepRequest, SpeedRequest, InputRequest, TypeRequest>;

// Either a request or why the message was refused.
struct Checked {
  std::optional<Request> request;
  std::string error;
};

Checked check_message(std::string_view text);

// The answer to a refused message: {"kind": "error", "error": why}.
std::string error_reply(const std::string& why);

}  // namespace sim::web
