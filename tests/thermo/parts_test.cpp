// The closed-form parts: harmonic oscillators against the Einstein functions, rigid rotors
// against sums over their levels, electronic levels against the two-level formulas, and
// translation against the tabulated entropy of argon.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "common/constants.h"
#include "thermo/constants.h"
#include "thermo/parts.h"

namespace tq::thermo {
namespace {

TEST(HarmonicPart, EinsteinFunctionsFromTheQuantumToTheClassicalLimit) {
  struct Case {
    double nu, T;
  };
  // x = hc nu/kT from 1e-4 (classical) through 1 to 70 (frozen).
  for (const Case c :
       {Case{0.02, 287.7}, Case{208.5, 300.0}, Case{1000.0, 298.15}, Case{3657.0, 200.0}, Case{3000.0, 61.66}}) {
    const double x = kSecondRadiation * c.nu / c.T;
    const double h = x / std::expm1(x);
    const double cp = x * x * std::exp(x) / (std::expm1(x) * std::expm1(x));
    const double s = h - std::log1p(-std::exp(-x));
    const Terms t = terms_of(harmonic(std::vector<double>{c.nu}, c.T));
    EXPECT_NEAR(t.h, h, 1e-12 * std::fmax(h, 1e-300)) << "x = " << x;
    EXPECT_NEAR(t.cp, cp, 1e-11 * std::fmax(cp, 1e-300)) << "x = " << x;
    EXPECT_NEAR(t.s, s, 1e-11 * std::fmax(s, 1e-300)) << "x = " << x;
  }
  // The classical limit of one oscillator: Cv = R, S/R = 1 - ln x.
  const Terms cl = terms_of(harmonic(std::vector<double>{1e-3}, 1000.0));
  EXPECT_NEAR(cl.cp, 1.0, 1e-9);
  EXPECT_NEAR(cl.s, 1.0 - std::log(kSecondRadiation * 1e-3 / 1000.0), 1e-6);
  // Oscillators add term by term.
  const std::vector<double> three = {500.0, 1200.0, 3100.0};
  Terms sum;
  for (double nu : three) sum += terms_of(harmonic(std::vector<double>{nu}, 700.0));
  const Terms all = terms_of(harmonic(three, 700.0));
  EXPECT_NEAR(all.cp, sum.cp, 1e-13);
  EXPECT_NEAR(all.h, sum.h, 1e-13);
  EXPECT_NEAR(all.s, sum.s, 1e-13);
}

// ln q of a linear rotor and the mean and variance of E/kT, summed over its levels.
struct LevelSum {
  double lnq = 0.0, mean = 0.0, var = 0.0;
};

template <class Levels>
LevelSum sum_levels(Levels levels, double T, double sigma) {
  double z = 0.0, zx = 0.0, zxx = 0.0;
  levels([&](double e, double g) {
    const double x = kSecondRadiation * e / T;
    const double w = g * std::exp(-x);
    z += w;
    zx += x * w;
    zxx += x * x * w;
  });
  const double mean = zx / z;
  return {std::log(z / sigma), mean, zxx / z - mean * mean};
}

TEST(RigidRotorPart, LinearRotorAgainstTheSumOverItsLevels) {
  // CO (B0 = 1.9225 cm-1) and a heavier rotor: the level sum exceeds the classical q by
  // exp(theta/3T + theta^2/90T^2 + ...) (Mulholland), and its mean energy and variance tend to 1.
  for (const double B : {1.9225, 0.2}) {
    const double T = 298.15;
    RigidRotor r;
    r.linear = true;
    r.constant[0] = B;
    r.sigma = 2;
    const LevelSum sum = sum_levels(
        [&](auto add) {
          for (int J = 0; J < 2000; ++J) add(B * J * (J + 1.0), 2.0 * J + 1.0);
        },
        T, 2.0);
    const LogQ q = rigid_rotor(r, T);
    const double u = kSecondRadiation * B / T;
    EXPECT_NEAR(sum.lnq - q.lnq, u / 3.0 + u * u / 90.0, 1e-8) << B;
    const Terms t = terms_of(q);
    EXPECT_EQ(t.h, 1.0);
    EXPECT_EQ(t.cp, 1.0);
    EXPECT_NEAR(sum.mean, t.h, u);
    EXPECT_NEAR(sum.var, t.cp, u);
  }
}

TEST(RigidRotorPart, SymmetricTopAgainstTheSumOverItsLevels) {
  // A prolate top (A = 5.18, B = C = 0.85 cm-1, sigma = 3): E = B J(J+1) + (A - B) K^2, 2J + 1
  // states for K = 0 and twice that for K > 0. The classical q of the non-linear rotor holds to
  // O(theta/T).
  const double A = 5.18, B = 0.85, T = 500.0;
  RigidRotor r;
  r.constant[0] = A;
  r.constant[1] = B;
  r.constant[2] = B;
  r.sigma = 3;
  const LevelSum sum = sum_levels(
      [&](auto add) {
        for (int J = 0; J < 400; ++J)
          for (int K = 0; K <= J; ++K) add(B * J * (J + 1.0) + (A - B) * K * K, (K == 0 ? 1.0 : 2.0) * (2.0 * J + 1.0));
      },
      T, 3.0);
  const LogQ q = rigid_rotor(r, T);
  const double u = kSecondRadiation * A / T;
  EXPECT_LT(std::fabs(sum.lnq - q.lnq), u);
  EXPECT_GT(sum.lnq, q.lnq);
  const Terms t = terms_of(q);
  EXPECT_EQ(t.h, 1.5);
  EXPECT_EQ(t.cp, 1.5);
  EXPECT_NEAR(sum.mean, 1.5, u);
  EXPECT_NEAR(sum.var, 1.5, u);
}

TEST(ElectronicPart, TwoLevelsAgainstTheirClosedForms) {
  // A doublet ground level and a doublet at 139.7 cm-1 (OH), given upper level first and shifted:
  // the lowest level is the zero.
  const std::vector<Level> levels = {{1139.7, 2}, {1000.0, 2}};
  for (const double T : {50.0, 298.15, 2000.0}) {
    const double x = kSecondRadiation * 139.7 / T;
    const double e = std::exp(-x);
    const Terms t = terms_of(electronic(levels, T));
    EXPECT_NEAR(t.h, x * e / (1.0 + e), 1e-13);
    EXPECT_NEAR(t.cp, x * x * e / ((1.0 + e) * (1.0 + e)), 1e-13);
    EXPECT_NEAR(t.s, std::log(2.0 + 2.0 * e) + x * e / (1.0 + e), 1e-13);
  }
  EXPECT_NEAR(terms_of(electronic(std::vector<Level>{{0.0, 3}}, 300.0)).s, std::log(3.0), 1e-15);
}

TEST(TranslationPart, SackurTetrodeAgainstTheTabulatedEntropyOfArgon) {
  // Ar (39.948 amu): S = 154.846 J/(mol K) at 298.15 K and 1 bar (NIST-JANAF).
  const double R = kGasConstant;
  const Terms ar = translation(39.948, kReferenceTemperature, kDefaultPressure);
  EXPECT_NEAR(R * ar.s, 154.846, 5e-4);
  EXPECT_EQ(ar.cp, 2.5);
  EXPECT_EQ(ar.h, 2.5);
  // S falls by R ln(p/p0) with the pressure and rises by 5/2 R ln(T/T0) with the temperature.
  EXPECT_NEAR(R * translation(39.948, kReferenceTemperature, kAtmosphere).s,
              R * ar.s - R * std::log(kAtmosphere / kDefaultPressure), 1e-10);
  EXPECT_NEAR(translation(39.948, 1000.0, kDefaultPressure).s - ar.s, 2.5 * std::log(1000.0 / kReferenceTemperature),
              1e-12);
  // and by 3/2 R ln(m) with the mass.
  EXPECT_NEAR(translation(4.0026, kReferenceTemperature, kDefaultPressure).s - ar.s, 1.5 * std::log(4.0026 / 39.948),
              1e-12);
}

TEST(ClosedFormParts, DataTheFormsCannotTakeAreNamed) {
  RigidRotor r;
  r.constant[0] = 1.0;
  r.constant[1] = 1.0;
  r.constant[2] = 0.0;
  EXPECT_NE(rotor_problem(r).find("rotational constant 3"), std::string::npos);
  r.linear = true;
  EXPECT_EQ(rotor_problem(r), "");
  r.sigma = 0;
  EXPECT_NE(rotor_problem(r).find("symmetry number"), std::string::npos);
  EXPECT_NE(frequencies_problem(std::vector<double>{100.0, -5.0}).find("frequency 2"), std::string::npos);
  EXPECT_NE(frequencies_problem(std::vector<double>{NAN}).find("frequency 1"), std::string::npos);
  EXPECT_EQ(frequencies_problem(std::vector<double>{}), "");
  EXPECT_NE(levels_problem(std::vector<Level>{}).find("no electronic level"), std::string::npos);
  EXPECT_NE(levels_problem(std::vector<Level>{{0.0, 1}, {10.0, 0}}).find("level 2"), std::string::npos);
}

}  // namespace
}  // namespace tq::thermo
