#include "web/pin_strip.h"

namespace sim::web {

PinStrip::PinStrip(Record& record, std::vector<TraceId> lines) : record_(record) {
  line_of_trace_.assign(record.trace_count(), -1);
  for (size_t i = 0; i < lines.size(); ++i) {
    line_of_trace_.at(lines[i]) = static_cast<int>(i);
    Line line;
    line.index = static_cast<uint16_t>(i);
    lines_.push_back(line);
  }
  record_.attach(*this);
}

void PinStrip::show(Line& line, Cycles bucket, StripValue value) {
  if (line.shown == value) return;
  line.shown = value;
  segments_.push_back({line.index, bucket * kBucket, value});
}

// After a busy bucket, the level it ended on holds until the next change:
// shown once the bucket after the busy one is over and had no change of
// its own. `next_changes`: the line changes in `next_bucket`.
void PinStrip::settle_steady(Line& line, Cycles next_bucket, bool next_changes) {
  if (!line.steady_from) return;
  if (next_bucket > *line.steady_from) {
    show(line, *line.steady_from, line.level);
    line.steady_from.reset();
  } else if (next_changes) {
    line.steady_from.reset();  // that bucket shows its own value
  }
}

void PinStrip::close_bucket(Line& line, Cycles next_bucket, bool next_changes) {
  if (line.changes == 0) return;
  const bool busy = line.changes > 1;
  show(line, line.bucket, busy ? StripValue::Busy : line.level);
  line.changes = 0;
  if (busy) line.steady_from = line.bucket + 1;
  settle_steady(line, next_bucket, next_changes);
}

void PinStrip::pin(const PinEvent& e) {
  if (e.pin >= line_of_trace_.size() || line_of_trace_[e.pin] < 0) return;
  Line& line = lines_[line_of_trace_[e.pin]];
  const Cycles bucket = e.t / kBucket;
  if (line.changes > 0 && bucket != line.bucket) close_bucket(line, bucket, true);
  settle_steady(line, bucket, true);
  line.bucket = bucket;
  line.changes++;
  line.level = !e.output ? StripValue::Undriven : e.level ? StripValue::High : StripValue::Low;
}

std::vector<StripSegment> PinStrip::take(Cycles now) {
  const Cycles bucket = now / kBucket;
  for (Line& line : lines_) {
    if (line.changes > 0 && line.bucket < bucket) close_bucket(line, bucket, false);
    if (line.changes == 0) settle_steady(line, bucket, false);
  }
  std::vector<StripSegment> out;
  out.swap(segments_);
  return out;
}

}  // namespace sim::web
