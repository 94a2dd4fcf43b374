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

namespace {
// Counts one more event of a kind: true when it is new (beyond the furthest
// count reached), false when it is one the board replays.
bool counted_new(uint64_t& count, uint64_t& reached) {
  if (++count <= reached) return false;
  reached = count;
  return true;
}
}  // namespace

void Record::pin(const PinEvent& e) {
  Line& l = traces_[e.pin];
  l.output = e.output;
  l.level = e.level;
  l.since = e.t;
  const bool fresh = counted_new(pin_events_, reached_.pin_events);
  send(fresh, [&](RecordSink& s) { s.pin(e); });
}

void Record::spi_frame(const SpiFrame& f) {
  const bool fresh = counted_new(spi_frames_, reached_.spi_frames);
  send(fresh, [&](RecordSink& s) { s.spi_frame(f); });
}

void Record::spi_frame_run(const SpiFrame& first, uint32_t count, Cycles period) {
  spi_frames_ += count;
  for (RecordSink* s : sinks_) s->spi_frame_run(first, count, period);
}

void RecordSink::spi_frame_run(const SpiFrame& first, uint32_t count, Cycles period) {
  SpiFrame f = first;
  for (uint32_t j = 0; j < count; ++j, f.t += period) spi_frame(f);
}

void RecordLog::spi_frame_run(const SpiFrame& first, uint32_t count, Cycles period) {
  SpiFrame f = first;
  for (uint32_t j = 0; j < count; ++j, f.t += period) spi_frames.push_back(f);
}

void Record::uart_byte(const UartByte& b) {
  const bool tx = b.direction == UartDirection::Tx;
  const bool fresh = counted_new(uart_bytes_[static_cast<int>(b.direction)], tx ? reached_.uart_tx : reached_.uart_rx);
  send(fresh, [&](RecordSink& s) { s.uart_byte(b); });
}

void Record::fault(Cycles t, std::string source, std::string what) {
  const bool fresh = counted_new(faults_, reached_.faults);
  const Note n{t, std::move(source), std::move(what)};
  send(fresh, [&](RecordSink& s) { s.fault(n); });
}

void Record::gap(Cycles t, std::string source, std::string what) {
  if (!gap_keys_.insert(source + '\n' + what).second) return;
  const bool fresh = gap_keys_.size() > reached_.gaps;
  if (fresh) reached_.gaps = gap_keys_.size();
  const Note n{t, std::move(source), std::move(what)};
  send(fresh, [&](RecordSink& s) { s.gap(n); });
}

void Record::note(Cycles t, std::string source, std::string what) {
  const bool fresh = counted_new(notes_, reached_.notes);
  const Note n{t, std::move(source), std::move(what)};
  send(fresh, [&](RecordSink& s) { s.note(n); });
}

void Record::reset(Cycles t) {
  const bool fresh = counted_new(resets_, reached_.resets);
  send(fresh, [&](RecordSink& s) { s.reset(t); });
}

bool Record::replaying() const {
  const RecordPosition p = position();
  return p.pin_events < reached_.pin_events || p.spi_frames < reached_.spi_frames || p.uart_tx < reached_.uart_tx ||
         p.uart_rx < reached_.uart_rx || p.faults < reached_.faults || p.gaps < reached_.gaps ||
         p.notes < reached_.notes || p.resets < reached_.resets;
}

void Record::restart() {
  ++restarts_;
  gap_keys_.clear();
  pin_events_ = spi_frames_ = faults_ = notes_ = resets_ = 0;
  uart_bytes_[0] = uart_bytes_[1] = 0;
  reached_ = RecordPosition{};
  for (RecordSink* s : sinks_) s->restarted();
}

RecordPosition Record::position() const {
  return {pin_events_, spi_frames_, uart_bytes_[0], uart_bytes_[1], faults_, gap_keys_.size(), notes_, resets_};
}

Record::State Record::save() const {
  return {traces_, gap_keys_, pin_events_, spi_frames_, uart_bytes_[0], uart_bytes_[1], faults_, notes_, resets_};
}

void Record::restore(const State& s) {
  traces_ = s.lines;
  gap_keys_ = s.gap_keys;
  pin_events_ = s.pin_events;
  spi_frames_ = s.spi_frames;
  uart_bytes_[0] = s.uart_tx;
  uart_bytes_[1] = s.uart_rx;
  faults_ = s.faults;
  notes_ = s.notes;
  resets_ = s.resets;
  const RecordPosition p = position();
  for (RecordSink* sink : sinks_) sink->rewound(p);
}

void RecordLog::rewound(const RecordPosition& p) {
  // Keep what came before the position (counted from where this log began);
  // a position before the log began leaves it empty.
  auto keep = [](auto& v, uint64_t at, uint64_t from, size_t extra) {
    const uint64_t n = at >= from ? at - from + extra : 0;
    if (n < v.size()) v.resize(n);
  };
  keep(pins, p.pin_events, from_.pin_events, replayed_);
  keep(spi_frames, p.spi_frames, from_.spi_frames, 0);
  keep(faults, p.faults, from_.faults, 0);
  keep(gaps, p.gaps, from_.gaps, 0);
  keep(notes, p.notes, from_.notes, 0);
  keep(resets, p.resets, from_.resets, 0);
  // UART bytes of both directions share one list: keep those in either count.
  uint64_t tx = from_.uart_tx, rx = from_.uart_rx;
  size_t n = 0;
  for (; n < uart_bytes.size(); ++n) {
    uint64_t& count = uart_bytes[n].direction == UartDirection::Tx ? tx : rx;
    const uint64_t limit = uart_bytes[n].direction == UartDirection::Tx ? p.uart_tx : p.uart_rx;
    if (count >= limit) break;
    ++count;
  }
  uart_bytes.resize(n);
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
