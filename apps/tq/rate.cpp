// tq rate: thermal k(T) and, for a unimolecular reaction, k(E) and its high-pressure limit from
// the runs a reaction's YAML file names; the modified Arrhenius fit and the files kinetic models
// read, written beside the input file.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "common/render.h"
#include "common/tool_error.h"
#include "files.h"
#include "kinetics/kinetics.h"
#include "subcommands.h"

namespace tq::tool {

namespace {

// The directory of the pictures, made unless it is there (true when it was made); a link or
// another kind of file at its name is refused and left as it is.
bool make_picture_directory(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) throw ToolError(path + " is a symbolic link, which is left as it is");
    if (!S_ISDIR(st.st_mode)) throw ToolError(path + " is not a directory; it is left as it is");
    return false;
  }
  if (mkdir(path.c_str(), 0755) != 0) throw ToolError(path + " cannot be made: " + std::strerror(errno));
  return true;
}

int run_rate(const std::string& input, bool plot) {
  const RateInput in = read_rate_input(input);
  const RateResults r = compute_rates(in);
  const std::string& dir = in.directory;
  std::vector<PlannedFile> files;
  files.push_back({dir, in.name + ".rate.csv", rate_csv(r)});
  if (r.ke) files.push_back({dir, in.name + ".ke.csv", ke_csv(r)});
  files.push_back({dir, in.name + ".cantera.yaml", cantera_yaml(r)});
  files.push_back({dir, in.name + ".chemkin.inp", chemkin_reactions(r)});
  const std::string pictures = (dir == "." ? "" : dir + "/") + in.name + ".plot";
  bool made = false;
  if (plot) {
    made = make_picture_directory(pictures);
    files.push_back({pictures, "arrhenius.dat", arrhenius_data(r)});
    files.push_back({pictures, "arrhenius.gp", arrhenius_script(r)});
  }
  std::vector<std::string> written;
  try {
    written = write_all(files);
  } catch (const ToolError&) {
    if (made) rmdir(pictures.c_str());  // only when still empty
    throw;
  }

  std::cout << "tq rate: " << in.reaction << " (" << (in.unimolecular() ? "unimolecular" : "bimolecular") << ", k in "
            << rate_units(in) << "), " << r.rows.size() << " temperatures from " << number_text(r.rows.front().T)
            << " to " << number_text(r.rows.back().T) << " K\n";
  char fit[200];
  std::snprintf(fit, sizeof fit, "A = %.5g %s, n = %.4f, Ea = %.1f cal/mol (%.3f kJ/mol)", molar_A(r),
                molar_rate_units(in).c_str(), r.fit.n, r.fit.Ea_cal(), r.fit.Ea_kJ());
  std::cout << "  modified Arrhenius fit over " << number_text(r.fit.from) << " - " << number_text(r.fit.to) << " K ("
            << r.fit.points << " temperatures): " << fit << "\n";
  char deviation[64];
  std::snprintf(deviation, sizeof deviation, "%.3g %%", r.fit.max_deviation);
  std::cout << "  largest deviation of the fit from k over its range: " << deviation << "\n";
  for (const std::string& n : r.notes) std::cout << "  " << n << "\n";
  std::cout << "  wrote";
  for (std::size_t i = 0; i < written.size(); ++i) std::cout << (i ? ", " : " ") << written[i];
  std::cout << std::endl;
  if (!plot) return 0;
  const RenderReport report = render_plots(pictures, {"arrhenius.gp"});
  std::cout << "  --plot: " << report.message << std::endl;
  return report.ok || !report.gnuplot_found ? 0 : 1;
}

}  // namespace

Subcommand add_rate(CLI::App& tq) {
  CLI::App* cmd =
      tq.add_subcommand("rate",
                        "Rate constants k(T), and k(E) of one reactant, from the runs a reaction's YAML file "
                        "names; their Arrhenius fit and the reaction for Cantera and Chemkin, written beside "
                        "the file (docs/rate.md)");
  auto input = std::make_shared<std::string>();
  auto plot = std::make_shared<bool>(false);
  cmd->add_option("input", *input, "the reaction's YAML file")->required();
  cmd->add_flag("--plot", *plot, "also draw the Arrhenius picture with gnuplot, in <name>.plot/");
  return {cmd, [input, plot] { return run_rate(*input, *plot); }};
}

}  // namespace tq::tool
