// trundor-sim on the console image as a user runs it: --uart-in typed into
// the serial terminal, --uart-out written with what came back, --terminal
// fed from a pipe.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sim_command.h"

namespace {

using e2e::run_trundor_sim;

TEST(ConsoleCli, TypedLineComesBackWithEchoAndBothCopies) {
  e2e::ScratchDir dir;
  const auto r = run_trundor_sim({"run", e2e::target_image("console-demo.elf"), "--uart-in", "hello\\r", "--for",
                                  "200ms", "--uart-out", dir.path("uart.txt"), "--quiet"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(e2e::read_file(dir.path("uart.txt")), "> hello\r\nhello\r\nhello\r\n> ");
  EXPECT_NE(r.out.find("UART2: sent 25 bytes, received 6"), std::string::npos) << r.out;
}

TEST(ConsoleCli, InputFromAFileByteForByte) {
  e2e::ScratchDir dir;
  // Backslashes in a file are bytes, not escapes; a delete takes one back.
  const std::string in = dir.path("in.txt");
  e2e::write_file(in, "a\\b\x7f" "c\r");
  const auto r = run_trundor_sim({"run", e2e::target_image("console-demo.elf"), "--uart-in", "@" + in,
                                  "--for", "100ms", "--uart-out", dir.path("uart.txt"), "--quiet"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(e2e::read_file(dir.path("uart.txt")), "> a\\b\x7f \x7f" "c\r\na\\c\r\na\\c\r\n> ");
}

TEST(ConsoleCli, BadInputIsOneErrorLine) {
  for (const char* bad : {"oops\\q", "@/nonexistent/in.txt"}) {
    const auto r = run_trundor_sim({"run", e2e::target_image("console-demo.elf"), "--uart-in", bad});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_EQ(r.err.rfind("trundor-sim: error: --uart-in", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST(ConsoleCli, TerminalSessionQuitsOnCtrlBracket) {
  // The keys come from a pipe: a line, then, a moment later, Ctrl-].
  const std::string command = "(printf 'hi\\r'; sleep 1; printf '\\035') | '" + std::string(TRUNDOR_SIM) +
                              "' run '" + e2e::target_image("console-demo.elf") + "' --terminal";
  FILE* p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char chunk[256];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, p)) > 0;) out.append(chunk, n);
  const int status = ::pclose(p);
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  EXPECT_EQ(out.rfind("> hi\r\nhi\r\nhi\r\n> ", 0), 0u) << out;
  EXPECT_NE(out.find("quit from the terminal"), std::string::npos) << out;
}

}  // namespace
