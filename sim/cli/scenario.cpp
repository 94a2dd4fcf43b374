#include "cli/scenario.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace sim::cli {
namespace {

using nlohmann::json;

AnalogValue level_from_json(const json& j, const std::string& where) {
  if (j.is_number_integer() || j.is_number_unsigned()) return parse_analog(std::to_string(j.get<long long>()));
  if (j.is_string()) return parse_analog(j.get<std::string>());
  throw UsageError(where + ": a level is a code (600) or a string with volts (\"1.65V\")");
}

Cycles time_from_json(const json& j, const std::string& where) {
  if (!j.is_string()) throw UsageError(where + ": \"at\" is a string with a unit (\"500ms\")");
  return parse_duration(j.get<std::string>());
}

AnalogSignal signal_from_json(const json& j, const std::string& where) {
  if (!j.is_array()) return AnalogSignal(kInputScale, level_from_json(j, where).as_volts());
  if (j.empty()) throw UsageError(where + ": needs at least one point");
  std::vector<AnalogSignal::Point> points;
  for (size_t i = 0; i < j.size(); ++i) {
    const std::string at = where + "[" + std::to_string(i) + "]";
    const json& p = j[i];
    if (!p.is_object()) throw UsageError(at + ": a point is {\"at\": ..., \"level\": ...}");
    for (const auto& [key, value] : p.items()) {
      if (key != "at" && key != "level" && key != "ramp") throw UsageError(at + ": unknown key \"" + key + "\"");
    }
    if (!p.contains("at") || !p.contains("level")) throw UsageError(at + ": a point needs \"at\" and \"level\"");
    AnalogSignal::Point point;
    point.at = time_from_json(p["at"], at);
    point.volts = level_from_json(p["level"], at).as_volts();
    if (p.contains("ramp")) {
      if (!p["ramp"].is_boolean()) throw UsageError(at + ": \"ramp\" is true or false");
      point.ramp = p["ramp"].get<bool>();
    }
    if (!points.empty() && point.at < points.back().at) throw UsageError(at + ": points must be in time order");
    points.push_back(point);
  }
  return AnalogSignal(kInputScale, std::move(points));
}

}  // namespace

Scenario parse_scenario(const std::string& json_text, const std::string& name) {
  json j;
  try {
    j = json::parse(json_text);
  } catch (const json::parse_error& e) {
    std::string what = e.what();
    throw UsageError("scenario " + name + " is not valid JSON: " + what.substr(what.find(' ') + 1));
  }
  if (!j.is_object()) throw UsageError("scenario " + name + ": the top level is an object");
  for (const auto& [key, value] : j.items()) {
    if (key != "an1" && key != "an5" && key != "noise" && key != "for" && key != "description")
      throw UsageError("scenario " + name + ": unknown key \"" + key + "\"");
  }
  Scenario s;
  if (j.contains("an1")) s.an1 = signal_from_json(j["an1"], "scenario " + name + ": an1");
  if (j.contains("an5")) s.an5 = signal_from_json(j["an5"], "scenario " + name + ": an5");
  if (j.contains("for")) s.run_for = time_from_json(j["for"], "scenario " + name + ": for");
  if (j.contains("noise")) {
    const json& n = j["noise"];
    const std::string where = "scenario " + name + ": noise";
    if (!n.is_object() || !n.contains("codes") || !n["codes"].is_number_integer())
      throw UsageError(where + " is {\"codes\": N, \"seed\": S}");
    const int codes = n["codes"].get<int>();
    if (codes < 0 || codes > kInputScale.max_code) throw UsageError(where + ": codes out of range 0..1023");
    uint64_t seed = 0;
    if (n.contains("seed")) {
      if (!n["seed"].is_number_unsigned()) throw UsageError(where + ": seed is a whole number >= 0");
      seed = n["seed"].get<uint64_t>();
    }
    s.an1.set_noise(codes, seed, 1);
    s.an5.set_noise(codes, seed, 5);
  }
  return s;
}

Scenario load_scenario(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw UsageError("cannot open scenario " + path);
  std::stringstream text;
  text << in.rdbuf();
  return parse_scenario(text.str(), path);
}

}  // namespace sim::cli
