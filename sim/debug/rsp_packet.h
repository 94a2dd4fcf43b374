// The framing of GDB's remote serial protocol: "$data#cs" packets with an
// 8-bit checksum, '+'/'-' acknowledgements, the byte 0x03 as an interrupt,
// and '}' escaping of '$', '#', '}' and '*' in binary data (as in X packets).
// Run-length encoding is not sent, and not expected from the debugger.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim::debug {

// "$" + data + "#" + two hex digits of the sum of data's bytes.
std::string frame_packet(std::string_view data);

// Reads the bytes a debugger sends, one piece at a time, and hands out
// what they make: whole packets (checked), acknowledgements and interrupts.
class PacketReader {
 public:
  struct Item {
    enum class Kind { Packet, BadChecksum, Ack, Nak, Interrupt, TooLong } kind;
    std::string data;  // for Packet: the payload, unescaped only where the caller asks
  };
  // The longest payload taken; a longer one is answered as too long.
  explicit PacketReader(size_t max_payload = 16384) : max_(max_payload) {}
  void feed(std::string_view bytes);
  std::optional<Item> next();

 private:
  enum class State { Idle, Payload, Checksum1, Checksum2 };
  size_t max_;
  State state_ = State::Idle;
  std::string payload_;
  bool too_long_ = false;
  int sum_ = 0;
  char first_digit_ = 0;
  std::vector<Item> ready_;
  size_t taken_ = 0;
};

// Binary data of an X packet back to its bytes ('}' escapes undone).
std::string unescape_binary(std::string_view data);

std::string to_hex(const uint8_t* bytes, size_t n);
std::string to_hex(std::string_view bytes);
// Little-endian 32-bit register value as GDB shows target bytes.
std::string hex_le32(uint32_t v);
// Hex digits to bytes; nullopt if not hex or of odd length.
std::optional<std::string> from_hex(std::string_view hex);
// A hexadecimal number ("1d0001a0"); nullopt if empty, not hex or too big.
std::optional<uint64_t> parse_hex_number(std::string_view text);

}  // namespace sim::debug
