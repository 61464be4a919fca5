// The microcanonical k(E) of a unimolecular reaction and its high-pressure limit: k_inf from k(E)
// against the thermal k(T) of the same runs, on either side of the barrier, with electronic
// levels and rigid rotors; a shift that is not a whole number of grains; a sparse well whose
// empty grains have no k(E).
#include <gtest/gtest.h>

#include <cmath>

#include "kinetics/kinetics_fixtures.h"

namespace tq_test {
namespace {

constexpr double kDE = 10.0;
constexpr std::size_t kGrains = 2500;

// A dense well: states in every grain, a smooth density.
tq::ExportRun dense_well(std::size_t n) {
  std::vector<double> counts(n);
  for (std::size_t i = 0; i < n; ++i) counts[i] = 1.0 + 0.01 * static_cast<double>(i);
  return well_run(counts, kDE);
}

// A transition state with one bound state per grain over a barrier of 1000 cm-1 frequency.
tq::ExportRun dense_ts(double Vf, double Vr) {
  return harmonic_ts(std::vector<double>(kGrains, 1.0), 1000.0, Vf, Vr, kDE, kGrains);
}

TEST(Microcanonical, HighPressureLimitOfKEIsTheThermalRate) {
  const tq::RigidRotor ts_rotor{{2.0, 1.0, 0.8}, 1}, well_rotor{{2.5, 1.2, 1.0}, 2};
  const struct {
    const char* what;
    double Vf, Vr;
    tq::Direction dir;
    std::vector<tq::ElectronicLevel> ts_levels, well_levels;
    bool rotors;
    std::vector<double> T;
    double tolerance;
  } cases[] = {
      {"exothermic", 3000.0, 5000.0, tq::Direction::Forward, {{0, 1}}, {{0, 1}}, false, {120.0, 300.0, 1500.0}, 1e-10},
      {"endothermic, reverse",
       3000.0,
       5000.0,
       tq::Direction::Reverse,
       {{0, 1}},
       {{0, 1}},
       false,
       {120.0, 1500.0},
       1e-10},
      {"endothermic, forward",
       5000.0,
       3000.0,
       tq::Direction::Forward,
       {{0, 1}},
       {{0, 1}},
       false,
       {120.0, 1500.0},
       1e-10},
      {"rigid rotors", 3000.0, 5000.0, tq::Direction::Forward, {{0, 1}}, {{0, 1}}, true, {120.0, 1500.0}, 1e-10},
      // An excited level's copy of N(E) starts inside the grid and so weighs its first point half a
      // grain more than the thermal integral does (the tunnelling tail at the run's E = 0).
      {"electronic levels",
       3000.0,
       5000.0,
       tq::Direction::Forward,
       {{0, 1}, {70, 3}},
       {{0, 2}, {150, 2}},
       false,
       {300.0, 1500.0},
       1e-5},
  };
  for (const auto& c : cases) {
    tq::SpeciesBlock ts = block_of(dense_ts(c.Vf, c.Vr)), well = block_of(dense_well(kGrains + 200));
    ts.electronic = c.ts_levels;
    well.electronic = c.well_levels;
    if (c.rotors) {
      ts.rotation = ts_rotor;
      well.rotation = well_rotor;
    }
    const tq::RateInput in = reaction(ts, {well}, c.T, c.dir);
    const tq::Microcanonical m = tq::microcanonical(in);
    EXPECT_FALSE(m.interpolated) << c.what;
    EXPECT_EQ(m.empty, 0u) << c.what;
    EXPECT_EQ(m.first, static_cast<std::size_t>(std::lround(tq::reactant_shift(in) / kDE))) << c.what;
    for (double T : c.T) {
      const tq::RateRow row = tq::thermal_rate(in, T);
      EXPECT_NEAR(tq::k_infinity(m, T) / row.k, 1.0, c.tolerance) << c.what << " " << T;
    }
  }
}

TEST(Microcanonical, KEIsTheFluxOverTheDensityGrainByGrain) {
  // A sparse harmonic well: only its levels' grains hold states.
  tq::SpeciesBlock ts = block_of(dense_ts(3000.0, 5000.0));
  const tq::SpeciesBlock well = block_of(well_run(harmonic_counts({120, 80}, kGrains), kDE));
  tq::RateInput in = reaction(ts, {well}, {300.0});
  in.degeneracy = 2.0;
  const tq::Microcanonical m = tq::microcanonical(in);
  std::size_t populated = 0;
  for (std::size_t i = 0; i < m.k.size(); ++i) {
    if (m.rho[i] > 0.0) {
      ++populated;
      EXPECT_EQ(m.k[i], 2.0 * kLight * ts.run->sum[i] / m.rho[i]) << i;
    } else {
      EXPECT_TRUE(std::isnan(m.k[i])) << i;
    }
  }
  EXPECT_EQ(m.empty, m.k.size() - populated);
  EXPECT_EQ(m.empty_with_N, m.empty);  // the tunnelling tail reaches every grain
  // The flux of the empty grains is missing from k_inf; k(E) rows leave them out.
  EXPECT_LT(tq::k_infinity(m, 300.0), 0.5 * tq::thermal_rate(in, 300.0).k);
  const tq::RateInput four = reaction(ts, {well}, {300.0, 400.0, 500.0, 600.0});
  const tq::RateResults r = tq::compute_rates(four);
  const std::string ke = ke_csv(r);
  EXPECT_EQ(lines_of(ke).size() - read_csv(ke).header.size() - 1, populated);
  EXPECT_NE(ke.find(std::to_string(m.empty) + " grains without states (rho = 0) are left out"), std::string::npos);
}

TEST(Microcanonical, AShiftBetweenTheGrainsTakesNLinearlyBetweenThem) {
  const tq::SpeciesBlock ts = block_of(dense_ts(5000.0, 2995.0)), well = block_of(dense_well(kGrains + 300));
  const tq::RateInput in = reaction(ts, {well}, {});
  const tq::Microcanonical m = tq::microcanonical(in);
  EXPECT_TRUE(m.interpolated);
  EXPECT_EQ(m.shift, 2005.0);
  // Halfway: the mean of the neighbouring grains of N(E).
  const std::size_t i = 300;  // 3000 cm-1, 99.5 grains above the run's E = 0
  EXPECT_DOUBLE_EQ(m.N[i], 0.5 * (ts.run->sum[99] + ts.run->sum[100]));
  for (double T : {300.0, 1500.0}) EXPECT_NEAR(tq::k_infinity(m, T) / tq::thermal_rate(in, T).k, 1.0, 2e-3) << T;
}

}  // namespace
}  // namespace tq_test
