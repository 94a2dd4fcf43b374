// The firmware's own formatter against the host C library, case by case.
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "format.h"

namespace {

std::string ours(const char* format, ...) {
  char buf[128];
  va_list args;
  va_start(args, format);
  int n = format_vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  EXPECT_EQ(n, static_cast<int>(std::string(buf).size()));
  return buf;
}

std::string host(const char* format, ...) {
  char buf[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

struct IntCase {
  const char* format;
  int value;
};

// Shown in test names and failure messages instead of the raw bytes.
void PrintTo(const IntCase& c, std::ostream* os) { *os << '"' << c.format << "\" with " << c.value; }

class FormatInt : public ::testing::TestWithParam<IntCase> {};

TEST_P(FormatInt, MatchesHostLibrary) {
  const IntCase& c = GetParam();
  EXPECT_EQ(ours(c.format, c.value), host(c.format, c.value)) << c.format << " with " << c.value;
}

INSTANTIATE_TEST_SUITE_P(
    Conversions, FormatInt,
    ::testing::Values(IntCase{"%d", 0}, IntCase{"%d", 7}, IntCase{"%d", -7}, IntCase{"%d", 1020},
                      IntCase{"%d", INT_MAX}, IntCase{"%d", INT_MIN}, IntCase{"%i", -42},
                      IntCase{"%u", -1}, IntCase{"%u", static_cast<int>(4000000000u)}, IntCase{"%x", 0xBEEF},
                      IntCase{"%X", 0xBEEF}, IntCase{"%x", -1}, IntCase{"%X", INT_MIN},
                      IntCase{"%5d", 42}, IntCase{"%05d", 42}, IntCase{"%05d", -42}, IntCase{"%-5d|", 42},
                      IntCase{"%-05d|", -42}, IntCase{"%2d", 12345}, IntCase{"%08X", 0xABC},
                      IntCase{"%12d", INT_MIN}, IntCase{"%c", 'A'}, IntCase{"%3c|", 'z'},
                      IntCase{"%-3c|", 'z'}, IntCase{"[%d%%]", 50}));

TEST(Format, StatusLineOfTheDriveThread) {
  EXPECT_EQ(ours("%d %d", 512, 498), "512 498");
  EXPECT_EQ(ours("%d %d", 1020, 1020), "1020 1020");
  EXPECT_EQ(ours("%d %d", 0, 0), "0 0");
}

TEST(Format, Strings) {
  EXPECT_EQ(ours("%s", "abc"), host("%s", "abc"));
  EXPECT_EQ(ours("%6s|%-6s|", "ab", "cd"), host("%6s|%-6s|", "ab", "cd"));
  EXPECT_EQ(ours("%.2s", "abcdef"), host("%.2s", "abcdef"));
  EXPECT_EQ(ours("%*d|%-*d|", 4, 7, 4, 7), host("%*d|%-*d|", 4, 7, 4, 7));
}

TEST(Format, TruncatesToTheBufferButReportsTheWholeLength) {
  char buf[5] = {'x', 'x', 'x', 'x', 'x'};
  auto call = [&](const char* f, ...) {
    va_list args;
    va_start(args, f);
    int n = format_vsnprintf(buf, sizeof buf, f, args);
    va_end(args);
    return n;
  };
  EXPECT_EQ(call("%d", 123456), 6);
  EXPECT_STREQ(buf, "1234");
  EXPECT_EQ(call("ab"), 2);
  EXPECT_STREQ(buf, "ab");
}

TEST(Format, ZeroSizeWritesNothing) {
  char buf[2] = {'q', 'q'};
  auto call = [&](const char* f, ...) {
    va_list args;
    va_start(args, f);
    int n = format_vsnprintf(buf, 0, f, args);
    va_end(args);
    return n;
  };
  EXPECT_EQ(call("%d", 42), 2);
  EXPECT_EQ(buf[0], 'q');
}

}  // namespace
