// Folds of the separable degrees of freedom against enumerations of their states, the classical
// limits, and the convolution step with its records.
#include "separable/convolution.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/format.h"
#include "common/nint.h"
#include "results/results.h"
#include "separable/hindered.h"

namespace tq {
namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

Array1<double> zeros(int N) {
  Array1<double> a;
  a.assign(N, 0.0);
  return a;
}

// Counts of a single populated grain: the fold then shows its own levels.
Array1<double> single_grain(int N) {
  Array1<double> a = zeros(N);
  a(1) = 1.0;
  return a;
}

// Integer-valued counts, so that every sum of them is exact whatever the order.
Array1<double> integer_counts(int N, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> u(0, 1000);
  Array1<double> a = zeros(N);
  for (int k = 1; k <= N; ++k) a(k) = u(gen);
  return a;
}

// Histogram of states: weight w at energy E lands in grain 1 + lround(E/dE) when inside 1..N.
void add_state(std::vector<double>& h, int N, double dE, double E, double w) {
  const long g = 1 + std::lround(E / dE);
  if (g >= 1 && g <= N) h[g] += w;
}

void expect_all_zero(const Array1<double>& AT, int N) {
  for (int k = 1; k <= N; ++k) ASSERT_EQ(AT(k), 0.0) << "AT(" << k << ")";
}

TEST(NearestInt, HalvesAwayFromZero) {
  const struct {
    double x;
    int n;
  } cases[] = {{2.5, 3},
               {-2.5, -3},
               {0.5, 1},
               {-0.5, -1},
               {1.4999999999999998, 1},
               {0.49999999999999994, 0},
               {-0.49999999999999994, 0},
               {7.0, 7},
               {1.0e12, INT_MAX},
               {std::numeric_limits<double>::quiet_NaN(), INT_MAX}};
  for (const auto& c : cases) EXPECT_EQ(nearest_int(c.x), c.n) << c.x;
}

// The shifted Stirling series against the library's log-gamma.
TEST(LnGamma, MatchesLogGamma) {
  for (double x : {0.5, 1.0, 1.5, 2.0, 2.5, 3.7, 12.25}) EXPECT_NEAR(ln_gamma(x), std::lgamma(x), 3e-5) << x;
  EXPECT_EQ(ln_gamma(0.0), 0.0);
  EXPECT_EQ(ln_gamma(-1.5), 0.0);
}

// Every offset, inside the grid, at its edges or beyond them in either direction, adds the
// shifted counts only where both grains are in 1..N.
TEST(ShiftAndAdd, StaysInsideTheGrid) {
  const int N = 12;
  const Array1<double> src = integer_counts(N, 7);
  for (int L : {-INT_MAX, -13, -12, -11, -3, 0, 1, 5, 11, 12, 13, INT_MAX}) {
    Array1<double> AT = zeros(N);
    AT(0) = -99.0;
    shift_and_add(L, 3.0, N, src, AT);
    EXPECT_EQ(AT(0), -99.0);
    for (int k = 1; k <= N; ++k) {
      const long long from = static_cast<long long>(k) - L;
      const double expected = (L > -N && L < N && from >= 1 && from <= N) ? 3.0 * src(static_cast<int>(from)) : 0.0;
      EXPECT_EQ(AT(k), expected) << "L=" << L << " k=" << k;
    }
  }
}

struct Channels {
  std::ostringstream console, states_table, report, thermo_table;
  RunContext ctx;
  Channels() {
    ctx.attach(Channel::console, &console);
    ctx.attach(Channel::states_table, &states_table);
    ctx.attach(Channel::report, &report);
    ctx.attach(Channel::thermo_table, &thermo_table);
  }
};

// A harmonic vibration of 10 grains adds copies shifted by 10, 20, 30, ... grains.
TEST(FoldVibration, HarmonicAddsShiftedCopies) {
  Channels ch;
  const int N = 95;
  const double dE = 10.0;
  const Array1<double> before = integer_counts(N, 3);
  Array1<double> Ttot = before;
  Array1<double> AT = zeros(N);
  EXPECT_EQ(fold_vibration(ch.ctx, dE, N, 100.0, 0.0, Ttot, AT), 50.0);
  for (int k = 1; k <= N; ++k) {
    double expected = 0.0;
    for (int from = k; from >= 1; from -= 10) expected += before(from);
    EXPECT_EQ(Ttot(k), expected) << k;
  }
  expect_all_zero(AT, N);
  EXPECT_EQ(ch.console.str(), " NMAX= 9\n");  // 95*10/100 = 9.5
}

// We = 1000, Xe = -10: the 50 levels v = 0..49 below the dissociation limit, against the level
// energies We (v+1/2) + Xe (v+1/2)^2.
TEST(FoldVibration, MorseLevelsBelowDissociation) {
  Channels ch;
  const int N = 3000;
  const double dE = 10.0, We = 1000.0, Xe = -10.0;
  Array1<double> Ttot = single_grain(N);
  Array1<double> AT = zeros(N);
  EXPECT_EQ(fold_vibration(ch.ctx, dE, N, We, Xe, Ttot, AT), 497.5);
  EXPECT_EQ(ch.console.str(), " NMAX= 49\n");
  auto level = [&](int v) { return We * (v + 0.5) + Xe * (v + 0.5) * (v + 0.5); };
  std::vector<double> h(N + 1, 0.0);
  for (int v = 0; v <= 49; ++v) add_state(h, N, dE, level(v) - level(0), 1.0);
  for (int k = 1; k <= N; ++k) ASSERT_EQ(Ttot(k), h[k]) << k;
  expect_all_zero(AT, N);
}

// A vibration above the whole grid adds only its zero-point energy.
TEST(FoldVibration, NoLevelInsideTheGrid) {
  Channels ch;
  const int N = 40;
  const Array1<double> before = integer_counts(N, 5);
  Array1<double> Ttot = before;
  Array1<double> AT = zeros(N);
  EXPECT_EQ(fold_vibration(ch.ctx, 10.0, N, 500.0, 2.0, Ttot, AT), 250.5);
  EXPECT_EQ(ch.console.str(), " NMAX= 0\n");
  for (int k = 1; k <= N; ++k) EXPECT_EQ(Ttot(k), before(k));
}

// A Morse-type vibration whose dissociation limit lies far above the grid (a tiny negative Xe,
// some 10^14 levels below it) ends with its first level beyond the grid: the levels inside are
// those of the harmonic ladder they approach.
TEST(FoldVibration, MorseLimitFarAboveTheGridEndsAtTheGridsTop) {
  Channels ch;
  const int N = 60;
  const double dE = 10.0, We = 100.0, Xe = -1e-12;
  const Array1<double> before = integer_counts(N, 7);
  Array1<double> Ttot = before;
  Array1<double> AT = zeros(N);
  EXPECT_EQ(fold_vibration(ch.ctx, dE, N, We, Xe, Ttot, AT), 0.5 * We + 0.25 * Xe);
  EXPECT_EQ(ch.console.str(), " NMAX= 2147483647\n");  // the level count, clamped to the int range
  for (int k = 1; k <= N; ++k) {
    double expected = 0.0;
    for (int from = k; from >= 1; from -= 10) expected += before(from);
    EXPECT_EQ(Ttot(k), expected) << k;
  }
  expect_all_zero(AT, N);
}

// Several harmonic vibrations folded into one populated grain reproduce the Beyer-Swinehart
// direct count of vibrational states.
TEST(FoldVibration, HarmonicSetMatchesBeyerSwinehart) {
  Channels ch;
  const int N = 800;
  const double dE = 5.0;
  const double freqs[] = {215.0, 480.0, 480.0, 1105.0, 1620.0, 3050.0};
  Array1<double> Ttot = single_grain(N);
  Array1<double> AT = zeros(N);
  double zpe = 0.0;
  for (double w : freqs) zpe += fold_vibration(ch.ctx, dE, N, w, 0.0, Ttot, AT);
  std::vector<double> count(N, 0.0);  // count[e]: states at e grains
  count[0] = 1.0;
  for (double w : freqs) {
    const int s = static_cast<int>(w / dE);
    for (int e = s; e < N; ++e) count[e] += count[e - s];
  }
  for (int k = 1; k <= N; ++k) ASSERT_EQ(Ttot(k), count[k - 1]) << k;
  EXPECT_EQ(zpe, 0.5 * (215.0 + 480.0 + 480.0 + 1105.0 + 1620.0 + 3050.0));
}

// Quantized rotors of dimension 1, 2 and 3 against their enumerated states: a 1-D rotor has
// m = 0, +-1, +-2, ... at B m^2; a 2-D rotor (J, M), |M| <= J, at B J(J+1); a 3-D rotor
// (J, K, M) at B J(J+1). The counts are then divided by the symmetry number.
TEST(FoldQuantizedRotor, WeightsByDimension) {
  const int N = 400;
  const double dE = 1.0, B = 0.73;
  const double Emax = (N - 1) * dE;
  for (int d : {1, 2, 3}) {
    for (int sigma : {1, 3}) {
      SCOPED_TRACE(testing::Message() << "d=" << d << " sigma=" << sigma);
      Array1<double> Ttot = single_grain(N);
      Array1<double> AT = zeros(N);
      fold_quantized_rotor(dE, N, B, d, sigma, Ttot, AT);
      std::vector<double> h(N + 1, 0.0);
      if (d == 1) {
        for (int m = -40; m <= 40; ++m)
          if (B * m * m <= Emax) add_state(h, N, dE, B * m * m, 1.0);
      } else {
        for (int J = 0; B * J * J <= Emax; ++J)
          for (int M = -J; M <= J; ++M)
            for (int K = (d == 3 ? -J : 0); K <= (d == 3 ? J : 0); ++K) add_state(h, N, dE, B * J * (J + 1), 1.0);
      }
      for (int k = 1; k <= N; ++k) ASSERT_DOUBLE_EQ(Ttot(k), h[k] / sigma) << k;
      expect_all_zero(AT, N);
    }
  }
}

// No excited level in the grid: the counts are still divided by the symmetry number.
TEST(FoldQuantizedRotor, DividesBySymmetryWhenNoLevelFits) {
  const int N = 30;
  const Array1<double> before = integer_counts(N, 11);
  for (int d : {1, 2, 3}) {
    Array1<double> Ttot = before;
    Array1<double> AT = zeros(N);
    fold_quantized_rotor(10.0, N, 400.0, d, 2, Ttot, AT);
    for (int k = 1; k <= N; ++k) EXPECT_EQ(Ttot(k), before(k) / 2.0);
  }
}

TEST(FoldKRotor, LevelsOfKFromMinusJToJ) {
  const int N = 200;
  const double dE = 2.0, B = 1.9;
  Array1<double> Ttot = single_grain(N);
  Array1<double> AT = zeros(N);
  fold_k_rotor(dE, N, B, 4, 2, Ttot, AT);
  std::vector<double> h(N + 1, 0.0);
  for (int K = -4; K <= 4; ++K) add_state(h, N, dE, B * K * K, 1.0);
  for (int k = 1; k <= N; ++k) EXPECT_EQ(Ttot(k), h[k] / 2.0) << k;
  expect_all_zero(AT, N);
}

// J = 0, or no excited K level in the grid: the counts stay exactly as they were, without the
// division by the symmetry number.
TEST(FoldKRotor, NoExcitedLevelLeavesCountsUnchanged) {
  const int N = 50;
  const Array1<double> before = integer_counts(N, 13);
  const struct {
    int J;
    double B;
  } cases[] = {{0, 1.0}, {-2, 1.0}, {5, 1.0e4}};
  for (const auto& c : cases) {
    Array1<double> Ttot = before;
    Array1<double> AT = zeros(N);
    fold_k_rotor(10.0, N, c.B, c.J, 3, Ttot, AT);
    for (int k = 1; k <= N; ++k) EXPECT_TRUE(same_bits(Ttot(k), before(k))) << "J=" << c.J;
  }
}

// The rotor counts are the grain differences of W(E) = c (E/B)^(d/2), c = Gamma(d/2) /
// (sigma Gamma(d/2+1)) = 2/(d sigma); folded into one populated grain they are the result.
TEST(FoldClassicalRotor, SingleGrainGivesTheRotorCounts) {
  Channels ch;
  const int N = 300;
  const double dE = 3.0, B = 0.47;
  for (int d : {1, 2, 3}) {
    for (int sigma : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "d=" << d << " sigma=" << sigma);
      Array1<double> R = zeros(N);
      classical_rotor_counts(dE, N, B, d, sigma, R);
      auto W = [&](double E) { return 2.0 / (d * sigma) * std::pow(E / B, 0.5 * d); };
      EXPECT_EQ(R(1), 1.0);
      for (int i = 2; i <= N; ++i) {
        const double expected = W((i - 1) * dE) - W((i - 2) * dE);
        ASSERT_NEAR(R(i), expected, 5e-5 * std::fabs(expected)) << i;
      }
      Array1<double> Ttot = single_grain(N);
      Array1<double> AT = zeros(N);
      fold_classical_rotor(ch.ctx, dE, N, B, d, sigma, Ttot, AT);
      for (int i = 1; i <= N; ++i) ASSERT_TRUE(same_bits(Ttot(i), R(i))) << i;
      expect_all_zero(AT, N);
    }
  }
}

