#include "web/watchers.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "chip/sysclk.h"

namespace sim::web {
namespace {

using nlohmann::json;

Message text(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

// Bytes as the characters U+0000..U+00FF, in UTF-8.
std::string as_characters(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

}  // namespace

std::string serial_message(const std::string& bytes) {
  return json{{"kind", "serial"}, {"text", as_characters(bytes)}}.dump();
}

std::string troubles_message(const std::vector<Trouble>& list, uint64_t left_out) {
  json items = json::array();
  for (const Trouble& t : list)
    items.push_back({{"fault", t.fault}, {"t_ns", cycles_to_ns(t.t)}, {"source", t.source}, {"what", t.what}});
  return json{{"kind", "troubles"}, {"list", items}, {"left_out", left_out}}.dump(-1, ' ', false,
                                                                                 json::error_handler_t::replace);
}

std::string strip_message(const std::vector<StripSegment>& segments) {
  json list = json::array();
  for (const StripSegment& s : segments)
    list.push_back({s.line, cycles_to_ns(s.t) / 1000, static_cast<int>(s.value)});
  return json{{"kind", "strip"}, {"segments", list}}.dump();
}

size_t Watchers::join(const std::shared_ptr<Watcher>& page) {
  pages_.push_back(page);
  page->send(hello_, false);
  page->send(text(panel_message(panel_.all())), true);
  if (!serial_tail_.empty()) page->send(text(serial_message(serial_tail_)), false);
  if (!troubles_.empty() || troubles_left_out_ > 0) page->send(text(troubles_message(troubles_, troubles_left_out_)), false);
  std::vector<StripSegment> strip;
  for (const auto& s : strip_before_)
    if (s) strip.push_back(*s);
  strip.insert(strip.end(), strip_.begin(), strip_.end());
  if (!strip.empty()) page->send(text(strip_message(strip)), false);
  if (status_) page->send(status_, false);
  return pages_.size();
}

size_t Watchers::leave(const Watcher* page) {
  pages_.erase(std::remove_if(pages_.begin(), pages_.end(), [page](const auto& p) { return p.get() == page; }),
               pages_.end());
  return pages_.size();
}

void Watchers::send_all(const Message& m, bool binary) {
  // A page may leave while it is sent to.
  const auto pages = pages_;
  for (const auto& p : pages) p->send(m, binary);
}

void Watchers::show(const Frame& frame) {
  if (!frame.panel.empty()) {
    panel_.apply(frame.panel);
    send_all(text(panel_message(frame.panel)), true);
  }
  if (!frame.serial.empty()) {
    serial_tail_ += frame.serial;
    if (serial_tail_.size() > kSerialTail) serial_tail_.erase(0, serial_tail_.size() - kSerialTail);
    send_all(text(serial_message(frame.serial)), false);
  }
  if (!frame.troubles.empty() || frame.troubles_left_out > 0) {
    for (const Trouble& t : frame.troubles) {
      if (troubles_.size() < kKeptTroubles) {
        troubles_.push_back(t);
      } else {
        troubles_left_out_++;
      }
    }
    troubles_left_out_ += frame.troubles_left_out;
    send_all(text(troubles_message(frame.troubles, frame.troubles_left_out)), false);
  }
  if (!frame.strip.empty()) {
    strip_.insert(strip_.end(), frame.strip.begin(), frame.strip.end());
    send_all(text(strip_message(frame.strip)), false);
  }
  const Cycles window_start = frame.t > kStripWindow ? frame.t - kStripWindow : 0;
  while (!strip_.empty() && strip_.front().t < window_start) {
    const StripSegment s = strip_.front();
    strip_.pop_front();
    if (strip_before_.size() <= s.line) strip_before_.resize(s.line + 1);
    strip_before_[s.line] = s;
  }
  status_ = text(frame.status);
  send_all(status_, false);
}

}  // namespace sim::web
