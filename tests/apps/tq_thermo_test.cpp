// tq thermo as a whole program on the shipped examples: the runs of water and formaldehyde, made
// as their species files say, against the standard tables (NIST-JANAF and the NIST Chemistry
// WebBook); the files read back, the Cantera entry as YAML and the Chemkin entry at its fixed
// columns; the species file of water serving tq rate as well; and every damaged input refused
// with its file, line and key, the directory left as it was.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cmath>

#include "apps/job_runner.h"
#include "common/render.h"
#include "export/export_fixtures.h"
#include "species/physical.h"
#include "species/species.h"
#include "species/species_fixtures.h"
#include "thermo/chemkin_reader.h"
#include "thermo/nasa7.h"

namespace tq_test {
namespace {

// A shipped example made as its species file's comment says: the input and the species file in
// a directory of their own, the job on 4 windows (here on one rank) with --export csv.
struct Example {
  fs::path dir;
  JobResult job;
  Example(const std::string& name, const std::string& species_file) {
    dir = scratch_dir("tq-thermo-" + name);
    write_file(dir / "quorvelant.dat", read_file(source_path("examples/" + name + "/quorvelant.dat")));
    write_file(dir / species_file, read_file(source_path("examples/" + name + "/" + species_file)));
    job = run_job(TQ_QUORVELANT, 0, dir, "--windows 4 --export csv");
  }
};

Example& water() {
  static Example e("water", "water.yaml");
  return e;
}

// The row of the table at T.
const std::vector<double>& row_at(const Csv& c, double T) {
  for (const std::vector<double>& r : c.rows)
    if (r[0] == T) return r;
  throw std::runtime_error("no row at " + std::to_string(T) + " K");
}

std::size_t column(const Csv& c, const std::string& name) {
  for (std::size_t i = 0; i < c.columns.size(); ++i)
    if (c.columns[i] == name) return i;
  throw std::runtime_error("no column " + name);
}

struct Standard {
  double S, Cp;
};

// The species' files read back against each other and against the standard tables at 298.15 K.
void check_files(const fs::path& dir, const std::string& name, const std::string& output, Standard published) {
  SCOPED_TRACE(name);
  const Csv table = read_csv(read_file(dir / (name + ".thermo.csv")));
  const std::vector<double>& r298 = row_at(table, 298.15);
  EXPECT_NEAR(r298[column(table, "S_J_per_mol_K")], published.S, 0.3);
  EXPECT_NEAR(r298[column(table, "Cp_J_per_mol_K")], published.Cp, 0.3);
  EXPECT_EQ(r298[column(table, "truncated")], 0.0);
  // The parts add up to the total.
  double s = 0.0;
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const std::string& c = table.columns[i];
    if (c.starts_with("S_") && c != "S_J_per_mol_K" && c != "S_NASA7_J_per_mol_K") s += r298[i];
  }
  EXPECT_NEAR(s, r298[column(table, "S_J_per_mol_K")], 1e-10);
  EXPECT_TRUE(holds(output, "at 298.15 K: Cp = ")) << output;

  // The Cantera entry as YAML; its polynomial against the table within the fit's deviations.
  const YAML::Node sp = YAML::LoadFile((dir / (name + ".cantera.yaml")).string())["species"][0];
  EXPECT_EQ(sp["name"].as<std::string>(), name);
  const YAML::Node th = sp["thermo"];
  EXPECT_EQ(th["model"].as<std::string>(), "NASA7");
  EXPECT_EQ(th["reference-pressure"].as<std::string>(), "100000 Pa");
  const auto ranges = th["temperature-ranges"].as<std::vector<double>>();
  ASSERT_EQ(ranges.size(), 3u);
  EXPECT_EQ(ranges[0], 200.0);
  EXPECT_EQ(ranges[1], 1000.0);
  EXPECT_EQ(ranges[2], table.rows.back()[0]);
  tq::thermo::Nasa7 poly{ranges[0], ranges[1], ranges[2], {}, {}};
  const auto low = th["data"][0].as<std::vector<double>>(), high = th["data"][1].as<std::vector<double>>();
  ASSERT_EQ(low.size(), 7u);
  ASSERT_EQ(high.size(), 7u);
  std::copy(low.begin(), low.end(), poly.low.begin());
  std::copy(high.begin(), high.end(), poly.high.begin());
  for (const std::vector<double>& r : table.rows) {
    const double cp = tq::kGasConstant * tq::thermo::cp_over_r(poly.at(r[0]), r[0]);
    EXPECT_NEAR(cp / r[column(table, "Cp_J_per_mol_K")], 1.0, 0.005) << r[0];
    EXPECT_EQ(cp, r[column(table, "Cp_NASA7_J_per_mol_K")]) << r[0];
  }
  // H(298.15 K) of the polynomial is the enthalpy of formation.
  EXPECT_NEAR(tq::kGasConstant * 298.15 * tq::thermo::h_over_rt(poly.low, 298.15) / 1000.0,
              r298[column(table, "DfH_kJ_per_mol")], 1e-9);

