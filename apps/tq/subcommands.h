#pragma once
// The subcommands of tq. Each lives in a file of its own: its add_ function declares the
// subcommand, its options and their help on the program's command line, and returns the work to
// run once the command line has been read, which returns the exit status.
#include <CLI/CLI.hpp>

#include <functional>

namespace tq::tool {

struct Subcommand {
  CLI::App* command = nullptr;
  std::function<int()> run;
};

Subcommand add_import(CLI::App& tq);
Subcommand add_rate(CLI::App& tq);
Subcommand add_thermo(CLI::App& tq);

}  // namespace tq::tool