// A dimension so high that E^d or B^d leaves the range of a double while (E/B)^(d/2) does not:
// the counts are those of the continuum formula, not infinite; a low dimension keeps its bits.
TEST(FoldClassicalRotor, HighDimensionStaysFiniteWhereItsCountsAre) {
  const int N = 50;
  const double dE = 100.0;
  struct Case {
    double B;
    int d;
  } cases[] = {{20.0, 120}, {1e-3, 70}, {0.47, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "B=" << c.B << " d=" << c.d);
    Array1<double> R = zeros(N);
    classical_rotor_counts(dE, N, c.B, c.d, 1, R);
    const double cd = std::exp(std::lgamma(0.5 * c.d) - std::lgamma(0.5 * c.d + 1.0));
    auto W = [&](double E) { return cd * std::pow(E / c.B, 0.5 * c.d); };
    for (int i = 2; i <= N; ++i) {
      const double expected = W((i - 1) * dE) - W((i - 2) * dE);
      ASSERT_TRUE(std::isfinite(R(i))) << i;
      ASSERT_NEAR(R(i), expected, 1e-9 * std::fabs(expected)) << i;
    }
  }
  // Where both powers are finite the counts keep the bits of sqrt(E^d / B^d).
  Array1<double> R = zeros(N);
  classical_rotor_counts(dE, N, 0.47, 3, 2, R);
  const double c3 = std::exp(ln_gamma(1.5)) / (2.0 * std::exp(ln_gamma(2.5)));
  for (int i = 2; i <= N; ++i) {
    const double E1 = (i - 1) * dE, E0 = (i - 2) * dE;
    const double Bd = 0.47 * 0.47 * 0.47;
    const double expected = c3 * std::sqrt(E1 * E1 * E1 / Bd) - c3 * std::sqrt(E0 * E0 * E0 / Bd);
    ASSERT_TRUE(same_bits(R(i), expected)) << i;
  }
}

