// The MESS export read through a model of that reader (reader_models.h): the whole file is read,
// the ground lands on GroundEnergy, a barrier set up at the higher well's ground is taken, and
// the reader's integral of the interpolated values gives the partition function of the table
// (a barrier: the thermal integral of N(E)), dense and sparse spectra alike; the Read block with
// its mass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "export/export.h"
#include "export_fixtures.h"
#include "reader_models.h"

namespace tq {
namespace {

using namespace tq_test;

struct Read {
  mess::Species species;
  std::string inp;
  std::size_t lines = 0;
};

Read read_back(const ExportRun& run) {
  const ExportResult r = export_mess(run);
  EXPECT_TRUE(r.ok()) << r.error;
  Read out;
  if (!r.ok()) return out;
  const std::string dat = find_file(r.files, run.title + ".mess.dat")->text;
  out.inp = find_file(r.files, run.title + ".mess.inp")->text;
  out.lines = lines_of(dat).size();
  out.species = mess::read(dat, std::stod(keyword_value(out.inp, "GroundStateThreshold")));
  return out;
}

// The table's thermal integral of N(E): the sum over the grains of N exp(-E/kT) dE.
double table_integral(const ExportRun& run, double T) {
  double s = 0.0;
  for (std::size_t i = 0; i < run.sum.size(); ++i)
    s += run.sum[i] * std::exp(-kHcOverK * static_cast<double>(i) * run.dE / T);
  return s * run.dE;
}

TEST(MessExport, GroundOnGroundEnergyAndTheReadersIntegralIsTheTables) {
  struct Case {
    const char* name;
    ExportRun run;
    double tolerance;  // of the relative difference, 100 to 2000 K (a barrier: 300 to 2000 K)
  };
  // A dense spectrum (a state in every grain from the first up), a sparse one (water-like
  // quanta of 1600, 3700 and 3800 cm-1, single states over 1000 cm-1 apart) and a transition
  // state with a tunnelling tail that starts at zero and passes through a subnormal value.
  const Case cases[] = {
      {"dense", stable_run(harmonic_counts({1, 2, 5, 40}, 2001), 10.0), 1.5e-3},
      {"sparse", stable_run(harmonic_counts({160, 370, 380}, 2001), 10.0), 1e-3},
      {"transition state", transition_run(), 1e-3},
  };
  for (const Case& c : cases) {
    const Read r = read_back(c.run);
    const mess::Species& s = r.species;
    ASSERT_EQ(s.error, "") << c.name;
    EXPECT_EQ(s.pairs, r.lines) << c.name << ": the reader stops before the end of the file";
    // The ground line: the ground at E = 0 of the file, which is GroundEnergy.
    EXPECT_EQ(s.ground, 0.0) << c.name;
    const bool ts = c.run.kind == SpeciesKind::TransitionState;
    for (const ThermoRow& row : c.run.thermo) {
      if (row.T < (ts ? 300.0 : 100.0) || row.T > 2000.0 || row.truncated) continue;
      const double ours = ts ? table_integral(c.run, row.T) : row.Q;
      EXPECT_NEAR(mess::integral(s, row.T) / ours, 1.0, c.tolerance) << c.name << " at " << row.T << " K";
    }
  }
}

// The reader refuses a barrier whose ground lies below the higher well's ground. Two wells at 0
// and 1800 cm-1 on the model's scale and a barrier at the higher one's ground, as its notes say:
// our files are taken; a file whose first point holds states (no ground line) puts the ground
// one spacing low and is refused, the fault of a file without the ground line.
TEST(MessExport, BarrierSetAtTheHigherWellsGroundIsTaken) {
  const double low = 0.0, high = 1800.0;
  const Read w1 = read_back(stable_run(harmonic_counts({160, 370, 380}, 2001), 10.0));
  const Read w2 = read_back(stable_run(harmonic_counts({1, 2, 5, 40}, 2001), 10.0));
  const Read b = read_back(transition_run());
  ASSERT_EQ(w1.species.error + w2.species.error + b.species.error, "");
  EXPECT_TRUE(mess::barrier_taken(high + b.species.ground, low + w1.species.ground, high + w2.species.ground));
  const mess::Species old = mess::read("0 0.1\n10 0.6\n20 1.2\n", 1e-30);
  ASSERT_EQ(old.error, "");
  EXPECT_EQ(old.ground, -10.0);
  EXPECT_FALSE(mess::barrier_taken(high + old.ground, low + w1.species.ground, high + w2.species.ground));
}

TEST(MessExport, ReadBlockNamesTheFileUnitsMassThresholdAndWhatItLeavesOut) {
  struct Case {
    ExportRun run;
    const char* opening;
    const char* stem;
    const char* mass;
  };
  ExportRun with_mass = stable_run(harmonic_counts({160, 370}, 500), 10.0);
  with_mass.mass = 18.0106;
  const Case cases[] = {{stable_run(harmonic_counts({160, 370}, 500), 10.0), "Species", "HARM", "REPLACE_WITH_MASS"},
                        {with_mass, "Species", "HARM", "18.0106"},
                        {transition_run(), "Barrier", "TSX", "REPLACE_WITH_MASS"}};
  for (const Case& c : cases) {
    const ExportResult r = export_mess(c.run);
    ASSERT_TRUE(r.ok()) << r.error;
    const std::string stem = c.stem;
    const std::string inp = find_file(r.files, stem + ".mess.inp")->text;
    std::vector<std::string> block;
    for (const std::string& line : lines_of(inp)) {
      if (line.empty() || line[0] == '!') continue;  // comments
      std::vector<std::string> tok;
      for (const std::string& t : split(line, ' '))
        if (!t.empty()) tok.push_back(t);
      block.push_back(tok.at(0));
    }
    // The keys a Read species takes, Mass[amu] among them (without it the reader stops), and no other.
    EXPECT_EQ(block, (std::vector<std::string>{c.opening, "Read", "Mass[amu]", "File", "EnergyUnits",
                                               "GroundEnergy[1/cm]", "GroundStateThreshold", "End"}));
    EXPECT_EQ(keyword_value(inp, "Mass[amu]"), c.mass);
    EXPECT_EQ(keyword_value(inp, "File"), stem + ".mess.dat");
    EXPECT_EQ(keyword_value(inp, "EnergyUnits"), "1/cm");
    // The ground energy is a word until the user gives the number of the model.
    double g = 0.0;
    EXPECT_FALSE(full_number(keyword_value(inp, "GroundEnergy[1/cm]"), g));
    EXPECT_GT(std::stod(keyword_value(inp, "GroundStateThreshold")), 0.0);
    for (const char* piece : {"symmetry number", "tunnelling", "electronic degeneracy", "energy zero", "ground line"})
      EXPECT_NE(inp.find(piece), std::string::npos) << piece;
    EXPECT_EQ(inp.find("REPLACE_WITH_MASS") == std::string::npos, c.run.mass > 0.0);
  }
}

TEST(MessExport, TransitionStateGivesNPerGrainFromTheReactantsZeroPointLevel) {
  const ExportRun run = transition_run();
  const ExportResult r = export_mess(run);
  ASSERT_TRUE(r.ok());
  const Pairs p = read_pairs(find_file(r.files, "TSX.mess.dat")->text);
  ASSERT_TRUE(p.bare);
  // The ground line, the first grain that holds states (grain 2: grain 1's value is subnormal)
  // half a grain below it and then every grain from it up, as it is.
  ASSERT_EQ(p.E.size(), 3 + run.sum.size() - 2);
  EXPECT_EQ(p.E[0], 0.0);
  EXPECT_EQ(p.v[0], 0.0);
  EXPECT_EQ(p.v[2], run.sum[2]);
  EXPECT_NEAR(p.E[2], 15.0, 1e-2);
  for (std::size_t i = 2; i < run.sum.size(); ++i) {
    EXPECT_EQ(bits(p.E[i + 1]), bits(static_cast<double>(i) * run.dE));
    EXPECT_EQ(bits(p.v[i + 1]), bits(run.sum[i])) << i;
  }
  const std::string inp = find_file(r.files, "TSX.mess.inp")->text;
  EXPECT_NE(inp.find("Vlow = 1234.5 cm-1"), std::string::npos);
  EXPECT_NE(inp.find("points below the threshold"), std::string::npos);
}

TEST(MessExport, ValuesTheReaderCannotTakeAreRefused) {
  ExportRun bad = stable_run(harmonic_counts({5}, 30), 1.0);
  bad.density[7] = std::nan("");
  ExportResult r = export_mess(bad);
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.error.find("grain 8"), std::string::npos) << r.error;
  ExportRun neg = transition_run();
  neg.sum[3] = -1.0;
  EXPECT_FALSE(export_mess(neg).ok());
  ExportRun blank = stable_run(harmonic_counts({5}, 30), 1.0, "H2 CO");
  r = export_mess(blank);
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.error.find("blank"), std::string::npos);
  ExportRun empty = stable_run(std::vector<double>(30, 0.0), 1.0);
  EXPECT_FALSE(export_mess(empty).ok());
  ExportRun no_states = transition_run();
  for (double& v : no_states.sum) v = 0.0;
  EXPECT_FALSE(export_mess(no_states).ok());
}

