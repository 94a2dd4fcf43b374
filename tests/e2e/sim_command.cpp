#include "sim_command.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace e2e {
namespace {

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

ScratchDir::ScratchDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "trundor-e2e-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string target_image(const std::string& name) {
  const char* dir = std::getenv("TRUNDOR_IMAGE_DIR");
  return std::string(dir != nullptr && *dir != '\0' ? dir : TRUNDOR_TARGET_DIR) + "/" + name;
}

CommandResult run_trundor_sim(const std::vector<std::string>& args) {
  ScratchDir scratch;
  std::string cmd = quoted(TRUNDOR_SIM);
  for (const auto& a : args) cmd += " " + quoted(a);
  cmd += " >" + quoted(scratch.path("out")) + " 2>" + quoted(scratch.path("err")) + " </dev/null";
  const int raw = std::system(cmd.c_str());
  CommandResult r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = read_file(scratch.path("out"));
  r.err = read_file(scratch.path("err"));
  return r;
}

}  // namespace e2e
