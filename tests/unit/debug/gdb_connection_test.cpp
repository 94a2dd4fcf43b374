// The debugger's line over a real loopback socket: packets acknowledged,
// a bad checksum asked again, a '-' answered with the last packet again,
// an oversized packet handed up to be answered, the interrupt byte, a
// second debugger turned away, and a debugger that leaves.
#include "debug/gdb_connection.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "debug/gdb_protocol.h"

namespace sim::debug {
namespace {

using Kind = PacketReader::Item::Kind;

// A client socket on the listener's port.
int connect_to(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

// What the client has been sent within a second, or "" at the end of the line.
std::string read_some(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 1000) <= 0) return "<nothing>";
  char b[65536];
  const ssize_t n = ::recv(fd, b, sizeof b, 0);
  return n <= 0 ? "" : std::string(b, static_cast<size_t>(n));
}

void write_text(int fd, const std::string& s) { ASSERT_EQ(::send(fd, s.data(), s.size(), 0), ssize_t(s.size())); }

struct Line : ::testing::Test {
  GdbListener listener{0};
  int client = connect_to(listener.port());
  std::unique_ptr<GdbConnection> server = listener.accept(1000);
  ~Line() override { ::close(client); }
};

// Another machine may not reach it: the port is closed on this machine's
// other addresses.
TEST_F(Line, ListensOnLoopbackOnly) {
  ASSERT_TRUE(server);
  ifaddrs* list = nullptr;
  ASSERT_EQ(::getifaddrs(&list), 0);
  int tried = 0;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    sockaddr_in a = *reinterpret_cast<sockaddr_in*>(i->ifa_addr);
    if (ntohl(a.sin_addr.s_addr) >> 24 == 127) continue;
    a.sin_port = htons(listener.port());
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << i->ifa_name;
    ::close(fd);
    ++tried;
  }
  ::freeifaddrs(list);
  if (tried == 0) GTEST_SKIP() << "this machine has no address but loopback";
}

TEST_F(Line, PacketsAcknowledgedAndBadOnesAskedAgain) {
  ASSERT_TRUE(server);
  write_text(client, "$qC#b4$qC#00\x03");
  const auto items = server->receive(1000);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].kind, Kind::Packet);
  EXPECT_EQ(items[0].data, "qC");
  EXPECT_EQ(items[1].kind, Kind::Interrupt);
  EXPECT_EQ(read_some(client), "+-");  // the good one taken, the bad one asked again

  server->send("QC1");
  EXPECT_EQ(read_some(client), "$QC1#c5");
  write_text(client, "-");  // the debugger did not get it
  EXPECT_TRUE(server->receive(1000).empty());
  EXPECT_EQ(read_some(client), "$QC1#c5");

  server->stop_acknowledging();
  write_text(client, "$g#67");
  EXPECT_EQ(server->receive(1000).size(), 1u);
  server->send("OK");
  EXPECT_EQ(read_some(client), "$OK#9a");  // no '+' before it
}

TEST_F(Line, OversizedPacketIsHandedUpAndTheLineGoesOn) {
  ASSERT_TRUE(server);
  write_text(client, "$M" + std::string(GdbProtocol::kPacketSize + 10, '0') + "#00$qC#b4");
  std::vector<PacketReader::Item> items;
  for (int i = 0; i < 10 && items.size() < 2; ++i)
    for (auto& item : server->receive(1000)) items.push_back(std::move(item));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].kind, Kind::TooLong);
  EXPECT_EQ(items[1].data, "qC");
}

TEST_F(Line, SecondDebuggerTurnedAwayAndALeavingOneSeen) {
  ASSERT_TRUE(server);
  const int second = connect_to(listener.port());
  listener.turn_away_others();
  EXPECT_EQ(read_some(second), "") << "the line ends at once";
  ::close(second);

  EXPECT_FALSE(server->closed());
  ::close(client);
  client = -1;
  server->receive(1000);
  EXPECT_TRUE(server->closed());
  server->send("OK");  // to no one: no SIGPIPE, nothing
}

TEST(GdbListener, PortInUseIsAnError) {
  GdbListener first(0);
  EXPECT_THROW(GdbListener second(first.port()), std::system_error);
}

}  // namespace
}  // namespace sim::debug
