// tq thermo: the standard-state thermochemistry of a stable species from its run (or closed
// forms) and the parts a YAML file adds, its NASA-7 polynomials and the species entries that
// kinetic models read, written beside the input file.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "common/render.h"
#include "common/tool_error.h"
#include "files.h"
#include "subcommands.h"
#include "thermo/input.h"
#include "thermo/writers.h"

namespace tq::tool {

namespace {

// Rounds to a fixed number of decimals, so trailing zeros stay: fixed(33.5, 2) gives "33.50".
// Output longer than 63 characters would be cut, not overflow the buffer.
std::string fixed(double v, int digits) {
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", digits, v);
  return b;
}

// The comparisons are exact: only a pressure equal to one of the two constants gets its short
// name, and a value slightly off is printed in Pa.
std::string pressure_text(double p) {
  if (p == thermo::kDefaultPressure) return "1 bar";
  if (p == thermo::kAtmosphere) return "1 atm";
  return number_text(p) + " Pa";
}

// All texts are built in memory before the first file is opened, so a writer that throws leaves
// the directory untouched. The summary follows the writing and is not printed when that fails.
int run_thermo(const std::string& input, bool plot) {
  const thermo::ThermoInput in = thermo::read_thermo_input(input);
  const thermo::ThermoResults r = thermo::compute_thermo(in);
  const thermo::StandardTable& t = r.table;
  const std::string& dir = in.directory;
  std::vector<PlannedFile> files;
  try {
    files.push_back({dir, thermo::table_file(t), thermo::table_csv(t, &r.fit)});
    // Without a composition only the table is written, plus the plot script if asked for.
    if (!t.composition.empty()) {
      files.push_back({dir, thermo::cantera_file(t), thermo::cantera_species(t, r.fit)});
      files.push_back({dir, thermo::chemkin_file(t), thermo::chemkin_thermo(t, r.fit)});
    }
    if (plot) files.push_back({dir, thermo::plot_file(t), thermo::plot_script(t, r.fit)});
  } catch (const ToolError& e) {
    // Puts the input file's name before the writers' messages. write_all is outside this try, so
    // its errors keep their own text.
    throw ToolError(in.file + ": " + e.what());
  }
  const std::vector<std::string> written = write_all(files);

  std::cout << "tq thermo: " << t.name << " (" << number_text(t.mass) << " amu"
            << (t.composition.empty() ? "" : ", " + thermo::composition_text(t.composition)) << "), " << t.rows.size()
            << " temperatures from " << number_text(t.rows.front().T) << " to " << number_text(t.rows.back().T)
            << " K at the standard pressure of " << pressure_text(t.pressure) << "\n";
  std::string parts;
  for (const thermo::PartInfo& p : t.parts) parts += (parts.empty() ? "" : ", ") + p.name;
  std::cout << "  parts: " << parts << "; the external rotation: " << rotation_text(in.species) << "\n";
  const thermo::StandardRow& s = t.rows[t.standard_row];
  std::cout << "  at 298.15 K: Cp = " << fixed(s.total.cp, 2) << " J/(mol K), S = " << fixed(s.total.s, 2)
            << " J/(mol K), H(298.15 K) - H(0) = " << fixed(s.h_minus_h0, 3) << " kJ/mol";
  // A formation enthalpy that is not finite is left out of the line instead of being printed as
  // nan or inf.
  if (std::isfinite(t.formation298)) std::cout << ", DfH = " << fixed(t.formation298, 3) << " kJ/mol";
  std::cout << "\n";
  const std::string dev = thermo::deviation_text(r.fit);
  // Prints one line per newline-ended piece of dev. For "ab\ncd\n", b is 2, then a is 3 and b is
  // 5, and a = 6 ends the loop. The last line needs its newline too: otherwise b is npos and b + 1
  // wraps to 0, starting over.
  for (std::size_t a = 0, b; a < dev.size(); a = b + 1) {
    b = dev.find('\n', a);
    std::cout << "  NASA-7 " << dev.substr(a, b - a) << "\n";
  }
  for (const std::string& n : r.notes) std::cout << "  " << n << "\n";
  std::cout << "  wrote";
  for (std::size_t i = 0; i < written.size(); ++i) std::cout << (i ? ", " : " ") << written[i];
  std::cout << std::endl;
  if (!plot) return 0;
  const RenderReport report = render_plots(dir, {thermo::plot_file(t)});
  std::cout << "  --plot: " << report.message << std::endl;
  // The files are already written here, so a missing gnuplot still counts as success; the status
  // is 1 only when gnuplot was found and the drawing failed.
  return report.ok || !report.gnuplot_found ? 0 : 1;
}

}  // namespace

Subcommand add_thermo(CLI::App& tq) {
  CLI::App* cmd = tq.add_subcommand(
      "thermo",
      "Standard-state thermochemistry of a stable species from its run and a YAML file: Cp, S, H and G over "
      "temperature part by part, NASA-7 polynomials, and the species for Cantera and Chemkin, written beside "
      "the file (docs/thermo.md)");
  // Shared pointers, because the parser fills these values after this function has returned and
  // the lambda reads them later still.
  auto input = std::make_shared<std::string>();
  auto plot = std::make_shared<bool>(false);
  cmd->add_option("input", *input, "the species' YAML file")->required();
  cmd->add_flag("--plot", *plot, "also draw Cp, S and H with the polynomial with gnuplot, as <name>.thermo.png/.svg");
  return {cmd, [input, plot] { return run_thermo(*input, *plot); }};
}

}  // namespace tq::tool
