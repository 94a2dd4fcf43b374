// trundor-sim: runs a trundor firmware image on the simulated two-motor board.
//
//   trundor-sim run IMAGE.elf [--an1 V] [--an5 V] [--scenario FILE] [--for DURATION]
//                             [--every DURATION] [--vcd FILE] [--json FILE] [--quiet] ...
//   trundor-sim serve IMAGE.elf [--port N] [--listen ADDRESS] [--open]
//
// Exit status: 0 clean run, 1 the firmware faulted (exception, unexpected
// reset, bus error, protocol fault), 2 bad input, with one error line;
// 3 if the simulator itself failed.
#include <iostream>

#include <CLI/CLI.hpp>

#include "cli/extension.h"
#include "cli/run_command.h"
#include "cli/scenario.h"
#include "cli/values.h"
#include "web/serve_command.h"

namespace {

using namespace sim::cli;

struct RunArguments {
  std::string image, an1, an5, scenario, run_for, every = "50ms";
  bool quiet = false;
};

// A hundred years of simulated time: for ever, for a session at a terminal.
constexpr sim::Cycles kRunUntilQuit = sim::ms_to_cycles(100ull * 365 * 24 * 3600 * 1000);

RunSettings settings_from(const RunArguments& a) {
  RunSettings s;
  s.image = a.image;
  s.quiet = a.quiet;
  if (!a.scenario.empty()) {
    Scenario scenario = load_scenario(a.scenario);
    s.an1 = scenario.an1;
    s.an5 = scenario.an5;
    if (scenario.run_for) s.run_for = *scenario.run_for;
  }
  // A constant on the command line replaces that input's series.
  if (!a.an1.empty()) s.an1 = sim::AnalogSignal(kInputScale, parse_analog(a.an1).as_volts());
  if (!a.an5.empty()) s.an5 = sim::AnalogSignal(kInputScale, parse_analog(a.an5).as_volts());
  if (!a.run_for.empty()) s.run_for = parse_duration(a.run_for);
  s.every = parse_duration(a.every);
  if (s.run_for == 0) throw UsageError("--for must be longer than 0");
  if (s.every == 0) throw UsageError("--every must be at least one cycle (25ns)");
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"trundor-sim: runs a trundor firmware image on the simulated two-motor board"};
  app.require_subcommand(1, 1);
  CLI::App* run = app.add_subcommand("run", "run IMAGE.elf on the simulated board");

  RunArguments a;
  run->add_option("image", a.image, "the firmware image (MIPS32 little-endian ELF)")->required()->type_name("IMAGE.elf");
  run->add_option("--an1", a.an1, "constant level on AN1: a code (600) or volts (1.65V); replaces the scenario's AN1; default 0")->type_name("LEVEL");
  run->add_option("--an5", a.an5, "constant level on AN5: a code (600) or volts (1.65V); replaces the scenario's AN5; default 0")->type_name("LEVEL");
  run->add_option("--scenario", a.scenario, "JSON file with time series for both inputs")->type_name("FILE");
  run->add_option("--for", a.run_for, "simulated time to run (500ms, 2s); default 1s")->type_name("DURATION");
  run->add_option("--every", a.every, "simulated time between report lines (and one at the end); default 50ms")->type_name("DURATION");
  run->add_flag("--quiet", a.quiet, "no report lines and no progress, only the summary");

  sim::web::ServeCommand serve(app);

  const auto extensions = make_extensions();
  for (const auto& e : extensions) e->add_options(*run);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "trundor-sim: error: " << e.what() << '\n';
    return 2;
  }

  try {
    if (serve.chosen()) return serve.run(std::cout, std::cerr);
    RunSettings settings = settings_from(a);
    // An interactive console runs until the user quits (unless --for says
    // otherwise) and keeps report lines off the console.
    if (run->get_option("--terminal")->count() > 0) {
      if (a.run_for.empty()) settings.run_for = kRunUntilQuit;
      settings.quiet = true;
    }
    for (const auto& e : extensions) e->check();
    return run_image(settings, extensions, std::cout, std::cerr);
  } catch (const UsageError& e) {
    std::cerr << "trundor-sim: error: " << e.what() << '\n';
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "trundor-sim: simulator failure: " << e.what() << '\n';
    return 3;
  }
}