// The smallest width that leaves no empty bin from the ground state's bin up, by trying them all.
int smallest_width_by_trial(const std::vector<double>& c) {
  std::size_t first = 0;
  while (first < c.size() && c[first] <= 0.0) ++first;
  for (std::size_t b = 1; b <= c.size(); ++b) {
    bool ok = true;
    for (std::size_t lo = (first / b) * b; lo < c.size() && ok; lo += b) {
      double s = 0.0;
      for (std::size_t i = lo; i < std::min(c.size(), lo + b); ++i) s += c[i];
      ok = s > 0.0;
    }
    if (ok) return static_cast<int>(b);
  }
  return 0;
}

// The bins of the pictures' binned density.
TEST(MessExport, BinsLeaveTheGrainsBelowTheGroundStateAlone) {
  // No states in grains 0..9; then every third grain. The bins start from the ground state's.
  std::vector<double> c(39, 0.0);
  for (std::size_t i = 10; i < c.size(); i += 3) c[i] = 2.0;
  EXPECT_EQ(smallest_full_bin(c), smallest_width_by_trial(c));
  EXPECT_EQ(smallest_full_bin(c), 3);
  for (const std::vector<int>& quanta : {std::vector<int>{160, 370, 380}, std::vector<int>{120, 370}})
    EXPECT_EQ(smallest_full_bin(harmonic_counts(quanta, 2001)), smallest_width_by_trial(harmonic_counts(quanta, 2001)));
  EXPECT_EQ(smallest_full_bin(std::vector<double>(5, 0.0)), 0);
  EXPECT_EQ(smallest_full_bin(std::vector<double>{1.0}), 1);
  // The last, shorter bin counts too: widths 2 and 3 leave [6, 7) empty, 4 does not.
  EXPECT_EQ(smallest_full_bin(std::vector<double>{1, 0, 1, 0, 0, 1, 0}), 4);
}

}  // namespace
}  // namespace tq