// At high energy a classical rotor has the sum of states of the quantized rotor with the same
// B and sigma, in one and in two dimensions.
TEST(FoldClassicalRotor, ApproachesTheQuantizedRotor) {
  Channels ch;
  const int N = 20001;
  const double dE = 1.0, B = 5.3;  // E/B up to about 3800
  for (int d : {1, 2}) {
    for (int sigma : {1, 3}) {
      SCOPED_TRACE(testing::Message() << "d=" << d << " sigma=" << sigma);
      Array1<double> classical = single_grain(N), quantized = single_grain(N);
      Array1<double> AT = zeros(N);
      fold_classical_rotor(ch.ctx, dE, N, B, d, sigma, classical, AT);
      fold_quantized_rotor(dE, N, B, d, sigma, quantized, AT);
      double Wc = 0.0, Wq = 0.0;
      for (int i = 1; i <= N; ++i) {
        Wc += classical(i);
        Wq += quantized(i);
        // Relative deviations of order (E/B)^(-1/2): the discrete ladder, and the ground level,
        // which the continuum keeps at weight 1.
        if (i == N / 100 || i == N / 4 || i == N) {
          EXPECT_NEAR(Wc / Wq, 1.0, 2.5 / std::sqrt((i - 1) * dE / B)) << i;
        }
      }
    }
  }
}

