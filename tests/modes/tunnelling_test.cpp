// Tunnelling probability through the corrected barrier and the cumulative reaction probability.
#include "modes/tunnelling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace tq {
namespace {

constexpr double kPi = 3.141592653589793;

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct ProbabilityCase {
  double dE, Omega, x, expected;
};

TEST(TunnellingProbability, KnownValues) {
  const ProbabilityCase cases[] = {
      {-500.0, 1000.0, -50.0, 0.03826057780839417},
      {0.0, 1000.0, -50.0, 0.5},
      {500.0, 1000.0, -50.0, 0.955500204193102},
      {-500.0, 1000.0, 0.0, 0.041423832166362834},
      {0.0, 1000.0, 0.0, 0.5},
      {500.0, 1000.0, 0.0, 0.9585761678336371},
      {0.0, 1000.0, 50.0, 0.5},
      {0.0, 1.0e-3, 7.0, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "dE=" << c.dE << " x=" << c.x);
    EXPECT_DOUBLE_EQ(tunnelling_probability(c.dE, c.Omega, c.x), c.expected);
  }
}

// The parabolic barrier is the x = 0 limit of the general formula and no NaN, for both zeros.
TEST(TunnellingProbability, ParabolicLimitAtZeroAnharmonicity) {
  for (double x : {0.0, -0.0}) {
    for (double dE : {-3000.0, -1.0, 0.0, 1.0e-9, 250.0, 4000.0}) {
      const double p = tunnelling_probability(dE, 800.0, x);
      ASSERT_FALSE(std::isnan(p));
      EXPECT_DOUBLE_EQ(p, 1.0 / (1.0 + std::exp(-2.0 * kPi * dE / 800.0)));
      // A very small anharmonicity approaches the same value.
      EXPECT_NEAR(tunnelling_probability(dE, 800.0, 1.0e-9), p, 1e-12);
      EXPECT_NEAR(tunnelling_probability(dE, 800.0, -1.0e-9), p, 1e-12);
    }
  }
}

// Saturation at d = Omega^2/(4x): with a strong anharmonicity the general formula is far from
// 0 or 1 next to d, so the jump shows that the saturation branch is taken exactly at d.
TEST(TunnellingProbability, SaturatesAtOmegaSquaredOverFourX) {
  const double Omega = 1000.0;
  // x > 0: d = 250, exactly 1 from d upwards.
  EXPECT_EQ(tunnelling_probability(250.0, Omega, 1000.0), 1.0);
  EXPECT_EQ(tunnelling_probability(1.0e6, Omega, 1000.0), 1.0);
  EXPECT_LT(tunnelling_probability(std::nextafter(250.0, 0.0), Omega, 1000.0), 0.97);
  // x < 0: d = -250, exactly 0 from d downwards.
  EXPECT_EQ(tunnelling_probability(-250.0, Omega, -1000.0), 0.0);
  EXPECT_EQ(tunnelling_probability(-1.0e6, Omega, -1000.0), 0.0);
  EXPECT_GT(tunnelling_probability(std::nextafter(-250.0, 0.0), Omega, -1000.0), 0.03);
  // The case of the documented example: x = +-50 saturates at +-5000.
  for (double dE : {5000.0, 5000.5, 1.0e5}) EXPECT_EQ(tunnelling_probability(dE, Omega, 50.0), 1.0);
  for (double dE : {-5000.0, -5000.5, -1.0e5}) EXPECT_EQ(tunnelling_probability(dE, Omega, -50.0), 0.0);
}

TEST(TunnellingProbability, ClassicalStepForNonPositiveFrequency) {
  for (double Omega : {0.0, -0.0, -300.0}) {
    EXPECT_EQ(tunnelling_probability(1.0e-12, Omega, -50.0), 1.0);
    EXPECT_EQ(tunnelling_probability(0.0, Omega, 0.0), 0.0);
    EXPECT_EQ(tunnelling_probability(-1.0e-12, Omega, 50.0), 0.0);
  }
}

// A joined curve of the coupled modes: states, mean effective frequency and mean energy per grain.
struct Curve {
  Array1<double> counts, frequency, energy;
  explicit Curve(int T) {
    counts.assign(T, 0.0);
    frequency.assign(T, 0.0);
    energy.assign(T, 0.0);
  }
};

CrpCurve crp_of(const ReactionCoordinate& rc, double dE, int ngrains, const Curve& c) {
  RunContext ctx;
  return accumulate_crp(ctx, rc, dE, ngrains, c.counts, c.frequency, c.energy);
}

// The sum as it is written, row by row: the truth for the bisected column form.
CrpCurve crp_straightforward(const ReactionCoordinate& rc, double dE, int ngrains, const Curve& c) {
  CrpCurve out;
  out.crp.assign(c.counts.size(), 0.0);
  out.increments = c.counts;
  for (int i = 1; i <= ngrains; ++i) {
    const double Ei = (i - 1) * dE;
    for (int j = 1; j <= i; ++j) {
      if (c.energy(j) <= Ei) {
        const double u = (Ei - rc.Vlow) - c.energy(j);
        out.crp(i) += tunnelling_probability(u, c.frequency(j), rc.xFF) * c.counts(j);
      }
    }
  }
  out.increments(1) = out.crp(1);
  for (int i = 2; i <= ngrains; ++i) {
    const double inc = out.crp(i) - out.crp(i - 1);
    out.increments(i) = inc >= 0.0 ? inc : 0.0;
  }
  return out;
}

// A grain whose mean effective frequency is not positive counts fully once its states are above
// the barrier, and not at all before.
TEST(AccumulateCrp, NonPositiveFrequencyCountsFullyAboveTheBarrier) {
  ReactionCoordinate rc;
  rc.Vlow = 50.0;
  rc.xFF = -20.0;
  const double dE = 10.0;
  const int ngrains = 20;
  for (double Omega : {0.0, -40.0}) {
    Curve c(24);
    c.counts(3) = 2.0;
    c.energy(3) = 25.0;
    c.frequency(3) = Omega;
    const CrpCurve crp = crp_of(rc, dE, ngrains, c);
    // (i-1)*10 - 50 - 25 > 0 from i = 9 on.
    for (int i = 1; i <= 20; ++i) {
      EXPECT_EQ(crp.crp(i), i >= 9 ? 2.0 : 0.0) << i;
      EXPECT_EQ(crp.increments(i), i == 9 ? 2.0 : 0.0) << i;
    }
  }
}

// A grain contributes from the first E_i at or above its own mean energy, with the probability
// of its mean frequency; beyond ngrains N(E) is zero and the increments keep the joined counts.
TEST(AccumulateCrp, IncrementsClippedAtZero) {
  ReactionCoordinate rc;
  rc.Vlow = -1.0;  // every state above the barrier
  const double dE = 1.0;
  const int ngrains = 4;
  Curve c(6);
  // A negative count makes N(E) dip at grain 2: N(E) keeps the dip, the increment is clipped.
  const double counts[] = {1.0, -0.25, 0.5, 0.0, 7.0, 9.0};
  for (int i = 1; i <= 6; ++i) {
    c.counts(i) = counts[i - 1];
    c.frequency(i) = -1.0;
  }
  const CrpCurve crp = crp_of(rc, dE, ngrains, c);
  const double N[] = {1.0, 0.75, 1.25, 1.25};
  const double increments[] = {1.0, 0.0, 0.5, 0.0};
  ASSERT_EQ(crp.crp.size(), 6);
  ASSERT_EQ(crp.increments.size(), 6);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(crp.crp(i), N[i - 1]) << i;
    EXPECT_EQ(crp.increments(i), increments[i - 1]) << i;
  }
  EXPECT_EQ(crp.increments(5), 7.0);
  EXPECT_EQ(crp.increments(6), 9.0);
  EXPECT_EQ(crp.crp(5), 0.0);
  EXPECT_EQ(crp.crp(6), 0.0);
}

