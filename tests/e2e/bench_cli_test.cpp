// trundor-bench as a user runs it on what it cannot measure: --help, bad
// arguments and images, each a clear line and status 2, never a crash. (Its
// figures themselves are `make bench`'s.)
#include <gtest/gtest.h>

#include "sim_command.h"

namespace {

TEST(BenchCli, HelpAndBadInputAreAnsweredWithoutMeasuring) {
  const auto help = e2e::run_program(TRUNDOR_BENCH, {"--help"});
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_EQ(help.out.rfind("usage: trundor-bench IMAGE.elf [OTHER.elf]\n", 0), 0u) << help.out;

  struct Case {
    std::vector<std::string> args;
    const char* says;  // on standard error
  } cases[] = {
      {{}, "usage: trundor-bench IMAGE.elf"},
      {{"--bogus"}, "trundor-bench: unknown option --bogus"},
      {{"a.elf", "b.elf", "c.elf"}, "usage: trundor-bench IMAGE.elf"},
      {{e2e::target_image("trundor.elf"), "no/such/other.elf"}, "cannot open no/such/other.elf"},
      {{"no/such/image.elf"}, "trundor-bench: cannot open no/such/image.elf: No such file or directory"},
      {{e2e::target_image("console-demo.elf")}, "no status lines on the panel"},
  };
  for (const auto& c : cases) {
    const auto r = e2e::run_program(TRUNDOR_BENCH, c.args);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

}  // namespace
