/*
 * Bytes from the debugger pass through PacketReader::feed, a state machine that keeps its place
 * between calls, so a packet may arrive split anywhere. Finished items queue in ready_, and next
 * hands them out in order of arrival. frame_packet serves the other direction, and the remaining
 * helpers turn payload text into bytes or numbers and back.
 */
#include "debug/rsp_packet.h"

#include <cstdio>

namespace sim::debug {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string frame_packet(std::string_view data) {
  unsigned sum = 0;
  for (unsigned char c : data) sum += c;
  char tail[4];
  // "OK" sums to 0x4F + 0x4B = 0x9A and goes out as "$OK#9a"; the three characters and the
  // terminator just fill tail.
  std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFF);
  std::string packet;
  packet.reserve(data.size() + 4);
  packet += '$';
  packet += data;
  packet += tail;
  return packet;
}

void PacketReader::feed(std::string_view bytes) {
  for (char c : bytes) {
    switch (state_) {
      case State::Idle:
        if (c == '$') {
          state_ = State::Payload;
          payload_.clear();
          too_long_ = false;
          sum_ = 0;
        } else if (c == '+') {
          ready_.push_back({Item::Kind::Ack, {}});
        } else if (c == '-') {
          ready_.push_back({Item::Kind::Nak, {}});
        } else if (c == '\x03') {
          ready_.push_back({Item::Kind::Interrupt, {}});
        }
        // Anything else between packets is line noise: ignored.
        break;
      case State::Payload:
        if (c == '#') {
          state_ = State::Checksum1;
          break;
        }
        // The sum covers the bytes as sent, with their escapes still in place.
        sum_ = (sum_ + static_cast<unsigned char>(c)) & 0xFF;
        if (payload_.size() < max_)
          payload_ += c;
        else
          too_long_ = true;
        break;
      case State::Checksum1:
        first_digit_ = c;
        state_ = State::Checksum2;
        break;
      case State::Checksum2: {
        state_ = State::Idle;
        const int hi = hex_value(first_digit_), lo = hex_value(c);
        // Length is judged before the checksum, so an overlong payload gives TooLong even when its
        // digits are wrong too.
        if (too_long_) {
          ready_.push_back({Item::Kind::TooLong, {}});
        } else if (hi < 0 || lo < 0 || hi * 16 + lo != sum_) {
          ready_.push_back({Item::Kind::BadChecksum, {}});
        } else {
          ready_.push_back({Item::Kind::Packet, std::move(payload_)});
        }
        payload_.clear();
        break;
      }
    }
  }
}

std::optional<PacketReader::Item> PacketReader::next() {
  // Items handed out keep their slots until the queue is drained; only then are the vector and its
  // read index reset, together.
  if (taken_ >= ready_.size()) {
    ready_.clear();
    taken_ = 0;
    return std::nullopt;
  }
  return std::move(ready_[taken_++]);
}

std::string unescape_binary(std::string_view data) {
  std::string out;
  for (size_t i = 0; i < data.size(); ++i) {
    // '}' followed by 0x03 becomes 0x23, '#'. A '}' at the very end has nothing to escape and is
    // kept.
    if (data[i] == '}' && i + 1 < data.size())
      out += static_cast<char>(data[++i] ^ 0x20);
    else
      out += data[i];
  }
  return out;
}

std::string to_hex(const uint8_t* bytes, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

std::string to_hex(std::string_view bytes) { return to_hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }

std::string hex_le32(uint32_t v) {
  // 0x1d0001a0 becomes "a001001d", whatever the host's byte order.
  const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  return to_hex(b, 4);
}

std::optional<std::string> from_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = hex_value(hex[i]), lo = hex_value(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

std::optional<uint64_t> parse_hex_number(std::string_view text) {
  // Sixteen digits fill 64 bits exactly, so the multiplication below cannot overflow; leading
  // zeros count towards the limit.
  if (text.empty() || text.size() > 16) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    const int d = hex_value(c);
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<uint64_t>(d);
  }
  return v;
}

}  // namespace sim::debug