// One grain of states at energy EV with frequency Omega: N(E_i) is its count times the
// probability at E_i - Vlow - EV, from E_i >= EV on. The cases reach deep below the barrier,
// where the probability falls to the smallest normal numbers before it becomes exactly 0, and
// high above it, where it becomes exactly 1.
TEST(AccumulateCrp, SingleGrainFollowsTheProbability) {
  const struct {
    double Vlow, x, Omega, dE;
    int ngrains;
    bool one_at_top;
  } cases[] = {
      {3000.0, -35.0, 1200.0, 10.0, 900, false}, {12000.0, 0.0, 100.0, 1.0, 13001, true},
      {13000.0, 0.05, 100.0, 1.0, 14001, true},  {600.0, -3.0, 100.0, 1.0, 3001, true},
      {50.0, 400.0, 2.0e3, 0.5, 2001, false},    {50.0, 400.0, 2.0e3, 2.0, 2001, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "xFF=" << k.x);
    ReactionCoordinate rc;
    rc.Vlow = k.Vlow;
    rc.xFF = k.x;
    Curve c(k.ngrains + 10);
    const int j = 41;
    const double EV = 40.4 * k.dE;
    c.counts(j) = 5.0;
    c.energy(j) = EV;
    c.frequency(j) = k.Omega;
    const CrpCurve crp = crp_of(rc, k.dE, k.ngrains, c);
    int tiny = 0;
    for (int i = 1; i <= k.ngrains; ++i) {
      const double Ei = (i - 1) * k.dE;
      const double expected = Ei >= EV ? 5.0 * tunnelling_probability((Ei - k.Vlow) - EV, k.Omega, k.x) : 0.0;
      ASSERT_EQ(crp.crp(i), expected) << i;
      if (expected > 0.0 && expected < 1e-290) ++tiny;
    }
    if (k.one_at_top) {
      EXPECT_EQ(crp.crp(k.ngrains), 5.0);
    }
    if (k.Omega == 100.0 && k.x >= 0.0) {
      EXPECT_GT(tiny, 0);
    }
  }
}

