// The thermal k(T) against transition-state theory written out: a harmonic transition state
// over a parabolic barrier and a harmonic well, with the transmission integrated by quadrature
// here; Bell's limit of the tunnelling factor; the classical limit without tunnelling; a
// bimolecular reaction with the relative translation of the tables; both directions over a
// barrier whose sides differ; the truncation flag of a grid that ends too early.
#include <gtest/gtest.h>

#include <cmath>

#include "kinetics/kinetics_fixtures.h"

namespace tq_test {
namespace {

constexpr double kOmega = 1020.023;  // |nu| of the reaction coordinate, cm-1

// Bound modes of the transition state and of the well, in grains of 10 cm-1.
const std::vector<int> kTsQuanta = {110, 70, 150};
const std::vector<int> kWellQuanta = {120, 80, 160};
const std::vector<double> kTsModes = {1100.0, 700.0, 1500.0};
const std::vector<double> kWellModes = {1200.0, 800.0, 1600.0};

TEST(ThermalRate, HarmonicTransitionStateOverAParabolicBarrier) {
  // Vf off the grains, so that the classical steps fall between two grains.
  const double Vf = 5005.0;
  const tq::SpeciesBlock ts = block_of(harmonic_ts(harmonic_counts(kTsQuanta, 3000), kOmega, Vf, 7000.0, 10.0, 3000));
  const tq::SpeciesBlock well = block_of(well_run(harmonic_counts(kWellQuanta, 3000), 10.0));
  const tq::RateInput in = reaction(ts, {well}, {});
  for (double T : {300.0, 500.0, 1000.0, 1500.0}) {
    const tq::RateRow r = tq::thermal_rate(in, T);
    const double Qts = harmonic_q(kTsModes, T), QR = harmonic_q(kWellModes, T);
    const double kappa = parabolic_kappa(kOmega, Vf, T);
    EXPECT_NEAR(r.k / tst_rate(T, Qts, QR, Vf, kappa), 1.0, 1e-6) << T;
    // Without tunnelling: the steps of the states, sampled at the grains, cost (c2 dE/T)^2/24.
    EXPECT_NEAR(r.k_classical / tst_rate(T, Qts, QR, Vf, 1.0), 1.0, 3e-4) << T;
    EXPECT_NEAR(r.kappa / kappa, 1.0, 3e-4) << T;
    EXPECT_NEAR(r.Q_ts / Qts, 1.0, 3e-4) << T;
    EXPECT_NEAR(r.reactants[0].internal.Q / QR, 1.0, 1e-9) << T;  // the grid's top: 30000 cm-1
    EXPECT_FALSE(r.truncated) << T;
  }
}

TEST(ThermalRate, TunnellingTendsToBellsFactorAboveTheCrossover) {
  // One bound state over a deep barrier on grains of 2 cm-1: kappa = (u/2)/sin(u/2), u = hnu/kT.
  std::vector<double> one(1, 1.0);
  const tq::SpeciesBlock ts = block_of(harmonic_ts(one, kOmega, 12005.0, 14000.0, 2.0, 15000));
  const tq::SpeciesBlock well = block_of(well_run(harmonic_counts({500}, 15000), 2.0));
  const tq::RateInput in = reaction(ts, {well}, {});
  // Gaussian prints 3.9120 for this frequency at 298.15 K.
  EXPECT_NEAR(tq::thermal_rate(in, 298.15).kappa, 3.9120, 0.00006);
  for (double T : {400.0, 600.0, 1500.0}) {
    const double u = kC2 * kOmega / T;
    EXPECT_NEAR(tq::thermal_rate(in, T).kappa / ((u / 2) / std::sin(u / 2)), 1.0, 1e-5) << T;
  }
}

TEST(ThermalRate, BimolecularRateHoldsTheRelativeTranslationOfTheReducedMass) {
  const double Vf = 3005.0;
  tq::SpeciesBlock ts = block_of(harmonic_ts(harmonic_counts(kTsQuanta, 2500), kOmega, Vf, 9000.0, 10.0, 2500));
  ts.electronic = {{0.0, 4}};
  const tq::SpeciesBlock a = atom(1.00782503, {{0.0, 2}, {139.7, 2}});
  const tq::SpeciesBlock b = atom(34.96885268, {{0.0, 4}, {882.35, 2}});
  const tq::RateInput in = reaction(ts, {a, b}, {});
  const double mu = 1.00782503 * 34.96885268 / (1.00782503 + 34.96885268);
  for (double T : {300.0, 800.0, 2000.0}) {
    const tq::RateRow r = tq::thermal_rate(in, T);
    // (2 pi mu k T / h^2)^(3/2) = 1.8793e20 (mu[amu] T[K])^(3/2) cm-3.
    const double Qtr = 1.8793e20 * std::pow(mu * T, 1.5);
    const double gA = 2.0 + 2.0 * std::exp(-kC2 * 139.7 / T), gB = 4.0 + 2.0 * std::exp(-kC2 * 882.35 / T);
    const double want = tst_rate(T, harmonic_q(kTsModes, T) * 4.0, gA * gB * Qtr, Vf, parabolic_kappa(kOmega, Vf, T));
    EXPECT_NEAR(r.k / want, 1.0, 1e-4) << T;
    EXPECT_NEAR(r.Q_translation / Qtr, 1.0, 1e-4) << T;
  }
}

TEST(ThermalRate, EitherDirectionCountsFromItsOwnReactants) {
  // The run's E = 0 is the zero-point level of the higher side; the rate of the lower side starts
  // |Vf - Vr| below it.
  const struct {
    double Vf, Vr;
    tq::Direction dir;
  } cases[] = {{5005.0, 7000.0, tq::Direction::Forward},
               {5005.0, 7000.0, tq::Direction::Reverse},
               {7005.0, 5000.0, tq::Direction::Forward},
               {7005.0, 5000.0, tq::Direction::Reverse}};
  const tq::SpeciesBlock well = block_of(well_run(harmonic_counts(kWellQuanta, 3000), 10.0));
  for (const auto& c : cases) {
    const tq::SpeciesBlock ts = block_of(harmonic_ts(harmonic_counts(kTsQuanta, 3000), kOmega, c.Vf, c.Vr, 10.0, 3000));
    const tq::RateInput in = reaction(ts, {well}, {}, c.dir);
    const double V = c.dir == tq::Direction::Forward ? c.Vf : c.Vr, Vlow = std::fmin(c.Vf, c.Vr);
    EXPECT_EQ(tq::barrier(in), V);
    EXPECT_EQ(tq::reactant_shift(in), V - Vlow);
    for (double T : {400.0, 1000.0}) {
      const double want =
          tst_rate(T, harmonic_q(kTsModes, T), harmonic_q(kWellModes, T), V, parabolic_kappa(kOmega, Vlow, T));
      EXPECT_NEAR(tq::thermal_rate(in, T).k / want, 1.0, 1e-6) << c.Vf << " " << c.Vr << " " << T;
    }
  }
}

TEST(ThermalRate, AGridThatEndsTooEarlyFlagsTheHotRowsAndTheFitLeavesThemOut) {
  // The transition state's grid ends 5000 cm-1 above its threshold; the well's is long.
  const tq::SpeciesBlock ts =
      block_of(harmonic_ts(harmonic_counts(kTsQuanta, 1000), kOmega, 5005.0, 7000.0, 10.0, 1000));
  const tq::SpeciesBlock well = block_of(well_run(harmonic_counts(kWellQuanta, 3000), 10.0));
  std::vector<double> T;
  for (double t = 200.0; t <= 2000.0; t += 100.0) T.push_back(t);
  const tq::RateInput in = reaction(ts, {well}, T);
  const tq::RateResults r = tq::compute_rates(in);
  double first_cut = 0.0;
  for (const tq::RateRow& row : r.rows) {
    if (row.truncated && first_cut == 0.0) first_cut = row.T;
    if (first_cut > 0.0) {
      EXPECT_TRUE(row.truncated) << row.T;  // once cut, hotter rows stay cut
    }
  }
  ASSERT_GT(first_cut, 200.0);
  ASSERT_LT(first_cut, 2000.0);
  ASSERT_EQ(r.rows.back().truncated_by.size(), 1u);
  EXPECT_NE(r.rows.back().truncated_by[0].find("the transition state"), std::string::npos);
  EXPECT_LT(r.fit.to, first_cut);
  EXPECT_EQ(r.fit.from, 200.0);
  ASSERT_FALSE(r.notes.empty());
  EXPECT_NE(r.notes[0].find("the fit leaves the truncated temperatures out"), std::string::npos);
}

}  // namespace
}  // namespace tq_test
