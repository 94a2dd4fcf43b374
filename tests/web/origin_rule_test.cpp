// Which hosts the server answers to and which origins may open its
// WebSocket, listening on loopback, on one address and on every address.
#include <gtest/gtest.h>

#include "web/origin_rule.h"

namespace {

using sim::web::OriginRule;

struct Case {
  const char* name;
  const char* listen;
  const char* host;
  const char* origin;
  bool host_ok, websocket_ok;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Origin : public ::testing::TestWithParam<Case> {};

TEST_P(Origin, Rule) {
  const Case& c = GetParam();
  const OriginRule rule(c.listen, 8400);
  EXPECT_EQ(rule.host_allowed(c.host), c.host_ok);
  EXPECT_EQ(rule.websocket_allowed(c.host, c.origin), c.websocket_ok);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Origin,
    ::testing::Values(
        Case{"own_page", "127.0.0.1", "127.0.0.1:8400", "http://127.0.0.1:8400", true, true},
        Case{"localhost", "127.0.0.1", "LocalHost:8400", "http://localhost:8400", true, true},
        Case{"ipv6_loopback", "127.0.0.1", "[::1]:8400", "http://[::1]:8400", true, true},
        Case{"another_site", "127.0.0.1", "127.0.0.1:8400", "http://example.com", true, false},
        Case{"another_port", "127.0.0.1", "127.0.0.1:8400", "http://127.0.0.1:3000", true, false},
        Case{"https_origin", "127.0.0.1", "127.0.0.1:8400", "https://127.0.0.1:8400", true, false},
        Case{"no_origin", "127.0.0.1", "127.0.0.1:8400", "", true, false},
        Case{"file_page", "127.0.0.1", "127.0.0.1:8400", "null", true, false},
        // A name of someone else's that resolves to this machine.
        Case{"rebound_name", "127.0.0.1", "attacker.example:8400", "http://attacker.example:8400", false, false},
        Case{"host_without_port", "127.0.0.1", "127.0.0.1", "http://127.0.0.1", false, false},
        Case{"no_host", "127.0.0.1", "", "http://127.0.0.1:8400", false, false},
        Case{"listen_address", "192.168.7.2", "192.168.7.2:8400", "http://192.168.7.2:8400", true, true},
        Case{"listen_ipv6", "fd00::2", "[fd00::2]:8400", "http://[fd00::2]:8400", true, true},
        Case{"every_address_any_host", "0.0.0.0", "board.lan:8400", "http://board.lan:8400", true, true},
        Case{"every_address_other_origin", "0.0.0.0", "board.lan:8400", "http://example.com", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OriginRule, ShowsTheAddressToOpen) {
  EXPECT_EQ(OriginRule("127.0.0.1", 8400).page_address(), "http://127.0.0.1:8400/");
  EXPECT_EQ(OriginRule("::1", 9000).page_address(), "http://[::1]:9000/");
  EXPECT_EQ(OriginRule("0.0.0.0", 8400).page_address(), "http://127.0.0.1:8400/");
}

}  // namespace
