#include "core/record.h"

#include <algorithm>

namespace sim {

const char* uart_direction_name(UartDirection d) { return d == UartDirection::Tx ? "tx" : "rx"; }

TraceId Record::add_trace(std::string name) {
  traces_.push_back(Line{std::move(name)});
  return static_cast<TraceId>(traces_.size() - 1);
}

TraceId Record::find_trace(const std::string& name) const {
  for (size_t i = 0; i < traces_.size(); ++i)
    if (traces_[i].name == name) return static_cast<TraceId>(i);
  return static_cast<TraceId>(traces_.size());
}

void Record::attach(RecordSink& sink) {
  sinks_.push_back(&sink);
  for (size_t i = 0; i < traces_.size(); ++i)
    sink.pin({traces_[i].since, static_cast<TraceId>(i), traces_[i].output, traces_[i].level});
}

void Record::detach(RecordSink& sink) { sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), &sink), sinks_.end()); }

void Record::pin(const PinEvent& e) {
  Line& l = traces_[e.pin];
  l.output = e.output;
  l.level = e.level;
  l.since = e.t;
  ++pin_events_;
  for (RecordSink* s : sinks_) s->pin(e);
}

void Record::spi_frame(const SpiFrame& f) {
  ++spi_frames_;
  for (RecordSink* s : sinks_) s->spi_frame(f);
}

void Record::uart_byte(const UartByte& b) {
  ++uart_bytes_[static_cast<int>(b.direction)];
  for (RecordSink* s : sinks_) s->uart_byte(b);
}

void Record::fault(Cycles t, std::string source, std::string what) {
  ++faults_;
  const Note n{t, std::move(source), std::move(what)};
  for (RecordSink* s : sinks_) s->fault(n);
}

void Record::gap(Cycles t, std::string source, std::string what) {
  if (!gap_keys_.insert(source + '\n' + what).second) return;
  const Note n{t, std::move(source), std::move(what)};
  for (RecordSink* s : sinks_) s->gap(n);
}

void Record::note(Cycles t, std::string source, std::string what) {
  ++notes_;
  const Note n{t, std::move(source), std::move(what)};
  for (RecordSink* s : sinks_) s->note(n);
}

void Record::reset(Cycles t) {
  ++resets_;
  for (RecordSink* s : sinks_) s->reset(t);
}

void Record::restart() {
  ++restarts_;
  gap_keys_.clear();
  pin_events_ = spi_frames_ = faults_ = notes_ = resets_ = 0;
  uart_bytes_[0] = uart_bytes_[1] = 0;
  for (RecordSink* s : sinks_) s->restarted();
}

void RecordLog::clear() {
  pins.clear();
  spi_frames.clear();
  uart_bytes.clear();
  faults.clear();
  gaps.clear();
  notes.clear();
  resets.clear();
}

}  // namespace sim
