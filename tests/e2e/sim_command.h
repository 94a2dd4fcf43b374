// Runs the built trundor-sim as a user would and keeps its exit status,
// standard output and standard error.
#pragma once

#include <string>
#include <vector>

namespace e2e {

struct CommandResult {
  int status = -1;
  std::string out;
  std::string err;
};

CommandResult run_trundor_sim(const std::vector<std::string>& args);

// A scratch directory for one test, removed with its files at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);

// The image of the target build, e.g. "trundor.elf"; from the folder
// TRUNDOR_IMAGE_DIR names when it is set (the MIPS16e build's images).
std::string target_image(const std::string& name);

}  // namespace e2e
