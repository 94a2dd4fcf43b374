#include "cli/event_json.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "chip/sysclk.h"

namespace sim::cli {

std::string spi_frame_json(const SpiFrame& f) {
  char line[112];
  std::snprintf(line, sizeof line, "{\"t_ns\":%llu,\"dc\":%d,\"cs\":%d,\"bits\":%d,\"value\":%lu}\n",
                static_cast<unsigned long long>(cycles_to_ns(f.t)), f.dc ? 1 : 0, f.cs ? 1 : 0, f.bits,
                static_cast<unsigned long>(f.value));
  return line;
}

std::string uart_byte_json(const UartByte& b, const char* type) {
  char line[112];
  std::snprintf(line, sizeof line, "{%s%s%s\"t_ns\":%llu,\"direction\":\"%s\",\"value\":%u}\n",
                type ? "\"type\":\"" : "", type ? type : "", type ? "\"," : "",
                static_cast<unsigned long long>(cycles_to_ns(b.t)), uart_direction_name(b.direction),
                static_cast<unsigned>(b.value));
  return line;
}

std::string pin_json(const PinEvent& e, const std::string& pin_as_json) {
  char line[96];
  std::snprintf(line, sizeof line, "{\"type\":\"pin\",\"t_ns\":%llu,\"pin\":", static_cast<unsigned long long>(cycles_to_ns(e.t)));
  std::string text = line;
  text += pin_as_json;
  text += e.output ? ",\"dir\":\"out\"" : ",\"dir\":\"in\"";
  text += e.level ? ",\"level\":1}\n" : ",\"level\":0}\n";
  return text;
}

std::string note_json(const char* type, const Note& n) {
  nlohmann::ordered_json j = {{"type", type}, {"t_ns", cycles_to_ns(n.t)}, {"source", n.source}, {"what", n.what}};
  std::string text = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  text += '\n';
  return text;
}

}  // namespace sim::cli
