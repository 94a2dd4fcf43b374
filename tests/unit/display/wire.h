// What the display driver put on the wire, read back from the board's
// record: the frames grouped by chip-select period.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "core/record.h"

namespace wire {

struct Frame {
  bool dc;  // true = data
  int bits;
  uint32_t value;
  bool operator==(const Frame&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Frame& f) {
  return os << (f.dc ? "data" : "cmd") << f.bits << ":0x" << std::hex << f.value << std::dec;
}

inline Frame cmd(uint32_t v) { return {false, 8, v}; }
inline Frame data8(uint32_t v) { return {true, 8, v}; }
inline Frame data16(uint32_t v) { return {true, 16, v}; }

// Where a look at the record starts: everything before it is ignored.
struct Mark {
  size_t frames;
  size_t pins;
};
inline Mark mark(const sim::RecordLog& r) { return {r.spi_frames.size(), r.pins.size()}; }

// One entry per chip-select period that began after `from`, each with the
// frames sent in it, in order. A frame sent while CS was high gets a
// selection of its own with `selected` false, so that it shows as an error.
struct Selection {
  bool selected = true;
  std::vector<Frame> frames;
  bool operator==(const Selection&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Selection& s) {
  os << (s.selected ? "[" : "unselected[");
  for (const Frame& f : s.frames) os << " " << f;
  return os << " ]";
}

inline std::vector<Selection> selections(const sim::RecordLog& r, Mark from) {
  std::vector<Selection> out;
  size_t p = from.pins, f = from.frames;
  bool low = false;
  // Merge the CS edges and the frames by time; an edge at the same cycle as
  // a frame's start comes first.
  while (p < r.pins.size() || f < r.spi_frames.size()) {
    if (p < r.pins.size() && r.name(r.pins[p]) != "RB1") {
      p++;
      continue;
    }
    const bool edge_first = p < r.pins.size() && (f >= r.spi_frames.size() || r.pins[p].t <= r.spi_frames[f].t);
    if (edge_first) {
      const bool now_low = !r.pins[p].level;
      if (now_low && !low) out.push_back({});
      low = now_low;
      p++;
    } else {
      const sim::SpiFrame& s = r.spi_frames[f++];
      if (!low) out.push_back({false, {}});
      out.back().frames.push_back({s.dc, s.bits, s.value});
    }
  }
  return out;
}

// One selection per frame: how the driver frames commands, parameters and
// window words.
inline std::vector<Selection> one_each(std::initializer_list<Frame> frames) {
  std::vector<Selection> out;
  for (const Frame& f : frames) out.push_back({true, {f}});
  return out;
}

}  // namespace wire
