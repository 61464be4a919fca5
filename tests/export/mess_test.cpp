// The MESS export read back as that reader takes it: bare numeric pairs, no empty bin above the
// ground state, the states of the grains kept by the bins, the smallest such bins, and the
// Read block with its threshold.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "export/export.h"
#include "export_fixtures.h"

namespace tq {
namespace {

using namespace tq_test;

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

TEST(MessExport, SparseDensityIsBinnedSoThatNoBinAboveTheGroundIsEmpty) {
  // Three oscillators of 1600, 3700 and 3800 cm-1 (a water-like sparse spectrum) on 2001 grains,
  // and two of 1200 and 3700 cm-1 on 1777 grains, whose last bin is a short one.
  struct Case {
    std::vector<int> quanta;
    std::size_t grains;
  };
  for (const Case& c : {Case{{160, 370, 380}, 2001}, Case{{120, 370}, 1777}}) {
    const std::vector<double> counts = harmonic_counts(c.quanta, c.grains);
    const ExportRun run = stable_run(counts, 10.0);
    const ExportResult r = export_mess(run);
    ASSERT_TRUE(r.ok()) << r.error;
    const Pairs p = read_pairs(find_file(r.files, "HARM.mess.dat")->text);
    ASSERT_TRUE(p.bare);
    ASSERT_FALSE(p.E.empty());

    const int b = smallest_width_by_trial(counts);
    EXPECT_EQ(smallest_full_bin(run.density), b);
    EXPECT_GT(b, 1);
    const double width = static_cast<double>(b) * 10.0;
    ASSERT_EQ(p.E.size(), (c.grains + static_cast<std::size_t>(b) - 1) / static_cast<std::size_t>(b));
    EXPECT_EQ(p.E[0], 0.0);
    const double threshold =
        std::stod(keyword_value(find_file(r.files, "HARM.mess.inp")->text, "GroundStateThreshold"));
    double binned = 0.0, grains = 0.0;
    for (std::size_t k = 0; k < p.E.size(); ++k) {
      EXPECT_EQ(bits(p.E[k]), bits(static_cast<double>(k) * width)) << k;
      // The reader cuts the file at the first value at or below its threshold from the top.
      EXPECT_GT(p.v[k], threshold) << k;
      const double w = k + 1 < p.E.size() ? width : static_cast<double>(c.grains) * 10.0 - p.E[k];
      binned += p.v[k] * w;
    }
    for (double x : counts) grains += x;
    EXPECT_NEAR(binned, grains, 1e-12 * grains);
  }
}

TEST(MessExport, DenseDensityIsWrittenPerGrainAsItIs) {
  // Every grain holds states: the bins are the grains, and the values the densities themselves.
  std::vector<double> counts(800);
  for (std::size_t i = 0; i < counts.size(); ++i) counts[i] = 1.0 + 0.37 * static_cast<double>(i * i);
  const ExportRun run = stable_run(counts, 10.0);
  const ExportResult r = export_mess(run);
  ASSERT_TRUE(r.ok());
  const Pairs p = read_pairs(find_file(r.files, "HARM.mess.dat")->text);
  ASSERT_TRUE(p.bare);
  ASSERT_EQ(p.v.size(), counts.size());
  for (std::size_t i = 0; i < p.v.size(); ++i) EXPECT_EQ(bits(p.v[i]), bits(run.density[i])) << i;
}

TEST(MessExport, ReadBlockNamesTheFileUnitsThresholdAndWhatItLeavesOut) {
  struct Case {
    ExportRun run;
    const char* opening;
    const char* stem;
  };
  const Case cases[] = {{stable_run(harmonic_counts({160, 370}, 500), 10.0), "Species", "HARM"},
                        {transition_run(), "Barrier", "TSX"}};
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
    EXPECT_EQ(block, (std::vector<std::string>{c.opening, "Read", "File", "EnergyUnits", "GroundEnergy[1/cm]",
                                               "GroundStateThreshold", "End"}));
    EXPECT_EQ(keyword_value(inp, "File"), stem + ".mess.dat");
    EXPECT_EQ(keyword_value(inp, "EnergyUnits"), "1/cm");
    // The ground energy is a word until the user gives the number of the model.
    double g = 0.0;
    EXPECT_FALSE(full_number(keyword_value(inp, "GroundEnergy[1/cm]"), g));
    for (const char* piece : {"symmetry number", "tunnelling", "electronic degeneracy", "energy zero"})
      EXPECT_NE(inp.find(piece), std::string::npos) << piece;
  }
}

TEST(MessExport, TransitionStateGivesNPerGrainFromTheReactantsZeroPointLevel) {
  const ExportRun run = transition_run();
  const ExportResult r = export_mess(run);
  ASSERT_TRUE(r.ok());
  const Pairs p = read_pairs(find_file(r.files, "TSX.mess.dat")->text);
  ASSERT_TRUE(p.bare);
  ASSERT_EQ(p.E.size(), run.sum.size());
  for (std::size_t i = 0; i < p.E.size(); ++i) {
    EXPECT_EQ(bits(p.E[i]), bits(static_cast<double>(i) * run.dE));
    // A subnormal number, which some readers refuse, is written as 0; the rest as they are.
    EXPECT_EQ(bits(p.v[i]), bits(i == 1 ? 0.0 : run.sum[i])) << i;
  }
  const std::string inp = find_file(r.files, "TSX.mess.inp")->text;
  EXPECT_EQ(keyword_value(inp, "GroundStateThreshold"), "1e-30");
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
}

TEST(MessExport, BinsLeaveTheGrainsBelowTheGroundStateAlone) {
  // No states in grains 0..9; then every third grain. The bins start from the ground state's.
  std::vector<double> c(39, 0.0);
  for (std::size_t i = 10; i < c.size(); i += 3) c[i] = 2.0;
  EXPECT_EQ(smallest_full_bin(c), smallest_width_by_trial(c));
  EXPECT_EQ(smallest_full_bin(c), 3);
  EXPECT_EQ(smallest_full_bin(std::vector<double>(5, 0.0)), 0);
  EXPECT_EQ(smallest_full_bin(std::vector<double>{1.0}), 1);
  // The last, shorter bin counts too: widths 2 and 3 leave [6, 7) empty, 4 does not.
  EXPECT_EQ(smallest_full_bin(std::vector<double>{1, 0, 1, 0, 0, 1, 0}), 4);
}

}  // namespace
}  // namespace tq
