// The thermal table of the exports: the ladder of the tables with 298.15 K in its place, the
// values bit for bit those of the tables, the harmonic limit, and the truncation flag.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/arrays.h"
#include "common/constants.h"
#include "export/export.h"
#include "export_fixtures.h"
#include "results/results.h"

namespace tq {
namespace {

using namespace tq_test;

Array1<double> as_array(const std::vector<double>& v) {
  Array1<double> a;
  a.assign(static_cast<int>(v.size()));
  for (std::size_t i = 0; i < v.size(); ++i) a(static_cast<int>(i) + 1) = v[i];
  return a;
}

// Heat capacity over R of one harmonic oscillator of frequency w (cm-1) at T.
double harmonic_c(double w, double T) {
  const double x = kSecondRadiation * w / T;
  return x * x * std::exp(x) / ((std::exp(x) - 1.0) * (std::exp(x) - 1.0));
}

TEST(ThermoTable, LadderWithTheStandardTemperatureInItsPlaceAndTheTablesBits) {
  const ExportRun run = stable_run(harmonic_counts({160, 370, 380, 120}, 2001), 10.0);
  const std::vector<ThermoRow>& t = run.thermo;
  ASSERT_EQ(t.size(), 151u);
  Array1<double> ladder;
  temperature_ladder(ladder);
  const Array1<double> DS = as_array(run.density);
  std::size_t at = t.size();
  for (std::size_t j = 0, k = 1; j < t.size(); ++j) {
    if (j > 0) {
      EXPECT_LT(t[j - 1].T, t[j].T);
    }
    if (t[j].T == kStandardTemperature) {
      at = j;
    } else {
      EXPECT_EQ(bits(t[j].T), bits(ladder(static_cast<int>(k++))));
    }
    const ThermalFunctions f = thermal_functions(t[j].T, DS, DS.size(), 10.0, 0.0, 0.0);
    EXPECT_EQ(bits(t[j].Q), bits(f.Q));
    EXPECT_EQ(bits(t[j].C), bits(f.C));
    EXPECT_EQ(bits(t[j].H), bits(f.U));
    EXPECT_EQ(bits(t[j].S), bits(f.S));
  }
  ASSERT_LT(at, t.size());
  ASSERT_GT(at, 0u);
  // Q, H and S rise with T: the standard row lies between its neighbours of the ladder.
  for (double ThermoRow::*m : {&ThermoRow::Q, &ThermoRow::H, &ThermoRow::S}) {
    EXPECT_LT(t[at - 1].*m, t[at].*m);
    EXPECT_LT(t[at].*m, t[at + 1].*m);
  }
  EXPECT_LT(t[at - 1].T, 298.15);
  EXPECT_GT(t[at + 1].T, 298.15);
}

TEST(ThermoTable, TopOfTheGridFlagsTheRowsItTruncates) {
  // One oscillator of 1000 cm-1 (100 grains of 10 cm-1) on grids ending at 5000 and 100000 cm-1.
  struct Case {
    std::size_t grains;
    bool top_truncated;
  };
  for (const Case c : {Case{501, true}, Case{10001, false}}) {
    const ExportRun run = stable_run(harmonic_counts({100}, c.grains), 10.0);
    const std::vector<ThermoRow>& t = run.thermo;
    const ThermoRow& hot = t.back();
    const ThermoRow* room = nullptr;
    for (const ThermoRow& r : t)
      if (r.T == kStandardTemperature) room = &r;
    ASSERT_NE(room, nullptr);
    // Room temperature: far from the top, the harmonic limit to round-off, not flagged.
    EXPECT_FALSE(room->truncated) << c.grains;
    EXPECT_NEAR(room->C, harmonic_c(1000.0, kStandardTemperature), 1e-9) << c.grains;
    EXPECT_EQ(hot.truncated, c.top_truncated) << c.grains;
    if (c.top_truncated) {
      // Six levels cannot hold the heat capacity of 3508 K: C/R falls well below the oscillator's.
      EXPECT_LT(hot.C, 0.8 * harmonic_c(1000.0, hot.T));
      EXPECT_GT(hot.top_fraction, kTruncationThreshold);
      // Once the top holds weight it holds more at every higher temperature.
      bool flagged = false;
      for (const ThermoRow& r : t) {
        if (flagged) {
          EXPECT_TRUE(r.truncated) << r.T;
        }
        flagged = flagged || r.truncated;
      }
    } else {
      EXPECT_NEAR(hot.C, harmonic_c(1000.0, hot.T), 1e-9);
      for (const ThermoRow& r : t) EXPECT_FALSE(r.truncated) << r.T;
    }
  }
}

TEST(ThermoTable, TransitionStateRowsAreTakenFromTheThresholdAndFlagOnlyTheTop) {
  const ExportRun run = transition_run(400, 10.0, 2500.0, 1234.5);  // Vlow = Vr
  const Array1<double> DS = as_array(run.density);
  for (const ThermoRow& r : run.thermo) {
    // The tables' terms: eps = (I-1) dE - Vf + Vdiff with Vdiff = Vf - Vr.
    const ThermalFunctions f = thermal_functions(r.T, DS, DS.size(), 10.0, 2500.0, 2500.0 - 1234.5);
    EXPECT_EQ(bits(r.Q), bits(f.Q)) << r.T;
    EXPECT_EQ(bits(r.S), bits(f.S)) << r.T;
    // The share of the top stays a number where Q itself overflows.
    EXPECT_TRUE(std::isfinite(r.top_fraction)) << r.T;
  }
  // At 1 K the grains below the threshold make Q overflow (an empty one times an infinite weight
  // gives nan); the top of the grid holds nothing.
  EXPECT_FALSE(std::isfinite(run.thermo.front().Q));
  EXPECT_FALSE(run.thermo.front().truncated);
  // The grid of 4000 cm-1 ends 2765.5 cm-1 above the threshold: the hot rows are cut.
  EXPECT_TRUE(run.thermo.back().truncated);
}

}  // namespace
}  // namespace tq
