// The debugger's line: a TCP listener on the loopback address only (a
// debugger can read and write every byte of the board, so no other machine
// may reach it), one debugger at a time, and the protocol's framing and
// acknowledgements over the socket. What the packets mean is
// gdb_protocol.h's business.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "debug/rsp_packet.h"

namespace sim::debug {

class GdbConnection;

class GdbListener {
 public:
  // Listens on 127.0.0.1:port; port 0 takes any free one. Throws
  // std::system_error (a port in use, say).
  explicit GdbListener(uint16_t port);
  ~GdbListener();
  GdbListener(const GdbListener&) = delete;
  GdbListener& operator=(const GdbListener&) = delete;

  uint16_t port() const { return port_; }
  // A debugger that connects within `timeout_ms` (-1: however long), or null.
  std::unique_ptr<GdbConnection> accept(int timeout_ms);
  // While one debugger is attached, any other that connects is let in and
  // closed at once: it sees the line end and says so.
  void turn_away_others();

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

class GdbConnection {
 public:
  // Takes the connected socket.
  explicit GdbConnection(int fd);
  ~GdbConnection();
  GdbConnection(const GdbConnection&) = delete;
  GdbConnection& operator=(const GdbConnection&) = delete;

  // What arrives within `timeout_ms` (0: only what is there now): packets
  // (acknowledged with '+' unless acknowledgements are off), interrupts and
  // packets too long to take (acknowledged; the caller answers them with an
  // error). A packet whose checksum is wrong is answered with '-', which
  // asks GDB to send it again; a '-' from GDB sends the last packet again.
  std::vector<PacketReader::Item> receive(int timeout_ms);
  // Sends one packet.
  void send(std::string_view payload);
  // After QStartNoAckMode has been answered.
  void stop_acknowledging() { acknowledging_ = false; }
  // The debugger went away (or the line failed).
  bool closed() const { return fd_ < 0; }
  // The file descriptor to wait on along with others; -1 once closed.
  int fd() const { return fd_; }

 private:
  void write_all(std::string_view bytes);
  void close_line();

  int fd_;
  PacketReader reader_;
  std::string last_sent_;
  bool acknowledging_ = true;
};

}  // namespace sim::debug
