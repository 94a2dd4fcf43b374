/*
 * Carries debugger packets over a TCP line on the loopback interface. A listener opens the port
 * and accept() yields a connection that owns its socket. receive() deals with acknowledgements and
 * repeats itself, so only packets, oversized packets and interrupts reach the caller. When sending
 * or receiving fails, or the other end closes, the descriptor becomes -1 and later calls do
 * nothing.
 */
#include "debug/gdb_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "debug/gdb_protocol.h"

namespace sim::debug {
namespace {

// errno is read here, so nothing that could change it may run between the failed call and this
// one.
[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// Waits for `fd` to be readable; false when the time ran out.
bool readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int n = ::poll(&p, 1, timeout_ms);
    // A hang-up or an error also counts as readable, so that the following read or accept finds
    // it.
    if (n >= 0) return n > 0;
    if (errno != EINTR) return true;  // the read that follows says what is wrong
  }
}

}  // namespace

GdbListener::GdbListener(uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) fail("socket");
  const int on = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 2) != 0) {
    // close() may overwrite errno, so it is saved for the message. The socket must be closed here
    // because the destructor does not run when a constructor throws.
    const int e = errno;
    ::close(fd_);
    errno = e;
    fail("listen");
  }
  // With port 0 the system picks a free one, so the real number is read back from the socket.
  socklen_t size = sizeof a;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size);
  port_ = ntohs(a.sin_port);
}

GdbListener::~GdbListener() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<GdbConnection> GdbListener::accept(int timeout_ms) {
  // A null result means either that the time ran out or that accepting failed.
  if (!readable(fd_, timeout_ms)) return nullptr;
  const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return nullptr;
  // Packets are small and answered one by one: no waiting to fill a segment.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return std::make_unique<GdbConnection>(fd);
}

void GdbListener::turn_away_others() {
  // The zero timeout takes only callers already waiting and returns at once when there are none.
  while (readable(fd_, 0)) {
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    ::close(fd);
  }
}

GdbConnection::GdbConnection(int fd) : fd_(fd), reader_(GdbProtocol::kPacketSize) {}

GdbConnection::~GdbConnection() { close_line(); }

void GdbConnection::close_line() {
  if (fd_ >= 0) ::close(fd_);
  // Marks the line closed, so that the destructor or a second call does not close the number
  // again.
  fd_ = -1;
}

std::vector<PacketReader::Item> GdbConnection::receive(int timeout_ms) {
  std::vector<PacketReader::Item> items;
  if (fd_ < 0 || !readable(fd_, timeout_ms)) return items;
  char buffer[4096];
  // Everything that is there now, without waiting again.
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      reader_.feed(std::string_view(buffer, static_cast<size_t>(n)));
      continue;
    }
    // Zero bytes means the other end closed; would-block means only that the socket is drained.
    // Bytes fed before a close are still parsed below.
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) close_line();
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  using Kind = PacketReader::Item::Kind;
  while (auto item = reader_.next()) {
    switch (item->kind) {
      case Kind::Ack:
        break;
      case Kind::Nak:
        // A negative acknowledgement repeats the last packet exactly as framed, checksum included.
        if (!last_sent_.empty()) write_all(last_sent_);
        break;
      case Kind::BadChecksum:
        if (acknowledging_) write_all("-");
        break;
      case Kind::Packet:
      case Kind::TooLong:
        // An oversized packet is acknowledged too, as it arrived intact and sending it again would
        // not help.
        if (acknowledging_) write_all("+");
        items.push_back(std::move(*item));
        break;
      case Kind::Interrupt:
        items.push_back(std::move(*item));
        break;
    }
  }
  return items;
}

void GdbConnection::send(std::string_view payload) {
  last_sent_ = frame_packet(payload);
  write_all(last_sent_);
}

void GdbConnection::write_all(std::string_view bytes) {
  while (fd_ >= 0 && !bytes.empty()) {
    // MSG_NOSIGNAL: a debugger that went away is a closed line, not SIGPIPE.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close_line();
      return;
    }
    // The system may take only part: if 600 of 1000 bytes went out, the next pass sends the
    // remaining 400.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace sim::debug
