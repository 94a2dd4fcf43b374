#include "web/serve_command.h"

#include <arpa/inet.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "cli/values.h"
#include "emu/elf_image.h"
#include "web/live_session.h"
#include "web/server.h"

extern char** environ;

namespace sim::web {
namespace {

bool is_address(const std::string& text) {
  unsigned char buf[16];
  return inet_pton(AF_INET, text.c_str(), buf) == 1 || inet_pton(AF_INET6, text.c_str(), buf) == 1;
}

bool is_loopback(const std::string& address) { return address.rfind("127.", 0) == 0 || address == "::1"; }

// The user's browser on the page, if the desktop can open one; the run goes on either way.
void open_in_browser(const std::string& url, std::ostream& err) {
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  pid_t pid;
  const int e = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ);
  if (e != 0) err << "trundor-sim: warning: --open: cannot start xdg-open: " << std::strerror(e) << '\n';
}

}  // namespace

ServeCommand::ServeCommand(CLI::App& app) {
  command_ = app.add_subcommand("serve", "run IMAGE.elf live on the simulated board, shown in a web page");
  command_->add_option("image", image_, "the firmware image (MIPS32 little-endian ELF)")->required()->type_name("IMAGE.elf");
  command_->add_option("--port", port_, "the port to serve the page on; 0 for any free one; default 8400")
      ->check(CLI::Range(0, 65535))
      ->type_name("N");
  command_->add_option("--listen", listen_,
                       "the address to serve on; default 127.0.0.1, this machine only (0.0.0.0: every network)")
      ->type_name("ADDRESS");
  command_->add_flag("--open", open_, "open the page in the desktop's browser");
}

int ServeCommand::run(std::ostream& out, std::ostream& err) {
  if (::access(image_.c_str(), R_OK) != 0) throw cli::UsageError("cannot open " + image_ + ": " + std::strerror(errno));
  if (!is_address(listen_)) throw cli::UsageError("--listen " + listen_ + ": not an IPv4 or IPv6 address");

  std::unique_ptr<LiveSession> session;
  try {
    session = std::make_unique<LiveSession>(image_);
  } catch (const ImageError& e) {
    throw cli::UsageError(e.what());
  }
  std::unique_ptr<Server> server;
  try {
    server = std::make_unique<Server>(*session, listen_, static_cast<uint16_t>(port_));
  } catch (const std::system_error& e) {
    throw cli::UsageError("--port " + std::to_string(port_) + ": cannot listen on " + listen_ + ": " +
                          e.code().message());
  }
  if (!is_loopback(listen_))
    err << "trundor-sim: warning: --listen " << listen_
        << ": anyone who can reach this machine on port " << server->port()
        << " can drive the board and download its record\n";

  const std::string& address = server->rule().page_address();
  out << "trundor-sim: serving " << image_ << " at " << address << " (Ctrl-C stops)" << std::endl;
  session->start(server->frame_sink());
  if (open_) open_in_browser(address, err);
  server->run(true);
  session->stop();

  const cli::Summary& s = session->summary();
  const Record& record = session->record();
  char line[160];
  std::snprintf(line, sizeof line, "summary: simulated %s in %.3f s wall, %.1f M instructions",
                cli::format_duration(s.simulated).c_str(), s.wall_seconds, s.instructions / 1e6);
  out << line << '\n'
      << "resets " << record.resets() << ", faults " << record.faults() << ", gaps " << record.gaps() << '\n';
  if (!s.stopped_early.empty()) out << "stopped early: " << s.stopped_early << '\n';
  out << std::flush;
  return s.exit_status;
}

}  // namespace sim::web