// Grain by grain over the populated grains gives the same bits as the direct convolution sum.
TEST(FoldClassicalRotor, SameBitsAsTheDirectConvolution) {
  Channels ch;
  const int N = 1203;  // not a whole number of blocks
  const double dE = 7.0, B = 0.083;
  std::mt19937_64 gen(99);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int d : {1, 2, 3}) {
    Array1<double> Ttot = zeros(N);
    // Empty grains at the bottom, then scattered ones; counts of both signs over many decades.
    for (int k = 45; k <= N; ++k) Ttot(k) = u(gen) < 0.3 ? 0.0 : std::exp(40.0 * u(gen)) * (u(gen) - 0.1);
    Array1<double> R = zeros(N);
    classical_rotor_counts(dE, N, B, d, 2, R);
    std::vector<double> direct(N + 1, 0.0);
    for (int i = 1; i <= N; ++i)
      for (int k = 1; k <= i; ++k) direct[i] += Ttot(k) * R(i - k + 1);
    Array1<double> AT = zeros(N);
    fold_classical_rotor(ch.ctx, dE, N, B, d, 2, Ttot, AT);
    for (int i = 1; i <= N; ++i) ASSERT_TRUE(same_bits(Ttot(i), direct[i])) << "d=" << d << " i=" << i;
  }
}