  // The Chemkin entry at its columns holds the same polynomial to its nine digits.
  const ChemkinEntry e = read_chemkin(read_file(dir / (name + ".therm")));
  EXPECT_EQ(e.name, name);
  EXPECT_EQ(e.phase, 'G');
  EXPECT_EQ(e.t_low, ranges[0]);
  EXPECT_EQ(e.t_mid, ranges[1]);
  EXPECT_EQ(e.t_high, ranges[2]);
  for (std::size_t k = 0; k < 7; ++k) {
    EXPECT_NEAR(e.low[k], poly.low[k], 5e-9 * std::fabs(poly.low[k])) << k;
    EXPECT_NEAR(e.high[k], poly.high[k], 5e-9 * std::fabs(poly.high[k])) << k;
  }
}

TEST(TqThermo, WaterAgainstTheStandardTables) {
  Example& w = water();
  ASSERT_EQ(w.job.status, 0) << w.job.output;
  const JobResult r = run_job(TQ_TOOL, 0, w.dir, "thermo water.yaml");
  ASSERT_EQ(r.status, 0) << r.output;
  for (const char* f : {"H2O.thermo.csv", "H2O.cantera.yaml", "H2O.therm"}) EXPECT_TRUE(fs::exists(w.dir / f)) << f;
  // NIST-JANAF: S(298.15 K) = 188.84, Cp = 33.59 J/(mol K), once the file adds the rotation.
  check_files(w.dir, "H2O", r.output, {188.84, 33.59});
  const Csv table = read_csv(read_file(w.dir / "H2O.thermo.csv"));
  // H(298.15 K) - H(0) = 9.904 kJ/mol and DfH(1000 K) = -247.857 kJ/mol (NIST-JANAF), DfH carried
  // with the increments of H2 and O2. At 1000 K the walk's estimate of the vibrational states on 4
  // windows and the classical rotor leave 0.09 kJ/mol (0.04 on one window).
  EXPECT_NEAR(row_at(table, 298.15)[column(table, "H_minus_H0_kJ_per_mol")], 9.904, 0.05);
  EXPECT_NEAR(row_at(table, 1000.0)[column(table, "DfH_kJ_per_mol")], -247.857, 0.15);
  EXPECT_NE(std::find(table.columns.begin(), table.columns.end(), "S_rotation_J_per_mol_K"), table.columns.end());
}

TEST(TqThermo, FormaldehydeAgainstTheStandardTables) {
  if (tq_test::kSanitizerBuild) GTEST_SKIP() << "a walk of 12 s, slow under the sanitizers";
  Example h("formaldehyde", "formaldehyde.yaml");
  ASSERT_EQ(h.job.status, 0) << h.job.output;
  const JobResult r = run_job(TQ_TOOL, 0, h.dir, "thermo formaldehyde.yaml");
  ASSERT_EQ(r.status, 0) << r.output;
  // NIST Chemistry WebBook: S(298.15 K) = 218.95, Cp = 35.39 J/(mol K); the run holds the rotation.
  check_files(h.dir, "CH2O", r.output, {218.95, 35.39});
  EXPECT_TRUE(holds(r.output, "the external rotation: the run's rotors 7 classical rotor, 8 K-rotor")) << r.output;
  // The species file as tq rate reads it.
  const tq::SpeciesBlock b = tq::read_species_file((h.dir / "formaldehyde.yaml").string(), "reactants[1]");
  EXPECT_EQ(b.name, "CH2O");
  EXPECT_EQ(b.rotation_source(), tq::RotationSource::Run);
}

TEST(TqThermo, TheSpeciesFileOfWaterServesTqRate) {
  Example& w = water();
  ASSERT_EQ(w.job.status, 0) << w.job.output;
  // A unimolecular reaction of water over a harmonic transition state whose file adds its rotor.
  const fs::path dir = w.dir.parent_path() / "tq-thermo-rate";
  fs::create_directories(dir / "reaction");
  write_run(dir / "ts", harmonic_ts(harmonic_counts({120, 170}, 2001), 1000.0, 5000.0, 6000.0, 10.0, 2001));
  write_file(dir / "reaction" / "r.yaml",
             "reaction: H2O => P\n"
             "transition-state: {run: ../ts, rotation: {constants: [20.5, 11.0, 7.1], symmetry: 1}}\n"
             "reactants: [" +
                 (w.dir / "water.yaml").string() +
                 "]\n"
                 "temperatures: [300, 500, 700, 1000]\n");
  const JobResult r = run_job(TQ_TOOL, 0, dir, "rate reaction/r.yaml");
  ASSERT_EQ(r.status, 0) << r.output;
  const Csv rate = read_csv(read_file(dir / "reaction" / "r.rate.csv"));
  ASSERT_EQ(rate.rows.size(), 4u);
  for (const std::vector<double>& row : rate.rows) EXPECT_GT(row[1], 0.0);
}

TEST(TqThermo, DamagedInputIsRefusedWithItsLineAndKeyAndWritesNothing) {
  Example& w = water();
  ASSERT_EQ(w.job.status, 0) << w.job.output;
  const fs::path dir = w.dir.parent_path() / "tq-thermo-bad";
  fs::create_directories(dir);
  write_run(dir / "ts", transition_run());
  const std::string good = replace_all(read_file(w.dir / "water.yaml"), "run: .", "run: " + w.dir.string());
  const struct {
    std::string text, says;
  } cases[] = {
      {"species: {run: [\n", "tq thermo: bad.yaml, line 2: YAML syntax"},
      {replace_all(good, "run: " + w.dir.string(), "run: missing"),
       "tq thermo: bad.yaml, line 12, key species.run: missing does not exist"},
      {replace_all(good, "run: " + w.dir.string(), "run: ts"),
       "tq thermo: bad.yaml, line 12, key species.run: ts/TSX.states.csv is a run of tallimor, a transition state: a "
       "transition state has no standard-state thermochemistry"},
      {replace_all(good, "mass: 18.010565", "mass: -18"),
       "tq thermo: bad.yaml, line 13, key species.mass: the mass is > 0 amu"},
      {replace_all(good, "symmetry: 2", "symmetry: 0"),
       "tq thermo: bad.yaml, line 14, key species.rotation.symmetry: must be a whole number from 1"},
      {replace_all(good, "to: 2600", "to: 3000"),
       "tq thermo: bad.yaml, line 17, key temperatures: the top of the run's grid truncates its part from 2700 K on"},
      {replace_all(good, "{H: 2, O: 1}", "{H: 2, O: 1, C: 1}"),
       "tq thermo: bad.yaml, line 15, key species.composition: the composition H2 O1 C1 weighs 30.01056 amu"},
  };
  for (const auto& c : cases) {
    write_file(dir / "bad.yaml", c.text);
    const JobResult r = run_job(TQ_TOOL, 0, dir, "thermo bad.yaml");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_EQ(r.output.rfind(c.says, 0), 0u) << r.output;
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"bad.yaml", "console.txt", "ts"})) << c.text;
  }
  // How high the grid must reach, beside the keys that end the fit lower or let it take the rows.
  write_file(dir / "bad.yaml", replace_all(good, "to: 2600", "to: 3000"));
  const JobResult t = run_job(TQ_TOOL, 0, dir, "thermo bad.yaml");
  EXPECT_TRUE(holds(t.output, "the grid must reach about ")) << t.output;
  EXPECT_TRUE(holds(t.output, "(key nasa7: {high: 2600}, or nasa7: {allow-truncated: true})")) << t.output;

  // A directory where a file goes: the other files are not written either.
  write_file(dir / "bad.yaml", good);
  fs::create_directory(dir / "H2O.therm");
  const JobResult r = run_job(TQ_TOOL, 0, dir, "thermo bad.yaml");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(holds(r.output, "H2O.therm: is a directory")) << r.output;
  EXPECT_EQ(files_in(dir), (std::set<std::string>{"bad.yaml", "console.txt", "ts", "H2O.therm"}));
  EXPECT_NE(run_job(TQ_TOOL, 0, dir, "thermo").status, 0);
}

TEST(TqThermo, PlotDrawsThePictureBesideTheFiles) {
  const char* path = std::getenv("PATH");
  if (tq::find_program("gnuplot", path ? path : "").empty()) GTEST_SKIP() << "gnuplot is not on PATH";
  Example& w = water();
  ASSERT_EQ(w.job.status, 0) << w.job.output;
  const JobResult r = run_job(TQ_TOOL, 0, w.dir, "thermo water.yaml --plot");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(read_file(w.dir / "H2O.thermo.png").substr(1, 3), "PNG");
  EXPECT_TRUE(holds(read_file(w.dir / "H2O.thermo.svg"), "</svg>"));
  EXPECT_TRUE(fs::exists(w.dir / "H2O.thermo.gp"));
}

}  // namespace
}  // namespace tq_test
