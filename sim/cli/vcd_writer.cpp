#include "cli/vcd_writer.h"

#include <algorithm>
#include <cstdint>
#include <map>

#include "parts/h_bridge.h"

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

char pin_value(Level p) { return p.driven ? (p.high ? '1' : '0') : 'z'; }

}  // namespace

void write_vcd(std::ostream& out, const std::vector<PinEvent>& events, Cycles end, const VcdLayout& layout,
               VcdExtraSignals* extra) {
  const auto& pins = layout.pins;
  const auto& motors = layout.motors;
  std::vector<std::string> ids, motor_ids;
  for (size_t i = 0; i < pins.size(); ++i) ids.push_back(identifier(i));
  for (size_t m = 0; m < motors.size(); ++m) motor_ids.push_back(identifier(pins.size() + m));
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
  for (size_t i = 0; i < pins.size(); ++i) out << "$var wire 1 " << ids[i] << ' ' << pins[i].name << " $end\n";
  for (size_t m = 0; m < motors.size(); ++m) out << "$var real 64 " << motor_ids[m] << ' ' << motors[m].name << " $end\n";
  for (size_t k = 0; k < extras.size(); ++k) out << "$var wire 1 " << extra_ids[k] << ' ' << extras[k].name << " $end\n";
  out << "$upscope $end\n$enddefinitions $end\n";

  // Every pin starts as an input, as after a power-on reset.
  TraceId traces = 0;
  for (const auto& e : events) traces = std::max<TraceId>(traces, e.pin + 1);
  for (const auto& p : pins) traces = std::max<TraceId>(traces, p.trace + 1);
  for (const auto& m : motors) traces = std::max<TraceId>(traces, std::max(m.forward, m.back) + 1);
  std::vector<Level> state(traces, kReleased);
  auto motor_value = [&](const VcdLayout::Motor& m) { return static_cast<int>(motor_state(state[m.forward], state[m.back])); };
  out << "#0\n$dumpvars\n";
  for (size_t p = 0; p < pins.size(); ++p) out << 'z' << ids[p] << '\n';
  std::vector<int> motor_values;
  for (size_t m = 0; m < motors.size(); ++m) {
    motor_values.push_back(motor_value(motors[m]));
    out << 'r' << motor_values.back() << ' ' << motor_ids[m] << '\n';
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
    const std::vector<Level> before = state;
    for (; i < events.size() && events[i].t == t; ++i) state[events[i].pin] = {events[i].output, events[i].level};
    for (size_t p = 0; p < pins.size(); ++p) {
      const char v = pin_value(state[pins[p].trace]);
      if (v != pin_value(before[pins[p].trace])) changes += std::string(1, v) + ids[p] + "\n";
    }
    for (size_t m = 0; m < motors.size(); ++m) {
      const int v = motor_value(motors[m]);
      if (v != motor_values[m]) {
        motor_values[m] = v;
        changes += "r" + std::to_string(v) + " " + motor_ids[m] + "\n";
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