// A particle in a box has levels q^2 a, q = 1, 2, ...; two dimensions are two one-dimensional
// folds in a row.
TEST(FoldBox, LevelsAndDimensions) {
  const int N = 500;
  const double dE = 2.0, a = 3.1;
  Array1<double> Ttot = single_grain(N);
  Array1<double> AT = zeros(N);
  fold_box(dE, N, a, 1, Ttot, AT);
  std::vector<double> h(N + 1, 0.0);
  for (int q = 1; q <= 30; ++q) add_state(h, N, dE, (q * q - 1) * a, 1.0);
  for (int k = 1; k <= N; ++k) ASSERT_EQ(Ttot(k), h[k]) << k;

  const Array1<double> before = integer_counts(N, 17);
  Array1<double> two = before, twice = before;
  fold_box(dE, N, a, 2, two, AT);
  fold_box(dE, N, a, 1, twice, AT);
  fold_box(dE, N, a, 1, twice, AT);
  for (int k = 1; k <= N; ++k) ASSERT_TRUE(same_bits(two(k), twice(k))) << k;
  expect_all_zero(AT, N);
}

// A symmetric top works on the first ngrains grains only: its states (J, K, M) at
// B2 J(J+1) + (B1 - B2) K^2 up to (ngrains - 1) dE. The level J = 6, K = 3 lies at 49.2, just
// above Emax = 49, and is skipped although it would round into grain 50 = ngrains.
TEST(FoldSymmetricTop, LevelsUpToTheTopOfTheReportedGrid) {
  const int ngrains = 50, N = 80;
  const double dE = 1.0, B2 = 1.0, B1 = 1.8;
  Array1<double> Ttot = single_grain(N);
  for (int k = ngrains + 1; k <= N; ++k) Ttot(k) = k;
  Array1<double> AT = zeros(N);
  fold_symmetric_top(dE, ngrains, B2, B1, 2, Ttot, AT);
  const double Emax = (ngrains - 1) * dE;
  std::vector<double> h(N + 1, 0.0);
  for (int J = 0; J <= 10; ++J)
    for (int K = -J; K <= J; ++K) {
      const double E = B2 * J * (J + 1) + (B1 - B2) * K * K;
      if (E <= Emax) add_state(h, ngrains, dE, E, 2 * J + 1);
    }
  for (int k = 1; k <= ngrains; ++k) ASSERT_EQ(Ttot(k), h[k] / 2.0) << k;
  EXPECT_EQ(Ttot(ngrains), 0.0);
  for (int k = ngrains + 1; k <= N; ++k) ASSERT_EQ(Ttot(k), k) << k;
  expect_all_zero(AT, N);
}

