// tq: the companion tool of tallimor and quorvelant, one program of subcommands over the same
// library, each subcommand in a file of its own. It runs as one process and passes no messages.
// Every failure is one message on standard error naming the file, line and field (or the
// option) and a non-zero exit; a failed command leaves the files it would have written as they
// were.
#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>
#include <vector>

#include "common/banner.h"
#include "common/tool_error.h"
#include "subcommands.h"

int main(int argc, char** argv) {
  using namespace tq;
  CLI::App app{
      "Companion of tallimor and quorvelant: from a quantum-chemistry output to their input, and from "
      "their results to what kinetic models take.",
      "tq"};
  app.set_version_flag("--version", "tq " + version_text());
  app.require_subcommand(1, 1);
  std::vector<tool::Subcommand> subcommands = {tool::add_import(app), tool::add_rate(app), tool::add_thermo(app)};
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // A bad command line ends as the programs' do: the message, a pointer to the help, status 2.
    std::cerr << "tq: " << e.what() << "\nRun with --help for more information.\n";
    return 2;
  }
  for (const tool::Subcommand& s : subcommands) {
    if (!s.command->parsed()) continue;
    try {
      return s.run();
    } catch (const ToolError& e) {
      std::cerr << "tq " << s.command->get_name() << ": " << e.what() << "\n";
      return 1;
    } catch (const std::exception& e) {
      std::cerr << "tq " << s.command->get_name() << ": " << e.what() << "\n";
      return 1;
    }
  }
  return 1;
}
