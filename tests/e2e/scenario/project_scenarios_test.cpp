// The project's own checks of what a user sees, written as scenario files
// (tests/scenarios/) and the examples in demos/scenarios/: each runs here
// and must pass.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scenario/report.h"
#include "scenario/suite.h"
#include "sim_command.h"

namespace {

// Makes a separate test of every .yaml file directly inside the two scenario folders. The sorted
// list of paths feeds the parameterised suite while GoogleTest registers its tests, so a new file
// needs no change here. Each test loads its file, runs it with a scratch output folder and passes
// only on status Passed; otherwise it prints the report lines.
std::vector<std::string> scenario_files() {
  std::vector<std::string> files;
  for (const char* dir : {"tests/scenarios", "demos/scenarios"})
    for (const auto& e : std::filesystem::directory_iterator(std::string(TRUNDOR_SOURCE_DIR) + "/" + dir))
      if (e.path().extension() == ".yaml") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

class ProjectScenario : public ::testing::TestWithParam<std::string> {};

TEST_P(ProjectScenario, Passes) {
  e2e::ScratchDir dir;
  sim::scenario::RunOptions options;
  options.output_dir = dir.path("out");
  const auto outcome = sim::scenario::run_scenario_test(sim::scenario::load_scenario_test(GetParam()), options);
  EXPECT_EQ(outcome.status, sim::scenario::TestOutcome::Status::Passed) << sim::scenario::report_lines(outcome);
}

INSTANTIATE_TEST_SUITE_P(Files, ProjectScenario, ::testing::ValuesIn(scenario_files()), [](const auto& info) {
  // The folder above scenarios/ goes in front, so demos/scenarios/a-b.yaml becomes demos_a_b and
  // files of the same name in both folders stay apart.
  std::string name = std::filesystem::path(info.param).parent_path().parent_path().filename().string() + "_" +
                     std::filesystem::path(info.param).stem().string();
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

}  // namespace
