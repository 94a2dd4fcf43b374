// The pages watching the board, on the server's thread. Each frame of the
// session goes to every page as messages; a page that comes late first
// gets the board as it is: the whole panel, the tail of the serial text,
// the troubles so far, the strip's last seconds and the latest status.
//
// Messages to a page (JSON text unless said otherwise):
//   {"kind": "hello", ...}          the image, the strip's lines, the controls' ranges
//   binary 'P' ...                  panel rows (panel_mirror.h)
//   {"kind": "status", ...}         time, run state, speed, inputs, motors, status text,
//                                   counts of faults, gaps and resets
//   {"kind": "serial", "text": T}   bytes from the chip, each as the character U+0000..U+00FF
//   {"kind": "troubles", "list": [{"fault": bool, "t_ns", "source", "what"}], "left_out": N}
//   {"kind": "strip", "segments": [[line, t_us, value], ...]}  value 0 low, 1 high, 2 undriven, 3 busy
//   {"kind": "error", "error": why}  a message from the page was refused
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "web/frame.h"
#include "web/panel_mirror.h"

namespace sim::web {

using Message = std::shared_ptr<const std::string>;

class Watcher {
 public:
  virtual ~Watcher() = default;
  virtual void send(Message message, bool binary) = 0;
};

class Watchers {
 public:
  static constexpr size_t kSerialTail = 16384;   // bytes of serial text a late page gets
  static constexpr size_t kKeptTroubles = 200;   // the first ones, for a late page
  static constexpr Cycles kStripWindow = 80'000'000;  // two simulated seconds

  explicit Watchers(std::string hello) : hello_(std::make_shared<const std::string>(std::move(hello))) {}

  // Returns the number of pages watching now.
  size_t join(const std::shared_ptr<Watcher>& page);
  size_t leave(const Watcher* page);
  size_t count() const { return pages_.size(); }

  void show(const Frame& frame);

 private:
  void send_all(const Message& m, bool binary);

  Message hello_;
  std::vector<std::shared_ptr<Watcher>> pages_;
  PanelMirror panel_;
  Message status_;
  std::string serial_tail_;
  std::vector<Trouble> troubles_;
  uint64_t troubles_left_out_ = 0;
  std::deque<StripSegment> strip_;           // the window's segments, in time order
  std::vector<std::optional<StripSegment>> strip_before_;  // each line's last segment before the window
};

// The messages of one frame's parts.
std::string serial_message(const std::string& bytes);
std::string troubles_message(const std::vector<Trouble>& list, uint64_t left_out);
std::string strip_message(const std::vector<StripSegment>& segments);

}  // namespace sim::web
