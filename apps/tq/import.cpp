// tq import: from the output of a VPT2 calculation (Gaussian 09 A.02, 09 E.01, 16; ORCA 6;
// CFOUR) to a complete input of the program it calls for, tallimor.dat for a transition state
// and quorvelant.dat for a stable molecule. The file is read and checked whole before anything is
// written; the input is written beside its name and renamed into place, and an input already in
// the directory is kept unless --force.
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "common/banner.h"
#include "common/output_file.h"
#include "common/text.h"
#include "common/tool_error.h"
#include "subcommands.h"
#include "vpt2/imported.h"
#include "vpt2/input_text.h"
#include "vpt2/readers.h"

namespace tq::tool {

namespace {

// The values here stand when an option is absent. An empty string, an empty vector or an unset
// optional means "not given", and run_import tests for that rather than for a special number.
struct ImportOptions {
  std::string file;
  std::string out = ".";
  std::string title;
  double grain = 10.0;
  std::optional<double> emax;
  std::vector<double> barriers;
  std::string units;
  std::string program;
  std::optional<int> job;
  bool force = false;
};

// The file name without its directory and last extension: "runs/ts.1.log" is cut to "ts.1.log",
// whose last dot is at 4, giving "ts.1". A name whose only dot comes first, such as ".log", is
// kept whole.
std::string stem_of(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

// The directory the input goes to: made when it is missing (its parent must exist); returns
// whether it was made.
bool prepare_directory(const std::string& dir) {
  // stat follows links, so a link to a directory is accepted as the directory itself.
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) throw ToolError("--out " + dir + ": not a directory");
    return false;
  }
  // Only a missing path leads to mkdir; a denied search permission, for instance, is reported as
  // it is. mkdir makes one level, so a missing parent fails there.
  if (errno != ENOENT) throw ToolError("--out " + dir + ": " + std::strerror(errno));
  if (::mkdir(dir.c_str(), 0777) != 0)
    throw ToolError("--out " + dir + ": cannot be made (" + std::strerror(errno) + ")");
  return true;
}

// Returns 0 or throws ToolError; no path returns another status. The imaginary frequency, if there
// is one, settles the grid, the name of the input and the program named in the last message.
int run_import(const ImportOptions& o) {
  using namespace vpt2;
  // Every option is checked before the file is read, and the file before anything is written.
  WriteSettings s;
  s.tool_version = version_text();
  s.dE = o.grain;
  s.emax = o.emax;
  std::optional<vpt2::Program> program;
  if (!o.program.empty()) {
    program = program_named(o.program);
    if (!program)
      throw ToolError("--program: unknown program \"" + o.program + "\" (choose from gaussian, orca, cfour)");
  }
  // The command line guarantees two values and a unit with --barriers, so both indices exist. The
  // unit is folded to upper case in a copy, so that "kcal" is accepted and an error still quotes
  // what was typed.
  if (!o.barriers.empty()) {
    std::string units = o.units;
    fold_upper(units, static_cast<int>(units.size()));
    if (units != "KCAL" && units != "KJOU" && units != "CM")
      throw ToolError("--units: unknown unit \"" + o.units + "\" (choose from KCAL, KJOU, CM)");
    s.barriers = Barriers{o.barriers[0], o.barriers[1], units};
  }
  if (!o.title.empty()) {
    // Only a title given by the user can be refused here; without one, the title is derived from
    // the file's stem.
    const std::string problem = title_problem(o.title);
    if (!problem.empty()) throw ToolError("--title \"" + o.title + "\": " + problem);
    s.title = o.title;
  } else {
    s.title = title_from_stem(stem_of(o.file));
  }

  const SourceText src = load_source(o.file);
  const Vpt2Block block = read_vpt2(src, program, o.job);
  const ImportedModes modes = order_modes(block);
  const bool ts = modes.reaction_source.has_value();
  // This has to wait for the modes: whether barriers make sense is known only once the file shows
  // an imaginary frequency or none.
  if (!ts && s.barriers)
    throw ToolError("--barriers: " + o.file +
                    " is a stable molecule (no imaginary frequency); its input quorvelant.dat holds no barriers");
  if (modes.n() < 1) throw ToolError(o.file + ": the VPT2 block holds no real mode to couple");
  const ImportCheck check = check_import(block, modes);
  const GridChoice grid = choose_grid(s, ts);
  // Printed before the verdict, because both messages below refer to the marks in this report.
  std::cout << import_report(block, modes, check, s, grid);
  if (!check.passes()) {
    if (!o.force)
      throw ToolError(o.file +
                      ": the values recomputed from the frequencies and the x matrix differ from the ones the "
                      "program printed by more than 0.01 cm-1 (marked above); nothing was written. --force writes "
                      "the input all the same");
    std::cout << "  The differences marked above exceed 0.01 cm-1: written all the same, as --force asks\n";
  }

  // The input, beside its name and renamed into place.
  const std::string name = input_name(modes);
  const std::string path = o.out + "/" + name;
  struct stat st {};
  // lstat does not follow links, so even a dangling link at the name counts as an existing input.
  // The test precedes prepare_directory, so a refusal makes no directory; when the directory is
  // missing, lstat fails and the run goes on.
  if (::lstat(path.c_str(), &st) == 0 && !o.force) throw ToolError(path + " exists and is kept; --force replaces it");
  const bool made = prepare_directory(o.out);
  OutputFile file;
  std::string problem = file.open(name, OutputMode::Atomic, o.out);
  if (problem.empty()) {
    file.stream() << input_text(block, modes, check, s, grid);
    problem = file.close();
  }
  if (!problem.empty()) {
    // Only a directory made by this run is removed, and rmdir takes it away only if it is empty.
    if (made) ::rmdir(o.out.c_str());
    throw ToolError(o.out + "/" + problem);
  }
  std::cout << "\n  Wrote " << path << " (title " << s.title
            << "). Next: " << (o.out == "." ? "" : "cd " + o.out + " && ") << (ts ? "tallimor" : "quorvelant")
            << " --check\n";
  return 0;
}

}  // namespace

