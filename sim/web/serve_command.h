// `trundor-sim serve IMAGE.elf [--port N] [--listen ADDRESS] [--open]`:
// the live board in a web page. Loads the image onto a fresh board, serves
// the page on 127.0.0.1 (or ADDRESS, with a warning), prints the page's
// address and serves until SIGINT or SIGTERM; then prints what the run came
// to. Exit status as `trundor-sim run`: 0 clean, 1 the firmware faulted,
// 2 bad input (cli::UsageError, thrown before anything is served).
#pragma once

#include <ostream>
#include <string>

#include <CLI/CLI.hpp>

namespace sim::web {

class ServeCommand {
 public:
  static constexpr int kDefaultPort = 8400;

  // Adds the subcommand and its options to the command line.
  explicit ServeCommand(CLI::App& app);

  bool chosen() const { return command_->parsed(); }
  CLI::App* command() const { return command_; }
  int run(std::ostream& out, std::ostream& err);

 private:
  CLI::App* command_;
  std::string image_;
  int port_ = kDefaultPort;
  std::string listen_ = "127.0.0.1";
  bool open_ = false;
};

}  // namespace sim::web