// The column form with its bisected runs of exact zeros and ones gives the same bits as the
// straightforward sum, over grains with zero counts, non-positive frequencies, energies above
// E_i, strong and weak anharmonicity of either sign, and the parabolic barrier.
TEST(AccumulateCrp, SameBitsAsTheStraightforwardSum) {
  const double xs[] = {-50.0, -400.0, -1.0e-6, 0.0, -0.0, 1.0e-6, 35.0, 2000.0};
  for (double x : xs) {
    SCOPED_TRACE(testing::Message() << "xFF=" << x);
    std::mt19937_64 gen(12345);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const int ng = 1500, T = 1600;
    ReactionCoordinate rc;
    rc.Vlow = 4321.7;
    rc.xFF = x;
    const double dE = 7.3;
    Curve c(T);
    for (int j = 1; j <= T; ++j) {
      const double r = u(gen);
      c.counts(j) = r < 0.15 ? 0.0 : std::exp(30.0 * u(gen)) * (r < 0.2 ? -1e-3 : 1.0);
      c.energy(j) = (j - 1) * dE + (u(gen) - 0.3) * 3.0 * dE;
      const double s = u(gen);
      c.frequency(j) = s < 0.05 ? 0.0 : s < 0.1 ? -50.0 * u(gen) : s < 0.15 ? 1.0e-3 * u(gen) : 200.0 + 1800.0 * u(gen);
    }
    const CrpCurve a = crp_of(rc, dE, ng, c);
    const CrpCurve b = crp_straightforward(rc, dE, ng, c);
    for (int i = 1; i <= T; ++i) {
      ASSERT_TRUE(same_bits(a.crp(i), b.crp(i))) << i << ": " << a.crp(i) << " vs " << b.crp(i);
      ASSERT_TRUE(same_bits(a.increments(i), b.increments(i))) << i;
    }
  }
}

// The same on a smooth curve like that of a real transition state, where most terms below the
// barrier are too small to change the partial sums they are added to.
TEST(AccumulateCrp, SameBitsOnASmoothCurve) {
  for (double x : {-50.0, 0.0, 50.0}) {
    SCOPED_TRACE(testing::Message() << "xFF=" << x);
    const int ng = 3001;
    ReactionCoordinate rc;
    rc.Vlow = 15000.0;
    rc.xFF = x;
    const double dE = 50000.0 / (ng - 1);
    Curve c(ng + 20);
    for (int j = 1; j <= ng + 20; ++j) {
      const double E = (j - 0.5) * dE;
      c.energy(j) = E;
      c.frequency(j) = 1500.0 - 0.005 * E;
      c.counts(j) = 1.0e-3 * std::pow(1.0 + E / 1000.0, 5.0) * dE;
    }
    const CrpCurve a = crp_of(rc, dE, ng, c);
    const CrpCurve b = crp_straightforward(rc, dE, ng, c);
    for (int i = 1; i <= ng; ++i) {
      ASSERT_TRUE(same_bits(a.crp(i), b.crp(i))) << i;
      ASSERT_TRUE(same_bits(a.increments(i), b.increments(i))) << i;
    }
  }
}

}  // namespace
}  // namespace tq
