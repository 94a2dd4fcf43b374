// The logic strip of the page: a few of the board's lines over the last
// seconds of simulated time. A line's changes are put into buckets of
// kBucket; a bucket with one change shows the new level from its start, a
// bucket with more (the display's chip select during a status line, say)
// shows as busy. Only changes of value are passed on, so a line that
// keeps still costs nothing, and a busy burst costs two segments.
#pragma once

#include <optional>
#include <vector>

#include "core/record.h"
#include "web/frame.h"

namespace sim::web {

class PinStrip : public RecordSink {
 public:
  static constexpr Cycles kBucket = 40'000;  // 1 ms of SYSCLK

  // Attaches itself to `record`, for the lines given, in the strip's order.
  PinStrip(Record& record, std::vector<TraceId> lines);
  ~PinStrip() override { record_.detach(*this); }
  PinStrip(const PinStrip&) = delete;
  PinStrip& operator=(const PinStrip&) = delete;

  void pin(const PinEvent& e) override;

  // The segments settled up to `now` since the last call.
  std::vector<StripSegment> take(Cycles now);

 private:
  struct Line {
    uint16_t index = 0;
    Cycles bucket = 0;  // the bucket that holds `changes`
    int changes = 0;
    StripValue level = StripValue::Undriven;  // after the latest change
    std::optional<StripValue> shown;          // the value of the latest segment
    std::optional<Cycles> steady_from;        // a busy bucket ended: the level holds from this bucket on
  };
  void close_bucket(Line& line, Cycles next_bucket, bool next_changes);
  void show(Line& line, Cycles bucket, StripValue value);
  void settle_steady(Line& line, Cycles next_bucket, bool next_changes);

  Record& record_;
  std::vector<int> line_of_trace_;  // -1 for a line the strip does not show
  std::vector<Line> lines_;
  std::vector<StripSegment> segments_;
};

}  // namespace sim::web