// The separable degrees of freedom of a test run: n coupled modes, then the given records.
SeparableSet separable_set(int n, const std::vector<DofModel>& models) {
  SeparableSet sep;
  sep.first = n + 1;
  for (const DofModel& m : models) sep.dofs.push_back({n + 1 + sep.count(), m});
  return sep;
}

const char* kZpeRecord =
    "\nTOTAL ZPEanh:   1234.568 cm-1 for all coupled & separable D.O.F.; omits the reaction coordinate and "
    "Go from VPT2.\n\n";

// Without separable degrees of freedom the counts pass unchanged, the zero-point energy is the
// coupled-mode value on all three result files, and the state tables over ngrains are the
// running sum and the density.
TEST(ConvolveSeparable, NoSeparableDegreesOfFreedom) {
  Channels ch;
  const int ngrains = 20, N = 26;
  const double dE = 2.5;
  const SeparableSet sep = separable_set(3, {});
  const Array1<double> counts = integer_counts(N, 19);
  const ConvolvedCounts convolved = convolve_separable(ch.ctx, sep, 1234.56789, dE, ngrains, counts);
  EXPECT_EQ(convolved.total_zpe, 1234.56789);
  EXPECT_TRUE(convolved.torsions.empty());
  write_total_zpe(ch.ctx, convolved.total_zpe);
  EXPECT_EQ(ch.states_table.str(), kZpeRecord);
  EXPECT_EQ(ch.report.str(), kZpeRecord);
  EXPECT_EQ(ch.thermo_table.str(), kZpeRecord);
  const StateTables tables = state_tables(ch.ctx, dE, ngrains, convolved.counts);
  ASSERT_EQ(convolved.counts.size(), N);
  ASSERT_EQ(tables.sum.size(), N);
  ASSERT_EQ(tables.density.size(), N);
  double sum = 0.0;
  for (int i = 1; i <= N; ++i) {
    EXPECT_EQ(convolved.counts(i), counts(i));
    if (i <= ngrains) sum += counts(i);
    EXPECT_EQ(tables.sum(i), i <= ngrains ? sum : 0.0) << i;
    EXPECT_EQ(tables.density(i), i <= ngrains ? counts(i) / 2.5 : 0.0) << i;
  }
}