Subcommand add_import(CLI::App& tq) {
  // The options are bound to the fields of this object by reference, and parsing happens after
  // this function has returned. The copy of the pointer held by the returned lambda keeps the
  // object alive through parsing and the run.
  auto o = std::make_shared<ImportOptions>();
  CLI::App* c = tq.add_subcommand(
      "import",
      "Reads the output of a VPT2 calculation (Gaussian 09 A.02, 09 E.01 or 16; ORCA 6; CFOUR) and writes a complete "
      "input: tallimor.dat for a transition state (one imaginary frequency), quorvelant.dat for a stable molecule. "
      "The fundamentals recomputed from the written numbers are checked against the program's printed ones.");
  c->add_option("FILE", o->file, "the output file of the VPT2 calculation")->required();
  c->add_option("--out", o->out, "the directory the input is written to (made when missing; default: here)");
  c->add_option("--title", o->title, "the title, the stem of the result files (default: the file's stem, cut to 10)");
  c->add_option("--grain", o->grain, "the grain dE in cm-1 (default 10)");
  c->add_option("--emax", o->emax,
                "the top of the grid Emax2 in cm-1 (default: 20000 above the zero-point level of the species; see "
                "docs/input.md)");
  CLI::Option* barriers =
      c->add_option("--barriers", o->barriers, "the forward and reverse barriers Vf Vr, zero-point energies included")
          ->expected(2);
  CLI::Option* units = c->add_option("--units", o->units, "the units of --barriers: KCAL, KJOU or CM");
  // Each option requires the other, so a unit without barriers is refused while parsing, as are
  // barriers without a unit.
  barriers->needs(units);
  units->needs(barriers);
  c->add_option("--program", o->program,
                "the program that wrote the file, when it cannot be told: gaussian, orca, cfour");
  // Blocks count from 1, so 0 and negative numbers are refused while parsing; left out, the
  // optional stays unset and the reader gets no choice.
  c->add_option("--job", o->job, "which VPT2 block of the file to read, 1 = the first (default: the last complete one)")
      ->check(CLI::PositiveNumber);
  c->add_flag("--force", o->force,
              "replace an input already in the directory, and write the input even when the check finds differences");
  return {c, [o] { return run_import(*o); }};
}

}  // namespace tq::tool
