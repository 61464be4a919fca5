// tq import as a whole program: each VPT2 output imported, the input it writes read by the
// programs' own reader (--check), its fundamentals and zero-point energy as the input summary
// computes them, the transition state's reaction coordinate, the files it refuses and the input
// it keeps, and a walk of an imported input against the exact count of its states.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "apps/exact_states.h"
#include "apps/job_runner.h"
#include "vpt2/imported.h"
#include "vpt2/readers.h"

namespace tq_test {
namespace {

std::string data(const std::string& name) { return source_path("tests/vpt2/data/" + name); }

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string t; in >> t;) w.push_back(t);
  return w;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> v;
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// The column "nu recomputed" of tq import's table of the modes (the rows of the coupled modes).
std::vector<double> recomputed_column(const std::string& console) {
  std::vector<double> v;
  const auto l = lines_of(console);
  for (std::size_t k = 0; k < l.size(); ++k) {
    if (l[k].find("nu recomputed") == std::string::npos) continue;
    const std::size_t at = l[k].find("other") != std::string::npos ? 4 : 3;
    for (std::size_t r = k + 1; r < l.size(); ++r) {
      const auto w = words(l[r]);
      double mode = 0.0, value = 0.0;
      if (w.size() <= at || !parse_real(w[0], mode) || !parse_real(w[at], value)) break;
      v.push_back(value);
    }
    break;
  }
  return v;
}

// The number that follows `label` in `text`.
double number_after(const std::string& text, const std::string& label) {
  const std::size_t at = text.find(label);
  if (at == std::string::npos) return NAN;
  const auto w = words(text.substr(at + label.size(), 40));
  double v = NAN;
  if (w.empty() || !parse_real(w[0], v)) return NAN;
  return v;
}

// The "GAUSSIAN style" column of the input summary's couplings.
std::vector<std::string> gaussian_style_couplings(const std::string& console) {
  std::vector<std::string> v;
  const auto l = lines_of(console);
  for (std::size_t k = 0; k < l.size(); ++k) {
    if (l[k].find("i*X(k,f)") == std::string::npos) continue;
    for (std::size_t r = k + 2; r < l.size(); ++r) {
      const auto w = words(l[r]);
      if (w.size() != 3 || w[1].back() != 'i') break;
      v.push_back(w[2]);
    }
    break;
  }
  return v;
}

struct Imported {
  JobResult import, check;
  fs::path dir;
};

Imported import_and_check(const std::string& tag, const std::string& file, const std::string& options,
                          const char* program) {
  Imported r;
  r.dir = scratch_dir(tag);
  r.import = run_job(TQ_TOOL, 0, r.dir, "import '" + data(file) + "' --out job " + options);
  if (r.import.status == 0) r.check = run_job(program, 0, r.dir / "job", "--check");
  return r;
}

TEST(TqImport, EachOutputPassesTheProgramsCheckWithTheSameFundamentals) {
  const struct {
    const char* file;
    const char* program;
    const char* input;
    const char* options;
    int modes;
    const char* zero_point_label;  // of the program's summary
  } cases[] = {
      {"ch3oh-freq.g09", TQ_QUORVELANT, "quorvelant.dat", "", 12, "Anharmonic ZPE (omitting VPT2 G(0) term) ="},
      {"ts_taup_anh_b2.log", TQ_TALLIMOR, "tallimor.dat", "--barriers 2.0 20.0 --units KCAL", 11, "Partial ZPEanh ="},
      {"furan-orca6.out", TQ_QUORVELANT, "quorvelant.dat", "", 21, "Anharmonic ZPE (omitting VPT2 G(0) term) ="},
      {"water-cfour.out", TQ_QUORVELANT, "quorvelant.dat", "", 3, "Anharmonic ZPE (omitting VPT2 G(0) term) ="},
      {"ahb-ts-cfour.out", TQ_TALLIMOR, "tallimor.dat", "--barriers 1.85 31.2 --units kcal", 3, "Partial ZPEanh ="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Imported r = import_and_check(std::string("import-") + c.file, c.file, c.options, c.program);
    ASSERT_EQ(r.import.status, 0) << r.import.output;
    EXPECT_EQ(files_of(r.dir / "job"), std::set<std::string>{c.input});
    ASSERT_EQ(r.check.status, 0) << r.check.output;
    EXPECT_TRUE(holds(r.check.output, "The input is valid.")) << r.check.output;
    // The summary's "0-1_Fund." are tq import's recomputed fundamentals, printed alike.
    const auto summary = table_after(r.check.output, "  No.     We         Wo      0-1_Fund.   De(cm-1)", 5);
    const std::vector<double> recomputed = recomputed_column(r.import.output);
    ASSERT_EQ(static_cast<int>(summary.size()), c.modes);
    ASSERT_EQ(static_cast<int>(recomputed.size()), c.modes) << r.import.output;
    for (int k = 0; k < c.modes; ++k)
      EXPECT_EQ(summary[static_cast<std::size_t>(k)][3], recomputed[static_cast<std::size_t>(k)]) << k + 1;
    EXPECT_EQ(number_after(r.check.output, c.zero_point_label),
              number_after(r.import.output, "Zero-point energy of the coupled modes (sum w/2 + sum x/4):"));
  }
}

// The transition state's reaction coordinate as its output prints it, through the programs' own summary.
TEST(TqImport, TransitionStateCouplingsInTheProgramsSummary) {
  const Imported r =
      import_and_check("import-ts-summary", "ts_taup_anh_b2.log", "--barriers 2.0 20.0 --units KCAL", TQ_TALLIMOR);
  ASSERT_EQ(r.check.status, 0) << r.check.output;
  EXPECT_TRUE(holds(r.check.output, "Imaginary frequency (cm-1)    =    1020.02")) << r.check.output;
  EXPECT_TRUE(holds(r.check.output, "Diagonal anharmonicity (cm-1) =    -317.48")) << r.check.output;
  const double couplings[] = {-9.85709, 31.7767,  35.6694,  896.438,  163.182, 14.8274,
                              4.16725,  -116.552, -89.2065, -118.815, -30.8113};
  std::vector<std::string> expected;
  for (double x : couplings) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", x);
    expected.push_back(buf);
  }
  EXPECT_EQ(gaussian_style_couplings(r.check.output), expected);
  // The console shows the effective barrier frequency of the ground state: 1020.0226 - 780.81886 / 2.
  EXPECT_TRUE(holds(r.import.output, "wF - 1/2 sum XI(k) = 1020.0226 - 390.4094 = 629.6132 cm-1")) << r.import.output;
  EXPECT_TRUE(holds(read_file(r.dir / "job" / "tallimor.dat"), "2.0 20.0 KCAL")) << r.import.output;
}

// Without --barriers the input holds the placeholder, which the program refuses by name.
TEST(TqImport, MissingBarriersAreRefusedByTheProgram) {
  const Imported r = import_and_check("import-no-barriers", "ts_taup_anh_b2.log", "", TQ_TALLIMOR);
  ASSERT_EQ(r.import.status, 0) << r.import.output;
  EXPECT_TRUE(holds(r.import.output, "the input holds the word MISSING")) << r.import.output;
  EXPECT_EQ(r.check.status, 1) << r.check.output;
  EXPECT_TRUE(holds(r.check.output, "tallimor.dat, line 22: barriers, field Vf: the barrier is not given: \"MISSING\""))
      << r.check.output;
}

TEST(TqImport, AnExistingInputIsKeptUnlessForced) {
  const fs::path dir = scratch_dir("import-existing");
  fs::create_directories(dir / "job");
  write_file(dir / "job" / "quorvelant.dat", "my own input\n");
  const std::string import = "import '" + data("water-cfour.out") + "' --out job";
  JobResult r = run_job(TQ_TOOL, 0, dir, import);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(holds(r.output, "tq import: job/quorvelant.dat exists and is kept; --force replaces it")) << r.output;
  EXPECT_EQ(read_file(dir / "job" / "quorvelant.dat"), "my own input\n");
  r = run_job(TQ_TOOL, 0, dir, import + " --force");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(holds(read_file(dir / "job" / "quorvelant.dat"), "3942.53 3832.17 1648.47"));
  EXPECT_EQ(files_of(dir / "job"), std::set<std::string>{"quorvelant.dat"});
}

// Every refusal: one message naming the file or option, status 1, and nothing written (not even
// the directory of --out).
TEST(TqImport, RefusalsWriteNothing) {
  const fs::path dir = scratch_dir("import-refused");
  std::string text = read_file(data("ch3oh-freq.g09"));
  write_file(dir / "cut.log", text.substr(0, text.find("      8        -8.192")));
  // Mode 1's printed fundamental 0.03 cm-1 away from what its frequency and row give.
  write_file(dir / "off.log", replace_all(text, "3755.203     3556.926", "3755.203     3556.956"));
  write_file(dir / "notes.txt", "no output of a quantum-chemistry program\n");
  const struct {
    std::string args;
    std::string message;
  } cases[] = {
      {"cut.log", "tq import: cut.log, end of file after line 7882: the X matrix of anharmonic constants"},
      {"notes.txt", "tq import: notes.txt: cannot tell which program wrote the file"},
      {"off.log", "tq import: off.log: the values recomputed from the frequencies and the x matrix differ"},
      {"'" + data("ch3oh-freq.g09") + "' --job 2", "--job 2: "},
      {"'" + data("ch3oh-freq.g09") + "' --barriers 1 2 --units KCAL", "--barriers: "},
      {"'" + data("ts_taup_anh_b2.log") + "' --barriers 1 2 --units kcal/mol", "--units: unknown unit \"kcal/mol\""},
      {"'" + data("ch3oh-freq.g09") + "' --title 'two words'", "--title \"two words\": "},
      {"'" + data("ch3oh-freq.g09") + "' --grain 0.1", "--grain: "},
      {"'" + data("ch3oh-freq.g09") + "' --program molpro", "--program: unknown program \"molpro\""},
      {"'" + data("furan-orca6.out") + "' --program gaussian", "no VPT2 block in this Gaussian output"},
      {"'" + data("ch3oh-freq.g09") + "' --out missing/deeper", "--out missing/deeper: cannot be made"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const JobResult r = run_job(TQ_TOOL, 0, dir, "import " + c.args + (holds(c.args, "--out") ? "" : " --out job"));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(holds(r.output, c.message)) << r.output;
    EXPECT_EQ(files_of(dir), (std::set<std::string>{"cut.log", "off.log", "notes.txt"}));
  }
  // --force writes the input whose fundamental is off, and says so.
  const JobResult r = run_job(TQ_TOOL, 0, dir, "import off.log --out job --force");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(holds(r.output, "above 0.01 cm-1")) << r.output;
  EXPECT_TRUE(fs::exists(dir / "job" / "quorvelant.dat"));
}

// The imported methanol input on a short grid: the walk completes, and its sum of states is the
// exact count of the bound states of the twelve coupled modes the file's x matrix describes.
TEST(TqImport, ImportedMethanolWalksToTheExactCountOfItsStates) {
  if (kSanitizerBuild) GTEST_SKIP() << "a whole walk is too slow in a sanitizer build";
  const fs::path dir = scratch_dir("import-walk");
  JobResult r = run_job(TQ_TOOL, 0, dir, "import '" + data("ch3oh-freq.g09") + "' --out job --grain 50 --emax 4000");
  ASSERT_EQ(r.status, 0) << r.output;
  r = run_job(TQ_QUORVELANT, 0, dir / "job");
  ASSERT_EQ(r.status, 0) << r.output;

  using namespace tq::vpt2;
  const Vpt2Block b = read_vpt2(load_source(data("ch3oh-freq.g09")), std::nullopt, std::nullopt);
  const ImportedModes m = order_modes(b);
  Molecule mol;
  mol.we = m.omega;
  mol.x.assign(12, std::vector<double>(12));
  for (int i = 0; i < 12; ++i)
    for (int j = 0; j < 12; ++j) mol.x[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = m.x(i, j);
  const std::vector<double> counts = grain_counts(bound_state_energies(mol, 4000.0), 50.0, 80);
  const auto dens = table_after(read_file(dir / "job" / "ch3oh-freq.dens"), "       No.     (cm-1)   Density   Sum", 4);
  ASSERT_GE(dens.size(), 81u);
  // Row I holds the states below (I - 1) dE + dE: grain 1 is the zero-point state alone.
  EXPECT_DOUBLE_EQ(dens[0][3], 1.0);
  for (double e : {1500.0, 3000.0, 3950.0}) {
    const int grain = static_cast<int>(std::lround(e / 50.0)) + 1;
    double exact = 0.0;
    for (int k = 0; k < grain; ++k) exact += counts[static_cast<std::size_t>(k)];
    ASSERT_EQ(dens[static_cast<std::size_t>(grain - 1)][0], grain);
    EXPECT_NEAR(dens[static_cast<std::size_t>(grain - 1)][3] / exact, 1.0, 0.06) << e << " cm-1: exact " << exact;
  }
}

}  // namespace
}  // namespace tq_test
