// tq rate as a whole program on real runs: a harmonic transition state over a parabolic barrier
// and a harmonic well, each a small job of the programs whose states are exact, give the rate of
// transition-state theory written out; the files land beside the input; a run without its
// states.csv is refused with the restart that writes it, and that restart makes it work; bad
// input and a file that cannot be written leave the directory as it was.
#include <gtest/gtest.h>

#include <cmath>

#include "apps/job_runner.h"
#include "common/render.h"
#include "export/export_fixtures.h"

namespace tq_test {
namespace {

constexpr double kC2 = 1.4387752, kLight = 2.99792458e10, kPi = 3.141592653589793;
constexpr double kOmega = 1020.023, kVf = 5005.0;

double harmonic_q(std::initializer_list<double> nu, double T) {
  double q = 1.0;
  for (double f : nu) q /= 1.0 - std::exp(-kC2 * f / T);
  return q;
}

// kappa = (c2/T) int_{-Vf} P(x) exp(-c2 x/T) dx for the parabolic barrier, by Simpson's rule.
double kappa(double T) {
  const double b = kC2 / T, h = 0.05, hi = 40.0 * (T / kC2 + kOmega);
  const long n = 2 * static_cast<long>((hi + kVf) / h / 2.0);
  double s = 0.0;
  for (long i = 0; i <= n; ++i) {
    const double x = -kVf + static_cast<double>(i) * h;
    const double a = -2.0 * kPi * x / kOmega;
    const double f = (a > 700.0 ? 0.0 : 1.0 / (1.0 + std::exp(a))) * std::exp(-b * x);
    s += f * (i == 0 || i == n ? 1.0 : (i % 2 ? 4.0 : 2.0));
  }
  return b * s * h / 3.0;
}

const char* kReaction =
    "reaction: W => P\n"
    "transition-state: {run: ../ts}\n"
    "reactants:\n"
    "  - {name: W, run: ../well}\n"
    "temperatures: [300, 400, 500, 700, 1000]\n";

// The two jobs, run once: the transition state with --export csv, the well without it.
struct Jobs {
  fs::path dir;
  JobResult ts, well;
  Jobs() {
    dir = scratch_dir("tq-rate");
    fs::create_directories(dir / "ts");
    fs::create_directories(dir / "well");
    fs::create_directories(dir / "reactions");
    write_file(dir / "ts" / "tallimor.dat", read_file(source_path("tests/apps/data/harmonic_ts.dat")));
    write_file(dir / "well" / "quorvelant.dat", read_file(source_path("tests/apps/data/harmonic_well.dat")));
    ts = run_job(TQ_TALLIMOR, 0, dir / "ts", "--export csv");
    well = run_job(TQ_QUORVELANT, 0, dir / "well");
    write_file(dir / "reactions" / "w.yaml", kReaction);
  }
};

Jobs& jobs() {
  static Jobs j;
  return j;
}

// The well's states.csv, written by a restart from its checkpoint.
void restart_well_with_csv(Jobs& j) {
  if (fs::exists(j.dir / "well" / "HW.states.csv")) return;
  write_file(j.dir / "well" / "quorvelant.dat",
             replace_all(read_file(source_path("tests/apps/data/harmonic_well.dat")), "NOSTART", "CHEKSTART"));
  const JobResult r = run_job(TQ_QUORVELANT, 0, j.dir / "well", "--export csv");
  ASSERT_EQ(r.status, 0) << r.output;
}

TEST(TqRate, ARunWithoutItsStatesTableIsRefusedWithTheRestartThatWritesIt) {
  Jobs& j = jobs();
  ASSERT_EQ(j.ts.status, 0) << j.ts.output;
  ASSERT_EQ(j.well.status, 0) << j.well.output;
  if (fs::exists(j.dir / "well" / "HW.states.csv")) GTEST_SKIP() << "the well was restarted already";
  const JobResult r = run_job(TQ_TOOL, 0, j.dir, "rate reactions/w.yaml");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output.rfind("tq rate: reactions/w.yaml, line 4, key reactants[1].run: ", 0), 0u) << r.output;
  EXPECT_TRUE(holds(r.output, "CHEKSTART")) << r.output;
  EXPECT_TRUE(holds(r.output, "--export csv")) << r.output;
  EXPECT_EQ(files_in(j.dir / "reactions"), std::set<std::string>{"w.yaml"});
  restart_well_with_csv(j);
  EXPECT_EQ(run_job(TQ_TOOL, 0, j.dir, "rate reactions/w.yaml").status, 0);
}

TEST(TqRate, RealRunsGiveTheRateOfTransitionStateTheory) {
  Jobs& j = jobs();
  ASSERT_EQ(j.ts.status, 0) << j.ts.output;
  restart_well_with_csv(j);
  const JobResult r = run_job(TQ_TOOL, 0, j.dir, "rate reactions/w.yaml");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(holds(r.output, "modified Arrhenius fit over 300 - 1000 K (5 temperatures)")) << r.output;
  EXPECT_TRUE(holds(r.output, "largest deviation of the fit")) << r.output;
  EXPECT_EQ(files_in(j.dir / "reactions"),
            (std::set<std::string>{"w.yaml", "w.rate.csv", "w.ke.csv", "w.cantera.yaml", "w.chemkin.inp"}));
  const Csv c = read_csv(read_file(j.dir / "reactions" / "w.rate.csv"));
  ASSERT_EQ(c.rows.size(), 5u);
  ASSERT_EQ(c.columns[1], "k");
  ASSERT_EQ(c.columns[2], "k_no_tunnelling");
  for (const std::vector<double>& row : c.rows) {
    const double T = row[0];
    const double tst = kLight * T / kC2 * harmonic_q({1100, 700, 1500}, T) / harmonic_q({1200, 800, 1600}, T) *
                       std::exp(-kC2 * kVf / T);
    EXPECT_NEAR(row[1] / (tst * kappa(T)), 1.0, 1e-6) << T;
    EXPECT_NEAR(row[2] / tst, 1.0, 3e-4) << T;
  }
  // k(E) at the well's levels only: its empty grains are left out.
  const Csv ke = read_csv(read_file(j.dir / "reactions" / "w.ke.csv"));
  ASSERT_FALSE(ke.rows.empty());
  for (const std::vector<double>& row : ke.rows) EXPECT_GT(row[1], 0.0);
  EXPECT_EQ(ke.rows[1][0], 800.0);
}

TEST(TqRate, PicturesAreDrawnBesideTheFiles) {
  const char* path = std::getenv("PATH");
  if (tq::find_program("gnuplot", path ? path : "").empty()) GTEST_SKIP() << "gnuplot is not on PATH";
  Jobs& j = jobs();
  restart_well_with_csv(j);
  const JobResult r = run_job(TQ_TOOL, 0, j.dir / "reactions", "rate w.yaml --plot");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(files_in(j.dir / "reactions" / "w.plot"),
            (std::set<std::string>{"arrhenius.dat", "arrhenius.gp", "arrhenius.png", "arrhenius.svg"}));
  EXPECT_EQ(read_file(j.dir / "reactions" / "w.plot" / "arrhenius.png").substr(1, 3), "PNG");
  EXPECT_TRUE(holds(read_file(j.dir / "reactions" / "w.plot" / "arrhenius.svg"), "</svg>"));
}

TEST(TqRate, BadInputAndUnwritableFilesLeaveTheDirectoryAsItWas) {
  Jobs& j = jobs();
  restart_well_with_csv(j);
  const fs::path dir = j.dir / "bad";
  fs::create_directories(dir);
  const struct {
    std::string text, says;
  } cases[] = {
      {"reaction: [W\n", "tq rate: bad/r.yaml, line 2: YAML syntax"},
      {replace_all(kReaction, "[300, 400", "[-300, 400"),
       "tq rate: bad/r.yaml, line 5, key temperatures[1]: a "
       "temperature is > 0 K, not -300"},
      {replace_all(kReaction, "../ts}", "../well}"), "tq rate: bad/r.yaml, line 2, key transition-state.run: "},
      {replace_all(kReaction, "{name: W, run: ../well}", "{name: W, run: ../well, mass: 0}"),
       "tq rate: bad/r.yaml, line 4, key reactants[1].mass: the mass is > 0 amu"},
  };
  for (const auto& c : cases) {
    write_file(dir / "r.yaml", c.text);
    const JobResult r = run_job(TQ_TOOL, 0, j.dir, "rate bad/r.yaml");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_EQ(r.output.rfind(c.says, 0), 0u) << r.output;
    EXPECT_EQ(files_in(dir), std::set<std::string>{"r.yaml"}) << c.text;
  }
  EXPECT_NE(run_job(TQ_TOOL, 0, j.dir, "rate").status, 0);
  EXPECT_EQ(run_job(TQ_TOOL, 0, j.dir, "rate bad/none.yaml").status, 1);

  // A directory where a file goes: the other files are not written either.
  write_file(dir / "r.yaml", kReaction);
  fs::create_directory(dir / "r.chemkin.inp");
  const JobResult r = run_job(TQ_TOOL, 0, j.dir, "rate bad/r.yaml");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(holds(r.output, "r.chemkin.inp: is a directory")) << r.output;
  EXPECT_EQ(files_in(dir), (std::set<std::string>{"r.yaml", "r.chemkin.inp"}));
}

}  // namespace
}  // namespace tq_test
