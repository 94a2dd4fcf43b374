// trundor-sim on the console image as a user runs it: --uart-in typed into
// the serial terminal, --uart-out and --uart-log written with what came
// back, --terminal fed from a pipe and from a terminal of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

// A session fed from a pipe, as a shell runs it; the files its outputs and
// standard error went to.
struct Session {
  e2e::ScratchDir dir;
  int status = -1;
  std::string out, err;
  explicit Session(const std::string& keys) {
    const std::string command = "printf '" + keys + "' | '" + std::string(TRUNDOR_SIM) + "' run '" +
                                e2e::target_image("console-demo.elf") + "' --terminal --uart-out '" +
                                dir.path("uart.txt") + "' --uart-log '" + dir.path("uart.jsonl") + "' >'" +
                                dir.path("out") + "' 2>'" + dir.path("err") + "'";
    const int raw = std::system(command.c_str());
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    out = e2e::read_file(dir.path("out"));
    err = e2e::read_file(dir.path("err"));
  }
  std::string uart() const { return e2e::read_file(dir.path("uart.txt")); }
};

// The end of the input ends the session, once the keys read before it have
// gone to the chip and the console has answered them.
TEST(ConsoleCli, EndOfInputEndsTheSessionWithTheRepliesWritten) {
  const Session s("hello\\r");
  ASSERT_EQ(s.status, 0) << s.out << s.err;
  EXPECT_EQ(s.uart(), "> hello\r\nhello\r\nhello\r\n> ");
  EXPECT_EQ(s.out.rfind("> hello\r\nhello\r\nhello\r\n> \nsummary: ", 0), 0u) << s.out;
  EXPECT_NE(s.out.find("\nstopped early: end of input on the terminal\n"), std::string::npos) << s.out;
  // One line says how the session ends.
  EXPECT_EQ(s.err, "trundor-sim: UART2 reads standard input; the session ends at its end (or Ctrl-])\n");
  // The log has both ways: the six bytes typed, and the echo and replies.
  std::string typed, sent;
  for (const auto& b : e2e::read_json_lines(s.dir.path("uart.jsonl")))
    (b["direction"] == "rx" ? typed : sent) += static_cast<char>(b["value"].get<int>());
  EXPECT_EQ(typed, "hello\r");
  EXPECT_EQ(sent, s.uart());
}

// Ctrl-] read together with text: the text still goes to the chip; what
// follows Ctrl-] does not.
TEST(ConsoleCli, TextReadWithCtrlBracketIsStillSent) {
  const Session s("hi\\r\\035more");
  ASSERT_EQ(s.status, 0) << s.out << s.err;
  EXPECT_EQ(s.uart(), "> hi\r\nhi\r\nhi\r\n> ");
  EXPECT_NE(s.out.find("\nstopped early: quit from the terminal (Ctrl-])\n"), std::string::npos) << s.out;
}

// On a terminal of its own: raw mode while the session runs, and SIGTERM
// ends it with the terminal's settings as they were and status 143.
TEST(ConsoleCli, SigtermRestoresTheTerminal) {
  int master = -1;
  const std::string sim = TRUNDOR_SIM, image = e2e::target_image("console-demo.elf");
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::execl(sim.c_str(), sim.c_str(), "run", image.c_str(), "--terminal", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(terminal, &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON);
  // The console's prompt is out once the session runs.
  std::string shown;
  ASSERT_TRUE(e2e::wait_until([&] {
    char chunk[256];
    for (ssize_t n; (n = ::read(master, chunk, sizeof chunk)) > 0;) shown.append(chunk, static_cast<size_t>(n));
    return shown.find("> ") != std::string::npos;
  })) << shown;
  EXPECT_NE(shown.find("trundor-sim: UART2 is wired to this terminal; Ctrl-] quits"), std::string::npos) << shown;
  termios during{};
  ::tcgetattr(terminal, &during);
  EXPECT_FALSE(during.c_lflag & (ICANON | ECHO)) << "not in raw mode";

  ::kill(pid, SIGTERM);
  int raw = 0;
  ASSERT_TRUE(e2e::wait_until([&] {
    char chunk[256];
    while (::read(master, chunk, sizeof chunk) > 0) {
    }
    return ::waitpid(pid, &raw, WNOHANG) == pid;
  }));
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 143) << raw;
  termios after{};
  ::tcgetattr(terminal, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  ::close(terminal);
  ::close(master);
}

}  // namespace
