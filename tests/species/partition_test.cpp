// The partition functions of the parts: a run's sums are its thermal table's bit for bit with the
// same truncation flag; every part's H and C are the temperature derivatives of its ln Q; the
// closed forms against independent truths (the translational entropy of argon, the quantum sum
// of a rotor at high temperature, the harmonic oscillator level by level, the Einstein functions
// from the classical to the frozen limit, rigid rotors against the sums over their levels, two
// electronic levels against their closed forms).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "common/constants.h"
#include "species/partition.h"
#include "species/physical.h"
#include "species/species_fixtures.h"

namespace tq_test {
namespace {

TEST(Partition, ARunsSumsAreItsThermalTableBitForBit) {
  // A molecule whose grid ends early enough for the table to flag its hottest rows.
  const tq::ExportRun run = well_run(harmonic_counts({37, 61, 110, 23}, 600), 10.0);
  const tq::RunStates r = tq::parse_run_states(states_text(run), "W", "h");
  bool some_truncated = false;
  for (const tq::ThermoRow& row : run.thermo) {
    const tq::PartFunctions p = tq::run_part(r, row.T);
    EXPECT_EQ(bits(p.Q), bits(row.Q)) << row.T;
    EXPECT_EQ(bits(p.H), bits(row.H)) << row.T;
    EXPECT_EQ(bits(p.C), bits(row.C)) << row.T;
    EXPECT_EQ(bits(p.S), bits(row.S)) << row.T;
    EXPECT_EQ(bits(p.top_fraction), bits(row.top_fraction)) << row.T;
    EXPECT_EQ(p.truncated, row.truncated) << row.T;
    some_truncated = some_truncated || row.truncated;
  }
  EXPECT_TRUE(some_truncated);
  EXPECT_FALSE(run.thermo.front().truncated);
}

TEST(Partition, HAndCAreTheTemperatureDerivativesOfLnQ) {
  tq::RigidRotor nonlinear{{27.88, 14.51, 9.28}, 2}, linear{{1.9}, 1};
  const std::vector<double> nu = {3657.0, 1595.0, 3756.0, 80.0};
  const std::vector<tq::ElectronicLevel> levels = {{0.0, 2}, {139.7, 2}, {1200.0, 4}};
  const tq::RunStates run =
      tq::parse_run_states(states_text(well_run(harmonic_counts({15, 40}, 3000), 10.0)), "W", "h");
  struct Part {
    const char* name;
    std::function<tq::PartFunctions(double)> at;
  } parts[] = {
      {"translation", [](double T) { return tq::translation_per_volume(39.948, T); }},
      {"electronic", [&](double T) { return tq::electronic_part(levels, T); }},
      {"harmonic", [&](double T) { return tq::harmonic_part(nu, T); }},
      {"nonlinear rotor", [&](double T) { return tq::rotor_part(nonlinear, T); }},
      {"linear rotor", [&](double T) { return tq::rotor_part(linear, T); }},
      {"run", [&](double T) { return tq::run_part(run, T); }},
  };
  for (const Part& p : parts)
    for (double T : {50.0, 298.15, 1000.0}) {
      // H = dlnQ/dlnT and C = dH/dlnT + H, by central differences in ln T.
      const double h = 1e-4;
      auto lnQ = [&](double lnT) { return std::log(p.at(std::exp(lnT)).Q); };
      auto H = [&](double lnT) { return p.at(std::exp(lnT)).H; };
      const double x = std::log(T);
      const tq::PartFunctions f = p.at(T);
      EXPECT_NEAR(f.H, (lnQ(x + h) - lnQ(x - h)) / (2 * h), 1e-6 * (1 + f.H)) << p.name << " " << T;
      EXPECT_NEAR(f.C, (H(x + h) - H(x - h)) / (2 * h) + f.H, 1e-6 * (1 + f.C)) << p.name << " " << T;
      EXPECT_NEAR(f.S, std::log(f.Q) + f.H, 1e-12 * (1 + std::fabs(f.S))) << p.name << " " << T;
    }
}

TEST(Partition, ClosedFormsAgainstIndependentTruths) {
  // Argon at 298.15 K and 1 bar: S = R (ln(q/N) + 1 + 3/2) = 154.846 J/(mol K) (Sackur-Tetrode,
  // as tabulated).
  const double T = 298.15, p = 1e5;
  const tq::PartFunctions ar = tq::translation_per_volume(39.948, T);
  const double per_molecule = ar.Q * 1e6 * tq::kBoltzmann * T / p;
  EXPECT_NEAR(tq::kGasConstant * (std::log(per_molecule) + 1.0 + ar.H), 154.846, 0.002);
  // The relative translation per cm3 of formats.md: 1.8793e20 (mu T)^(3/2).
  EXPECT_NEAR(tq::translation_per_volume(7.5, 600.0).Q / (1.8793e20 * std::pow(7.5 * 600.0, 1.5)), 1.0, 1e-4);

  // A linear rotor at high temperature: its quantum sum sum (2J+1) exp(-B J(J+1)/kT) / sigma
  // tends to kT/(sigma B) (1 + B/(3kT)).
  for (double B : {1.9, 10.0}) {
    const double t = 3000.0 / kC2;
    double sum = 0.0;
    for (int J = 0; J < 2000; ++J) sum += (2 * J + 1) * std::exp(-B * J * (J + 1) / t);
    const tq::PartFunctions q = tq::rotor_part(tq::RigidRotor{{B}, 2}, 3000.0);
    EXPECT_NEAR(q.Q * (1.0 + B / (3.0 * t)) / (sum / 2.0), 1.0, 1e-5) << B;
  }
  // A spherical top (A = B = C): sum (2J+1)^2 exp(-B J(J+1)/kT) tends to sqrt(pi) (kT/B)^(3/2)
  // exp(B/(4kT)).
  {
    const double B = 5.0, t = 2000.0 / kC2;
    double sum = 0.0;
    for (int J = 0; J < 3000; ++J) sum += (2.0 * J + 1) * (2.0 * J + 1) * std::exp(-B * J * (J + 1) / t);
    const tq::PartFunctions q = tq::rotor_part(tq::RigidRotor{{B, B, B}, 1}, 2000.0);
    EXPECT_NEAR(q.Q * std::exp(B / (4.0 * t)) / sum, 1.0, 1e-5);
  }
  // Harmonic oscillators level by level; two electronic levels.
  {
    const std::vector<double> nu = {700.0, 1600.0};
    double q = 0.0, e = 0.0;
    for (int a = 0; a < 200; ++a)
      for (int b = 0; b < 100; ++b) {
        const double E = 700.0 * a + 1600.0 * b, w = std::exp(-kC2 * E / 900.0);
        q += w;
        e += E * w;
      }
    const tq::PartFunctions h = tq::harmonic_part(nu, 900.0);
    EXPECT_NEAR(h.Q / q, 1.0, 1e-13);
    EXPECT_NEAR(h.H / (kC2 * e / q / 900.0), 1.0, 1e-12);
    const tq::PartFunctions el = tq::electronic_part({{0.0, 2}, {139.7, 2}}, 300.0);
    EXPECT_NEAR(el.Q, 2.0 + 2.0 * std::exp(-kC2 * 139.7 / 300.0), 1e-14);
  }
}

TEST(Partition, HarmonicOscillatorsFollowTheEinsteinFunctionsFromTheClassicalToTheFrozenLimit) {
  struct Case {
    double nu, T;
  };
  // x = hc nu/kT from 1e-4 (classical) through 1 to 70 (frozen).
  for (const Case c :
       {Case{0.02, 287.7}, Case{208.5, 300.0}, Case{1000.0, 298.15}, Case{3657.0, 200.0}, Case{3000.0, 61.66}}) {
    const double x = tq::kSecondRadiation * c.nu / c.T;
    const double h = x / std::expm1(x);
    const double cp = x * x * std::exp(x) / (std::expm1(x) * std::expm1(x));
    const double s = h - std::log1p(-std::exp(-x));
    const tq::PartFunctions p = tq::harmonic_part(std::vector<double>{c.nu}, c.T);
    EXPECT_NEAR(p.H, h, 1e-12 * std::fmax(h, 1e-300)) << "x = " << x;
    EXPECT_NEAR(p.C, cp, 1e-11 * std::fmax(cp, 1e-300)) << "x = " << x;
    EXPECT_NEAR(p.S, s, 1e-11 * std::fmax(s, 1e-300)) << "x = " << x;
  }
  // The classical limit of one oscillator: Cv = R, S/R = 1 - ln x.
  const tq::PartFunctions cl = tq::harmonic_part(std::vector<double>{1e-3}, 1000.0);
  EXPECT_NEAR(cl.C, 1.0, 1e-9);
  EXPECT_NEAR(cl.S, 1.0 - std::log(tq::kSecondRadiation * 1e-3 / 1000.0), 1e-6);
  // Oscillators combine part by part.
  const std::vector<double> three = {500.0, 1200.0, 3100.0};
  tq::PartFunctions sum;
  for (double nu : three) sum = tq::combine(sum, tq::harmonic_part(std::vector<double>{nu}, 700.0));
  const tq::PartFunctions all = tq::harmonic_part(three, 700.0);
  EXPECT_NEAR(all.C, sum.C, 1e-13);
  EXPECT_NEAR(all.H, sum.H, 1e-13);
  EXPECT_NEAR(all.S, sum.S, 1e-13);
}

// ln q of a rotor over sigma and the mean and variance of E/kT, summed over its levels.
struct LevelSum {
  double lnq = 0.0, mean = 0.0, var = 0.0;
};

template <class Levels>
LevelSum sum_levels(Levels levels, double T, double sigma) {
  double z = 0.0, zx = 0.0, zxx = 0.0;
  levels([&](double e, double g) {
    const double x = tq::kSecondRadiation * e / T;
    const double w = g * std::exp(-x);
    z += w;
    zx += x * w;
    zxx += x * x * w;
  });
  const double mean = zx / z;
  return {std::log(z / sigma), mean, zxx / z - mean * mean};
}

TEST(Partition, LinearRotorAgainstTheSumOverItsLevels) {
  // CO (B0 = 1.9225 cm-1) and a heavier rotor: the level sum exceeds the classical q by
  // exp(theta/3T + theta^2/90T^2 + ...) (Mulholland), and its mean energy and variance tend to 1.
  for (const double B : {1.9225, 0.2}) {
    const double T = 298.15;
    const LevelSum sum = sum_levels(
        [&](auto add) {
          for (int J = 0; J < 2000; ++J) add(B * J * (J + 1.0), 2.0 * J + 1.0);
        },
        T, 2.0);
    const tq::PartFunctions q = tq::rotor_part(tq::RigidRotor{{B}, 2}, T);
    const double u = tq::kSecondRadiation * B / T;
    EXPECT_NEAR(sum.lnq - std::log(q.Q), u / 3.0 + u * u / 90.0, 1e-8) << B;
    EXPECT_EQ(q.H, 1.0);
    EXPECT_EQ(q.C, 1.0);
    EXPECT_NEAR(sum.mean, q.H, u);
    EXPECT_NEAR(sum.var, q.C, u);
  }
}

TEST(Partition, SymmetricTopAgainstTheSumOverItsLevels) {
  // A prolate top (A = 5.18, B = C = 0.85 cm-1, sigma = 3): E = B J(J+1) + (A - B) K^2, 2J + 1
  // states for K = 0 and twice that for K > 0. The classical q of the non-linear rotor holds to
  // O(theta/T).
  const double A = 5.18, B = 0.85, T = 500.0;
  const LevelSum sum = sum_levels(
      [&](auto add) {
        for (int J = 0; J < 400; ++J)
          for (int K = 0; K <= J; ++K) add(B * J * (J + 1.0) + (A - B) * K * K, (K == 0 ? 1.0 : 2.0) * (2.0 * J + 1.0));
      },
      T, 3.0);
  const tq::PartFunctions q = tq::rotor_part(tq::RigidRotor{{A, B, B}, 3}, T);
  const double u = tq::kSecondRadiation * A / T;
  EXPECT_LT(std::fabs(sum.lnq - std::log(q.Q)), u);
  EXPECT_GT(sum.lnq, std::log(q.Q));
  EXPECT_EQ(q.H, 1.5);
  EXPECT_EQ(q.C, 1.5);
  EXPECT_NEAR(sum.mean, 1.5, u);
  EXPECT_NEAR(sum.var, 1.5, u);
}

TEST(Partition, TwoElectronicLevelsAgainstTheirClosedForms) {
  // A doublet ground level and a doublet at 139.7 cm-1 (OH), given upper level first.
  const std::vector<tq::ElectronicLevel> levels = {{139.7, 2}, {0.0, 2}};
  for (const double T : {50.0, 298.15, 2000.0}) {
    const double x = tq::kSecondRadiation * 139.7 / T;
    const double e = std::exp(-x);
    const tq::PartFunctions p = tq::electronic_part(levels, T);
    EXPECT_NEAR(p.H, x * e / (1.0 + e), 1e-13);
    EXPECT_NEAR(p.C, x * x * e / ((1.0 + e) * (1.0 + e)), 1e-13);
    EXPECT_NEAR(p.S, std::log(2.0 + 2.0 * e) + x * e / (1.0 + e), 1e-13);
  }
  EXPECT_NEAR(tq::electronic_part({{0.0, 3}}, 300.0).S, std::log(3.0), 1e-15);
}

}  // namespace
}  // namespace tq_test
