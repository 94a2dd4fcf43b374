#include "cli/vcd_writer.h"

#include <algorithm>
#include <cstdint>
#include <map>

#include "cli/motor_state.h"

namespace sim::cli {
namespace {

// VCD identifiers: short printable codes "!", "\"", ... in order.
std::string identifier(size_t index) {
  std::string id;
  do {
    id += static_cast<char>('!' + index % 94);
    index /= 94;
  } while (index > 0);
  return id;
}

char pin_value(const PinView& p) { return p.output ? (p.level ? '1' : '0') : 'z'; }

struct Motor {
  std::string name, forward, back, id;
  int value(const std::map<std::string, PinView>& pins) const {
    auto get = [&](const std::string& n) { auto it = pins.find(n); return it == pins.end() ? PinView{} : it->second; };
    return static_cast<int>(motor_view(get(forward), get(back)));
  }
};

}  // namespace

const std::vector<std::string>& default_vcd_pins() {
  static const std::vector<std::string> pins = {"RA1", "RA2", "RA3", "RB0", "RB1", "RB2", "RB3", "RB10", "RB11", "RB13"};
  return pins;
}

void write_vcd(std::ostream& out, const std::vector<PinEvent>& events, Cycles end, const std::vector<std::string>& pins,
               VcdExtraSignals* extra) {
  std::map<std::string, std::string> ids;
  for (size_t i = 0; i < pins.size(); ++i) ids[pins[i]] = identifier(i);
  std::vector<Motor> motors = {{"left_motor", kLeftForwardPin, kLeftBackPin, identifier(pins.size())},
                               {"right_motor", kRightForwardPin, kRightBackPin, identifier(pins.size() + 1)}};
  const std::vector<VcdExtraSignals::Signal> extras = extra ? extra->signals() : std::vector<VcdExtraSignals::Signal>{};
  std::vector<std::string> extra_ids;
  std::vector<char> extra_value;
  for (size_t k = 0; k < extras.size(); ++k) {
    extra_ids.push_back(identifier(pins.size() + motors.size() + k));
    extra_value.push_back(extras[k].initial);
  }

  out << "$version trundor-sim $end\n"
         "$comment pins: 0/1 driven by the chip, z an input; motors: 0 off, 1 hold, 2 forward, 3 back, 4 both high $end\n"
         "$timescale 1ns $end\n"
         "$scope module board $end\n";
  for (const auto& p : pins) out << "$var wire 1 " << ids[p] << ' ' << p << " $end\n";
  for (const auto& m : motors) out << "$var real 64 " << m.id << ' ' << m.name << " $end\n";
  for (size_t k = 0; k < extras.size(); ++k) out << "$var wire 1 " << extra_ids[k] << ' ' << extras[k].name << " $end\n";
  out << "$upscope $end\n$enddefinitions $end\n";

  // Every pin starts as an input, as after a power-on reset.
  std::map<std::string, PinView> state;
  out << "#0\n$dumpvars\n";
  for (const auto& p : pins) out << 'z' << ids[p] << '\n';
  std::vector<int> motor_value;
  for (const auto& m : motors) {
    motor_value.push_back(m.value(state));
    out << 'r' << motor_value.back() << ' ' << m.id << '\n';
  }
  for (size_t k = 0; k < extras.size(); ++k) out << extra_value[k] << extra_ids[k] << '\n';
  out << "$end\n";

  // Changes at one time stamp are written once, with the final value.
  // Extra changes are merged in by time.
  size_t i = 0;
  uint64_t last_ns = 0;
  // Extra changes after the end of the run are left out (the last SPI frame
  // may still be shifting when the run stops).
  const uint64_t end_of_run_ns = cycles_to_ns(end);
  VcdChange pending{};
  auto next_extra = [&] { return extra && extra->next(pending) && pending.t_ns <= end_of_run_ns; };
  bool have_extra = next_extra();
  while (i < events.size() || have_extra) {
    const uint64_t pin_ns = i < events.size() ? cycles_to_ns(events[i].t) : UINT64_MAX;
    const uint64_t ns = have_extra ? std::min(pin_ns, pending.t_ns) : pin_ns;
    std::string changes;
    for (; have_extra && pending.t_ns == ns; have_extra = next_extra()) {
      if (pending.signal >= extras.size() || extra_value[pending.signal] == pending.value) continue;
      extra_value[pending.signal] = pending.value;
      changes += std::string(1, pending.value) + extra_ids[pending.signal] + "\n";
    }
    if (pin_ns != ns) {
      if (!changes.empty()) {
        if (ns != last_ns) out << '#' << ns << '\n';
        last_ns = ns;
        out << changes;
      }
      continue;
    }
    const Cycles t = events[i].t;
    std::map<std::string, PinView> before = state;
    for (; i < events.size() && events[i].t == t; ++i) state[events[i].pin] = {events[i].output, events[i].level};
    for (const auto& p : pins) {
      auto now = state.find(p);
      if (now == state.end()) continue;
      auto was = before.find(p);
      const char v = pin_value(now->second);
      if (was == before.end() ? v != 'z' : v != pin_value(was->second)) changes += std::string(1, v) + ids[p] + "\n";
    }
    for (size_t m = 0; m < motors.size(); ++m) {
      const int v = motors[m].value(state);
      if (v != motor_value[m]) {
        motor_value[m] = v;
        changes += "r" + std::to_string(v) + " " + motors[m].id + "\n";
      }
    }
    if (!changes.empty()) {
      if (cycles_to_ns(t) != last_ns) out << '#' << cycles_to_ns(t) << '\n';
      last_ns = cycles_to_ns(t);
      out << changes;
    }
  }
  const uint64_t end_ns = cycles_to_ns(end);
  if (end_ns > last_ns) out << '#' << end_ns << '\n';
}

}  // namespace sim::cli
