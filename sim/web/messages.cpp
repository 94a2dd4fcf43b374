/*
 * Turns the text of a page's message into a Request, or into the reason why it was refused.
 * check_message goes from the outside in: size, JSON, kind, field names, then the kind's own check
 * of its values. Nothing is kept between calls, and nothing here touches the board, so a refusal
 * needs no undoing.
 */
#include "web/messages.h"

#include <cmath>
#include <array>

#include <nlohmann/json.hpp>

namespace sim::web {
namespace {

using nlohmann::json;

Checked refuse(std::string why) { return {std::nullopt, std::move(why)}; }

// The fields of a message other than those its kind has, if any.
using Fields = std::array<const char*, 2>;  // unused places are null

std::string unexpected_field(const json& m, const Fields& fields) {
  for (const auto& [key, value] : m.items()) {
    bool known = key == "kind";
    // An unused place must be skipped before the comparison: a std::string cannot be compared with
    // a null pointer.
    for (const char* f : fields) known = known || (f != nullptr && key == f);
    if (!known) return key;
  }
  return {};
}

// A JSON string's characters U+0000..U+00FF as bytes; false if another
// character is in it (the terminal sends bytes, not text).
bool latin1_bytes(const std::string& utf8, std::string& bytes, std::string& bad) {
  bytes.clear();
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      // Joins the two bytes of one character and steps over the second: C3 A9 gives 0x03 << 6 |
      // 0x29, which is E9.
      bytes += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    } else {
      // The parser has checked the encoding: this starts a character above U+00FF.
      size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      bad = utf8.substr(i, n);
      return false;
    }
  }
  return true;
}

Checked check_step(const json& m) {
  const auto it = m.find("ms");
  if (it == m.end()) return refuse("step: \"ms\" is missing");
  // 1.0 is refused too: the parser makes it a floating-point number, not an integer.
  if (!it->is_number_integer() || (it->get<int64_t>() != 1 && it->get<int64_t>() != 50))
    return refuse("step: \"ms\" must be 1 or 50, not " + it->dump());
  return {StepRequest{static_cast<int>(it->get<int64_t>())}, {}};
}

Checked check_speed(const json& m) {
  const auto it = m.find("value");
  if (it == m.end()) return refuse("speed: \"value\" is missing");
  if (it->is_string() && it->get<std::string>() == "max") return {SpeedRequest{std::nullopt}, {}};
  if (!it->is_number()) return refuse("speed: \"value\" must be a number or \"max\", not " + it->dump());
  const double x = it->get<double>();
  if (!std::isfinite(x) || x < kMinSpeed || x > kMaxSpeed)
    return refuse("speed: \"value\" " + it->dump() + " is out of range 0.1..100");
  return {SpeedRequest{x}, {}};
}

Checked check_input(const json& m) {
  const auto channel = m.find("channel");
  const auto code = m.find("code");
  if (channel == m.end()) return refuse("input: \"channel\" is missing");
  if (code == m.end()) return refuse("input: \"code\" is missing");
  Knob knob;
  // A channel that is not a string compares unequal to both names and so ends in the refusal
  // below.
  if (*channel == "an1") {
    knob = Knob::An1;
  } else if (*channel == "an5") {
    knob = Knob::An5;
  } else {
    return refuse("input: \"channel\" must be \"an1\" or \"an5\", not " + channel->dump());
  }
  // A whole number too large for int64_t is caught as well: 18446744073709551615 converts to -1,
  // and still larger ones are parsed as floating point.
  if (!code->is_number_integer() || code->get<int64_t>() < 0 || code->get<int64_t>() > kMaxCode)
    return refuse("input: \"code\" must be a whole number 0..1023, not " + code->dump());
  return {InputRequest{knob, static_cast<int>(code->get<int64_t>())}, {}};
}

Checked check_type(const json& m) {
  const auto it = m.find("text");
  if (it == m.end()) return refuse("type: \"text\" is missing");
  if (!it->is_string()) return refuse("type: \"text\" must be a string, not " + it->dump());
  std::string bytes, bad;
  if (!latin1_bytes(it->get<std::string>(), bytes, bad))
    return refuse("type: \"" + bad + "\" is not a byte: the terminal sends characters U+0000..U+00FF only");
  if (bytes.empty()) return refuse("type: \"text\" is empty");
  // There is one byte per character by now, so 256 times é passes though it is 512 bytes of UTF-8.
  if (bytes.size() > kMaxTypedBytes)
    return refuse("type: \"text\" has " + std::to_string(bytes.size()) + " characters, at most 256 at a time");
  return {TypeRequest{std::move(bytes)}, {}};
}

}  // namespace

Checked check_message(std::string_view text) {
  if (text.size() > kMaxMessageBytes)
    return refuse("message of " + std::to_string(text.size()) + " bytes: at most 4096");
  // With false as the last argument a syntax error gives a discarded value instead of an
  // exception.
  const json m = json::parse(text, nullptr, false);
  if (m.is_discarded()) return refuse("message is not JSON");
  if (!m.is_object()) return refuse("message is not a JSON object");
  const auto kind_it = m.find("kind");
  if (kind_it == m.end() || !kind_it->is_string()) return refuse("message has no \"kind\"");
  const std::string kind = kind_it->get<std::string>();

  struct Kind {
    const char* name;
    Fields fields;
    Checked (*check)(const json&);
  };
  // A kind's fields must name everything its check looks up, since any other field is refused
  // before the check runs.
  static const Kind kinds[] = {
      {"run", {}, [](const json&) { return Checked{RunRequest{}, {}}; }},
      {"pause", {}, [](const json&) { return Checked{PauseRequest{}, {}}; }},
      {"step", {"ms"}, check_step},
      {"speed", {"value"}, check_speed},
      {"input", {"channel", "code"}, check_input},
      {"type", {"text"}, check_type},
  };
  for (const Kind& k : kinds) {
    if (kind != k.name) continue;
    // So {"kind": "step", "mss": 1} is refused for "mss", not for the missing "ms".
    const std::string extra = unexpected_field(m, k.fields);
    if (!extra.empty()) return refuse(kind + ": unknown field \"" + extra + "\"");
    return k.check(m);
  }
  return refuse("unknown kind " + kind_it->dump());
}

std::string error_reply(const std::string& why) {
  // By default dump() throws on invalid UTF-8; with replace, such bytes become U+FFFD and the page
  // can still get its answer.
  return nlohmann::json{{"kind", "error"}, {"error", why}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace sim::web