// The dispatch folds in input order with each type's own parameters (B = 16.85763/I for the
// rotors, the top over ngrains only) and adds the zero-point energies of vibrations and torsions.
TEST(ConvolveSeparable, DispatchFoldsInInputOrder) {
  Channels ch, direct;
  const int ngrains = 300, N = 340;
  const double dE = 10.0;
  SymmetricTop top;
  top.B2 = 0.9;
  top.B1 = 4.5;
  top.sigma = 6;
  SymmetricTorsion torsion;
  torsion.B = 1.5;
  torsion.V0 = 300.0;
  torsion.fold = 3;
  torsion.stated_symmetry = 3;
  const SeparableSet sep =
      separable_set(2, {Vibration{700.0, -4.0}, QuantizedRotor{3.0, 2, 2}, KRotor{8.0, 1, 3},
                        ClassicalRotor{11.0, 3, 1}, ParticleInBox{150.0, 2}, top, torsion, Vibration{1500.0, 0.0}});
  const Array1<double> counts = integer_counts(N, 23);
  const ConvolvedCounts convolved = convolve_separable(ch.ctx, sep, 100.0, dE, ngrains, counts);
  write_total_zpe(ch.ctx, convolved.total_zpe);

  Array1<double> Ttot = counts;
  Array1<double> AT = zeros(N);
  TorsionWorkspace ws;
  double zpe = 100.0;
  zpe += fold_vibration(direct.ctx, dE, N, 700.0, -4.0, Ttot, AT);
  fold_quantized_rotor(dE, N, 16.85763 / 3.0, 2, 2, Ttot, AT);
  fold_k_rotor(dE, N, 16.85763 / 8.0, 3, 1, Ttot, AT);
  fold_classical_rotor(direct.ctx, dE, N, 16.85763 / 11.0, 1, 3, Ttot, AT);
  fold_box(dE, N, 150.0, 2, Ttot, AT);
  fold_symmetric_top(dE, ngrains, 0.9, 4.5, 6, Ttot, AT);
  double B0 = 0.0;
  const TorsionFunctions fn = torsion_functions(torsion, B0);
  const TorsionFold hr = fold_hindered_rotor(direct.ctx, fn, B0, 3, dE, N, Ttot, AT, ws);
  zpe += hr.zpe;
  zpe += fold_vibration(direct.ctx, dE, N, 1500.0, 0.0, Ttot, AT);

  EXPECT_TRUE(same_bits(convolved.total_zpe, zpe));
  ASSERT_EQ(convolved.torsions.size(), 1u);
  EXPECT_EQ(convolved.torsions[0].zpe, hr.zpe);
  EXPECT_EQ(convolved.torsions[0].count, hr.count);
  EXPECT_EQ(convolved.torsions[0].levels, hr.levels);
  EXPECT_GT(hr.count, 0);
  ASSERT_EQ(convolved.counts.size(), N);
  for (int i = 1; i <= N; ++i) ASSERT_TRUE(same_bits(convolved.counts(i), Ttot(i))) << i;
  expect_all_zero(AT, N);
  EXPECT_EQ(ch.console.str(), direct.console.str());  // NMAX= records and the torsion line
  EXPECT_EQ(ch.report.str(), "\n" + format_records("('TOTAL ZPEanh: ', F10.3)", {convolved.total_zpe}).substr(0, 24) +
                                 " cm-1 for all coupled & separable D.O.F.; omits the reaction coordinate and Go from "
                                 "VPT2.\n\n");
}

// Counts beyond the range of a double stop the convolution with the degree of freedom after which
// they overflow and the first grain of the grid that does, on the console and the report; counts
// above the grid's grains (never read) may overflow. 40 three-dimensional rotors of B = 1e-6 in
// grains of 100 cm-1 overflow from grain 28 on, after the 26th of them.
TEST(ConvolveSeparable, CountsBeyondTheRangeOfADoubleStop) {
  const double dE = 100.0;
  std::vector<DofModel> rotors(40, ClassicalRotor{16.85763 / 1e-6, 1, 3});
  const SeparableSet sep = separable_set(3, rotors);
  struct Case {
    int ngrains, N;
    bool stops;
  } cases[] = {{30, 30, true}, {20, 30, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ngrains);
    Channels ch;
    bool stopped = false;
    try {
      (void)convolve_separable(ch.ctx, sep, 0.0, dE, c.ngrains, single_grain(c.N));
    } catch (const RunStop&) {
      stopped = true;
    }
    EXPECT_EQ(stopped, c.stops);
    if (!c.stops) continue;
    const std::string console = ch.console.str();
    EXPECT_EQ(console.rfind(" FATAL: after d.o.f. # ", 0), 0u) << console;
    EXPECT_NE(console.find("29 (a classical rotor) is folded in, the count of grain 28 (E = 2700 cm-1)"),
              std::string::npos)
        << console;
    EXPECT_NE(console.find(" is inf: the number of states exceeds the range of a double (about 1.8e308); a lower "
                           "maximum energy (Emax2) keeps the grid below it\n"),
              std::string::npos)
        << console;
    EXPECT_EQ(ch.report.str(), console);
  }
}

}  // namespace
}  // namespace tq
