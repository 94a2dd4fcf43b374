// The bytes of --uart-in: C escapes, and @FILE taken byte for byte.
#include "cli/uart_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "cli/values.h"

namespace {

using sim::cli::parse_c_escapes;
using sim::cli::uart_input_bytes;
using sim::cli::UsageError;

struct EscapeCase {
  const char* text;
  std::string bytes;
};

class Escapes : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(Escapes, GiveTheirBytes) { EXPECT_EQ(parse_c_escapes(GetParam().text), GetParam().bytes); }

INSTANTIATE_TEST_SUITE_P(
    Table, Escapes,
    ::testing::Values(EscapeCase{"hello\\r", "hello\r"}, EscapeCase{"a\\nb\\tc", "a\nb\tc"},
                      EscapeCase{"\\\\\\'\\\"\\?", "\\'\"?"}, EscapeCase{"\\a\\b\\f\\v\\e", "\a\b\f\v\x1B"},
                      EscapeCase{"\\x7f", "\x7F"}, EscapeCase{"\\x7F1", "\x7F" "1"},  // two hex digits at most
                      EscapeCase{"\\xA", "\n"}, EscapeCase{"\\0", std::string(1, '\0')},
                      EscapeCase{"\\177\\1777", "\x7F\x7F" "7"},  // three octal digits at most
                      EscapeCase{"\\3770", "\xFF" "0"}, EscapeCase{"", ""}, EscapeCase{"no escapes", "no escapes"}));

TEST(EscapeErrors, AreUsageErrors) {
  for (const char* bad : {"oops\\", "\\q", "\\x", "\\xg", "\\400"}) EXPECT_THROW(parse_c_escapes(bad), UsageError) << bad;
}

TEST(UartInput, FileBytesAsTheyStand) {
  const std::string path = ::testing::TempDir() + "uart_in.bin";
  {
    std::ofstream f(path, std::ios::binary);
    f << std::string("line\\r\r\0\xFF", 8);
  }
  EXPECT_EQ(uart_input_bytes("@" + path), std::string("line\\r\r\0\xFF", 8));
  std::remove(path.c_str());
  EXPECT_THROW(uart_input_bytes("@" + path), UsageError);
  EXPECT_THROW(uart_input_bytes("@"), UsageError);
  EXPECT_EQ(uart_input_bytes("x\\r"), "x\r");
}

}  // namespace
