// End to end: the two joins against exact state counts on the coupled modes of the
// transition-state example, the options block as the programs read it, and the stops and
// warnings of joins that cannot be trusted, on the console and in the report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "apps/exact_states.h"
#include "apps/job_runner.h"

namespace {

using namespace tq_test;

// The coupled modes of the transition-state example (examples/ts-oh-ch4/tallimor.dat): six
// stretches and bends, whose states the transition-state program counts by their energy alone.
Molecule ts_oh_ch4() {
  return make_molecule("OHCH4TS", {3180.0, 3090.0, 3075.0, 1480.0, 1450.0, 1320.0},
                       {{-30.0, -10.0, -9.0, -5.0, -4.0, -3.0},
                        {-28.0, -11.0, -4.5, -4.0, -3.5},
                        {-27.0, -4.0, -4.0, -3.0},
                        {-6.0, -3.0, -2.0},
                        {-5.5, -2.5},
                        {-4.0}});
}

// An example input with the values of one record replaced: the record is the line whose comment
// holds `words`, and its values before the comment give way to `values`.
std::string with_record(std::string text, const std::string& words, const std::string& values) {
  const std::size_t at = text.find(words);
  const std::size_t bang = at == std::string::npos ? at : text.rfind('!', at);
  if (bang == std::string::npos) {
    ADD_FAILURE() << "no record whose comment holds " << words;
    return text;
  }
  const std::size_t start = text.rfind('\n', bang) + 1;
  return text.replace(start, bang - start, values + "   ");
}

const char* const kOptionsFit = "OPTIONS\n  JOIN FIT\nEND\n";

// What a run of a program leaves that these tests read.
struct RunFiles {
  int status = -1;
  std::string console, report, info;
  std::vector<double> counts;                  // the joined counts of the checkpoint file, grain 1 first
  std::vector<double> lowbound, upbound;       // of each window, from Windows_info.txt
  std::vector<std::vector<double>> join_rows;  // the join's block: window, grains, factor, sd, error, accumulated
};

RunFiles run_program(const std::string& exe, const std::string& input_name, const std::string& input,
                     const std::string& checkpoint, const std::string& args, const std::string& tag) {
  const fs::path dir = scratch_dir(tag);
  write_file(dir / input_name, input);
  const JobResult job = run_job(exe, 0, dir, args);
  RunFiles r;
  r.status = job.status;
  r.console = job.output;
  r.report = read_file(dir / (input_name.substr(0, input_name.find('.')) + ".out"));
  r.info = read_file(dir / "Windows_info.txt");
  for (const auto& row : table_after(read_file(dir / checkpoint), "        I      (cm-1)   T(I)", 3))
    r.counts.push_back(row[2]);
  for (const auto& row : table_after(r.info, "Lowbound array:", 2)) r.lowbound.push_back(row[1]);
  for (const auto& row : table_after(r.info, "Upbound array:", 2)) r.upbound.push_back(row[1]);
  r.join_rows = table_after(r.info, "  wind  grains      scale factor sd(ln ratio)   rel. error  accumulated", 6);
  return r;
}

// ---- against exact counts ------------------------------------------------------------------

// A layout of the transition-state example's run: its windows, grid and overlap, with eight
// walkers per window.
struct Layout {
  const char* name;
  int nwind;
  double dE, emax2, overlap;
};

void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

std::string example_input(const Layout& l, int seed, bool fit) {
  const int imax1 = static_cast<int>(l.emax2 / l.dE) + 1;
  std::string text = read_file(source_path("examples/ts-oh-ch4/tallimor.dat"));
  char grid[96];
  std::snprintf(grid, sizeof grid, "%.1f %d %d %.1f", l.dE, imax1, imax1 + 2, l.emax2);
  text = with_record(text, "dE imax1 Isize Emax2", grid);
  text = with_record(text, "walkers per window", "8");
  text = with_record(text, "overlap (%)", std::to_string(l.overlap));
  text = with_record(text, "seedmod", std::to_string(seed));
  return fit ? text + kOptionsFit : text;
}

// How far a joined curve lies from the exact counts.
struct Errors {
  double mean_sum = 0.0;  // mean relative error of the sum of states over the rows above the ground
  // Per window w >= 2: the error of its scale, the mean log deviation from the exact counts over
  // the grains that only it can have given to the curve (above the overlap with the window
  // below, below the next window), less that of window 1.
  std::vector<double> scale;
};

Errors errors_of(const RunFiles& r, const std::vector<double>& exact, const Layout& l) {
  Errors e;
  const int rows = static_cast<int>(l.emax2 / l.dE) + 1;
  double sum = 0.0, sum_exact = 0.0;
  for (int I = 1; I <= rows; ++I) {
    sum += r.counts[static_cast<std::size_t>(I - 1)];
    sum_exact += exact[static_cast<std::size_t>(I - 1)];
    if (I > 1) e.mean_sum += std::fabs(sum / sum_exact - 1.0);
  }
  e.mean_sum /= rows - 1;
  std::vector<double> deviation;
  for (int w = 1; w <= l.nwind; ++w) {
    const double from = w == 1 ? 0.0 : r.upbound[static_cast<std::size_t>(w - 2)];
    const double to = w < l.nwind ? r.lowbound[static_cast<std::size_t>(w)] : l.emax2 + l.dE;
    double d = 0.0;
    int n = 0;
    for (int I = 1; I <= rows; ++I) {
      const double E = (I - 1) * l.dE, x = exact[static_cast<std::size_t>(I - 1)];
      const double t = r.counts[static_cast<std::size_t>(I - 1)];
      if (E >= from && E < to && x > 0.0 && t > 0.0) {
        d += std::log(t / x);
        ++n;
      }
    }
    deviation.push_back(n > 0 ? d / n : NAN);
  }
  for (int w = 2; w <= l.nwind; ++w) e.scale.push_back(deviation[static_cast<std::size_t>(w - 1)] - deviation[0]);
  return e;
}

class JoinAccuracy : public ::testing::TestWithParam<Layout> {};

// Both joins of the same walks (one seed gives the same windows in both modes): JOIN FIT must
// be at least 1.5 times closer to the exact sum of states than JOIN POINT in the mean over the
// seeds, and the accumulated uncertainty the join reports for the top window must cover that
// window's real scale error, within two of its standard errors, in most seeds.
//
// The layouts: the example's six modes are sparse below 3000 cm-1 (the lowest states lie 1320
// cm-1 apart), so eight windows need the wider grid of 25000 cm-1 for the second window to
// start among states; 60 % overlap gives each join 15 to 40 grains to fit. Measured over 16
// seeds (bench/join_accuracy), FIT is 2.2 times closer on four windows and 2.1 times on eight
// (over grains of 100 cm-1; 1.7 times over grains of 50 cm-1).
TEST_P(JoinAccuracy, FitIsCloserThanPointAndItsErrorCoversTheScale) {
  if (kSanitizerBuild) GTEST_SKIP() << "statistical end-to-end runs are too slow in a sanitizer build";
  const Layout& l = GetParam();
  constexpr int kSeeds = 6;
  const std::string args = "--windows " + std::to_string(l.nwind) + " --threads 4";
  double point_sum = 0.0, fit_sum = 0.0;
  int covered[2] = {0, 0};
  std::vector<double> exact;
  for (int seed = 1; seed <= kSeeds; ++seed) {
    for (const bool fit : {false, true}) {
      const std::string tag = std::string("join-") + l.name + "-" + std::to_string(seed) + (fit ? "-fit" : "-point");
      const RunFiles r =
          run_program(TQ_TALLIMOR, "tallimor.dat", example_input(l, seed, fit), "ohch4ts.chk", args, tag);
      ASSERT_EQ(r.status, 0) << r.console;
      EXPECT_NE(r.info.find(fit ? "JOIN FIT" : "JOIN POINT"), std::string::npos);
      ASSERT_EQ(static_cast<int>(r.lowbound.size()), l.nwind);
      ASSERT_EQ(static_cast<int>(r.join_rows.size()), l.nwind);
      if (exact.empty())
        exact = grain_counts(bound_state_energies(ts_oh_ch4(), r.counts.size() * l.dE), l.dE, r.counts.size());
      const Errors e = errors_of(r, exact, l);
      (fit ? fit_sum : point_sum) += e.mean_sum;
      const double top_error = e.scale.back(), reported = r.join_rows.back()[5];
      if (std::fabs(top_error) <= 2.0 * reported) ++covered[fit];
      std::printf(
          "%s seed %d %s: sum of states off by %.2f %% on average; top window's scale %+.2f %%, reported "
          "%.2f %%\n",
          l.name, seed, fit ? "FIT  " : "POINT", 100.0 * e.mean_sum, 100.0 * top_error, 100.0 * reported);
    }
  }
  EXPECT_GE(point_sum, 1.5 * fit_sum) << "POINT " << 100.0 * point_sum / kSeeds << " %, FIT "
                                      << 100.0 * fit_sum / kSeeds << " %";
  EXPECT_GT(covered[1], kSeeds / 2) << "FIT";
  EXPECT_GT(covered[0], kSeeds / 2) << "POINT";
}

INSTANTIATE_TEST_SUITE_P(TransitionStateExample, JoinAccuracy,
                         ::testing::Values(Layout{"FourWindows", 4, 50.0, 15000.0, 60.0},
                                           Layout{"EightWindows", 8, 100.0, 25000.0, 60.0}),
                         [](const ::testing::TestParamInfo<Layout>& i) { return std::string(i.param.name); });

// ---- the options block -----------------------------------------------------------------------

struct OptionsCase {
  const char* name;
  const char* tail;  // after the windows balance record
  bool runs;
  const char* console;  // a text of the console ("" for none to look for)
  const char* join;     // the mode the join's block names
  bool in_force;        // whether the summary lists the options in force
};

void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.name; }

