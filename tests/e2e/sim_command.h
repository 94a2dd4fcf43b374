// Runs the built trundor-sim as a user would and keeps its exit status,
// standard output and standard error.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

// A file of JSON lines (the run record, the logs), one value per line; a
// line that is not JSON fails the test.
std::vector<nlohmann::json> read_json_lines(const std::string& path);
// The run record's objects of one "type" ("pin", "line", "summary", ...).
std::vector<nlohmann::json> of_type(const std::vector<nlohmann::json>& record, const std::string& type);

// The image of the target build, e.g. "trundor.elf".
std::string target_image(const std::string& name);

}  // namespace e2e