class OptionsBlock : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(OptionsBlock, TheProgramReadsItOrStopsNamingTheLineAndTheWord) {
  const OptionsCase& c = GetParam();
  const std::string input = read_file(source_path("tests/apps/data/small_density.dat")) + c.tail;
  const RunFiles r = run_program(TQ_QUORVELANT, "quorvelant.dat", input, "small_mol.chk", "--windows 2",
                                 std::string("options-") + c.name);
  EXPECT_EQ(r.status == 0, c.runs) << r.console;
  if (*c.console != '\0') {
    EXPECT_NE(r.console.find(c.console), std::string::npos) << r.console;
  }
  if (!c.runs) return;
  EXPECT_NE(r.info.find(std::string(" Join of the windows: JOIN ") + c.join + "\n"), std::string::npos) << r.info;
  // The options in force stand at the end of the input summary, on the report and both tables.
  const std::size_t listed = r.report.find("\n Options in force (options block at line 24)\n   JOIN     ");
  EXPECT_EQ(listed != std::string::npos, c.in_force);
  if (c.in_force) {
    EXPECT_LT(listed, r.report.find(" --- END INPUT ---"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsBlock,
    ::testing::Values(
        OptionsCase{"Absent", "", true, "", "POINT", false},
        OptionsCase{"Empty", "OPTIONS\nEND\n", true, "", "POINT", true},
        OptionsCase{"JoinFitInLowerCase", "options\njoin fit\nend\n", true, "", "FIT", true},
        OptionsCase{"UnknownKeyword", "OPTIONS\nJION FIT\nEND\n", false,
                    "quorvelant.dat, line 25: options, field keyword: unknown keyword \"JION\"", "", false},
        OptionsCase{"UnknownValue", "OPTIONS\nJOIN BEST\nEND\n", false,
                    "quorvelant.dat, line 25: options, field JOIN: unknown value \"BEST\"; use POINT or FIT", "",
                    false},
        // Not a block: the rest of the file is not read, as before there were blocks.
        OptionsCase{"KeywordLineBeforeOptions", "JOIN FIT\nOPTIONS\nJOIN FIT\nEND\n", true,
                    "WARNING: quorvelant.dat, line 25: this OPTIONS line is not read.", "POINT", false}),
    [](const ::testing::TestParamInfo<OptionsCase>& i) { return std::string(i.param.name); });

// ---- joins that cannot be trusted -------------------------------------------------------------

// The water example on eight windows of 60 % overlap: window 3 never visits the grain at 7640
// cm-1 where window 4 first finds states (they are not connected to the rest of window 3 by its
// moves). The join of old multiplied windows 4 to 8 by zero and ended well, 90 % low at the top;
// in either mode it now stops there with the message on the console and the report, before the
// checkpoint file is written.
TEST(JoinStops, AReferenceGrainTheWindowBelowNeverVisitedStopsTheRun) {
  const std::string input = with_record(read_file(source_path("examples/water/quorvelant.dat")), "overlap (%)", "60.0");
  for (const bool fit : {false, true}) {
    const RunFiles r = run_program(TQ_QUORVELANT, "quorvelant.dat", fit ? input + kOptionsFit : input, "water.chk",
                                   "--windows 8 --threads 4", fit ? "stop-fit" : "stop-point");
    EXPECT_NE(r.status, 0);
    const std::string message =
        " FATAL: windows 3 and 4 cannot be joined.\n"
        " Window 4 is chained to window 3 at the grain of 7640.00 cm-1 (the first grain window 4 populated),\n"
        " but window 3 never visited that grain: its walk did not reach the states there, and\n"
        " window 4 and every window above it would be multiplied by zero.\n"
        " Window 3 spans 5020.00 to 8280.00 cm-1, window 4 spans 7530.00 to 10790.00 cm-1;\n"
        " their overlap holds 75 grains of 10.00 cm-1 from 7530.00 cm-1 up.\n"
        " Try fewer windows (--windows, or fewer ranks), a wider overlap, or another windows balance mode (COST, "
        "LOW, HIGH).\n";
    EXPECT_NE(r.console.find(message), std::string::npos) << r.console;
    EXPECT_NE(r.report.find(message), std::string::npos);
    // The warning of a join below goes with it.
    EXPECT_NE(r.report.find(" WARNING: the join of windows 1 and 2.\n"), std::string::npos);
    EXPECT_TRUE(r.counts.empty());  // no checkpoint file
    EXPECT_EQ(r.info.find("Join of the windows"), std::string::npos);
  }
}

// The same on 70 % overlap runs to the end, but the windows 1 and 2 share a single populated
// grain of their overlap: the warning goes to the console and, with the join's block after it, to
// the end of the report; the join's error takes the scatter of the other joins.
TEST(JoinWarnings, AJoinOfOneGrainIsWarnedAboutAndTakesThePooledScatter) {
  const std::string input = with_record(read_file(source_path("examples/water/quorvelant.dat")), "overlap (%)", "70.0");
  const RunFiles r =
      run_program(TQ_QUORVELANT, "quorvelant.dat", input, "water.chk", "--windows 8 --threads 4", "warning");
  ASSERT_EQ(r.status, 0) << r.console;
  const std::string warning =
      " WARNING: the join of windows 1 and 2.\n"
      " Window 1 spans 0.00 to 3390.00 cm-1, window 2 spans 2510.00 to 5900.00 cm-1;\n"
      " their overlap holds 88 grains of 10.00 cm-1 from 2510.00 cm-1 up.\n"
      " Only 1 grain of the overlap holds states in both windows (whole grains inside both bounds):\n"
      " the error of this join cannot be estimated. A wider overlap gives it more grains.\n";
  EXPECT_NE(r.console.find(warning), std::string::npos) << r.console;
  const std::size_t in_report = r.report.find(warning);
  ASSERT_NE(in_report, std::string::npos);
  EXPECT_LT(in_report, r.report.find(" Join of the windows: JOIN POINT"));
  EXPECT_GT(in_report, r.report.find("    2001    20000.00"));  // after the last row of the table
  ASSERT_EQ(r.join_rows.size(), 8u);
  EXPECT_EQ(r.join_rows[1][1], 1.0);
  EXPECT_TRUE(std::isnan(r.join_rows[1][3]));
  // The pooled scatter of the joins 3 to 8, weighted by their degrees of freedom.
  double ss = 0.0, df = 0.0;
  for (std::size_t i = 2; i < 8; ++i) {
    ss += (r.join_rows[i][1] - 1.0) * r.join_rows[i][3] * r.join_rows[i][3];
    df += r.join_rows[i][1] - 1.0;
  }
  EXPECT_NEAR(r.join_rows[1][4], std::sqrt(ss / df), 1e-4 * r.join_rows[1][4]);
}

}  // namespace
