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
#include "separable/hindered.h"

// <signal.h>, pulled in by the test framework, defines NSIG, the name of a separable-dof array.
#undef NSIG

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
  std::ostringstream console, u8, u9, u10;
  RunContext ctx;
  Channels() {
    ctx.console = &console;
    ctx.u8 = &u8;
    ctx.u9 = &u9;
    ctx.u10 = &u10;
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
        if (i == N / 100 || i == N / 4 || i == N) EXPECT_NEAR(Wc / Wq, 1.0, 2.5 / std::sqrt((i - 1) * dE / B)) << i;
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

// The separable degrees of freedom of a test run: n coupled modes, then the given codes.
SeparableDofs separable_set(int n, const std::vector<std::string>& codes) {
  SeparableDofs sep;
  sep.n = n;
  sep.nsep = static_cast<int>(codes.size());
  const int m = n + sep.nsep;
  for (auto* a : {&sep.HRfreq, &sep.HRVo, &sep.HRI, &sep.HRB, &sep.HRzpe, &sep.Phav, &sep.Phab, &sep.RI, &sep.RJ})
    a->assign(m, 0.0);
  for (auto* a :
       {&sep.NG, &sep.IMAX, &sep.NVV, &sep.NBB, &sep.NGV, &sep.NGB, &sep.NSIG, &sep.MODE, &sep.NRSN, &sep.IDIM})
    a->assign(m, 0);
  for (auto* a : {&sep.DTYPE, &sep.Vtype, &sep.Btype}) a->assign(m, std::string());
  sep.Vcoef.assign(m, 100, 0.0);
  sep.Bcoef.assign(m, 100, 0.0);
  for (int V = n + 1; V <= m; ++V) sep.DTYPE(V) = codes[V - n - 1];
  return sep;
}

WalkArrays joined_arrays(int T, const Array1<double>& counts) {
  WalkArrays arr;
  arr.T = T;
  for (auto* a : {&arr.Ttot, &arr.AT, &arr.SS, &arr.DS, &arr.TTFtot, &arr.EVtot}) a->assign(T, 0.0);
  for (int k = 1; k <= counts.size() && k <= T; ++k) arr.Ttot(k) = counts(k);
  return arr;
}

const char* kZpeRecord =
    "\nTOTAL ZPEanh:   1234.568 cm-1 for all coupled & separable D.O.F.; omits the reaction coordinate and "
    "Go from VPT2.\n\n";

// Without separable degrees of freedom the counts pass unchanged, the zero-point energy is the
// coupled-mode value on all three files, SS is the running sum and DS the density over ngrains.
TEST(ConvolveSeparable, NoSeparableDegreesOfFreedom) {
  Channels ch;
  const int ngrains = 20, N = 26, T = 30;
  GrainGrid grid;
  grid.dE = 2.5;
  grid.ngrains = ngrains;
  CoupledModeSet modes;
  modes.zpe = 1234.56789;
  SeparableDofs sep = separable_set(3, {});
  const Array1<double> counts = integer_counts(T, 19);
  WalkArrays arr = joined_arrays(T, counts);
  arr.SS.fill(-1.0);
  arr.DS.fill(-1.0);
  EXPECT_EQ(convolve_separable(ch.ctx, modes, sep, grid, N, arr), 1234.56789);
  EXPECT_EQ(ch.u8.str(), kZpeRecord);
  EXPECT_EQ(ch.u9.str(), kZpeRecord);
  EXPECT_EQ(ch.u10.str(), kZpeRecord);
  double sum = 0.0;
  for (int i = 1; i <= T; ++i) {
    EXPECT_EQ(arr.Ttot(i), counts(i));
    if (i <= ngrains) sum += counts(i);
    EXPECT_EQ(arr.SS(i), i <= ngrains ? sum : 0.0) << i;
    EXPECT_EQ(arr.DS(i), i <= ngrains ? counts(i) / 2.5 : 0.0) << i;
  }
}

// The dispatch folds in input order with each type's own parameters (B = 16.85763/I for the
// rotors, the top over ngrains only) and adds the zero-point energies of vibrations and torsions.
TEST(ConvolveSeparable, DispatchFoldsInInputOrder) {
  Channels ch, direct;
  const int ngrains = 300, N = 340;
  const double dE = 10.0;
  GrainGrid grid;
  grid.dE = dE;
  grid.ngrains = ngrains;
  CoupledModeSet modes;
  modes.zpe = 100.0;
  SeparableDofs sep = separable_set(2, {"VIB", "QRO", "KRO", "ROT", "BOX", "TOP", "HRA", "VIB"});
  sep.RI(3) = 700.0;
  sep.RJ(3) = -4.0;
  sep.RI(4) = 3.0;
  sep.IDIM(4) = 2;
  sep.NRSN(4) = 2;
  sep.RI(5) = 8.0;
  sep.IDIM(5) = 3;
  sep.NRSN(5) = 1;
  sep.RI(6) = 11.0;
  sep.IDIM(6) = 1;
  sep.NRSN(6) = 3;
  sep.RI(7) = 150.0;
  sep.IDIM(7) = 2;
  sep.NG(8) = 6;
  sep.B2 = 0.9;
  sep.B1 = 4.5;
  sep.HRB(9) = 1.5;
  sep.HRVo(9) = 300.0;
  sep.NG(9) = 3;
  sep.NSIG(9) = 3;
  sep.RI(10) = 1500.0;
  sep.RJ(10) = 0.0;
  const Array1<double> counts = integer_counts(N, 23);
  WalkArrays arr = joined_arrays(N, counts);
  const double total = convolve_separable(ch.ctx, modes, sep, grid, N, arr);

  Array1<double> Ttot = counts;
  Array1<double> AT = zeros(N);
  SeparableDofs sep2 = sep;
  TorsionWorkspace ws;
  double zpe = 100.0;
  zpe += fold_vibration(direct.ctx, dE, N, 700.0, -4.0, Ttot, AT);
  fold_quantized_rotor(dE, N, 16.85763 / 3.0, 2, 2, Ttot, AT);
  fold_k_rotor(dE, N, 16.85763 / 8.0, 3, 1, Ttot, AT);
  fold_classical_rotor(direct.ctx, dE, N, 16.85763 / 11.0, 1, 3, Ttot, AT);
  fold_box(dE, N, 150.0, 2, Ttot, AT);
  fold_symmetric_top(dE, ngrains, 0.9, 4.5, 6, Ttot, AT);
  fold_hindered_rotor(direct.ctx, sep2, 9, dE, N, Ttot, AT, ws);
  zpe += sep2.HRzpe(9);
  zpe += fold_vibration(direct.ctx, dE, N, 1500.0, 0.0, Ttot, AT);

  EXPECT_TRUE(same_bits(total, zpe));
  EXPECT_EQ(sep.HRzpe(9), sep2.HRzpe(9));
  EXPECT_EQ(sep.IMAX(9), sep2.IMAX(9));
  EXPECT_GT(sep.IMAX(9), 0);
  for (int i = 1; i <= N; ++i) ASSERT_TRUE(same_bits(arr.Ttot(i), Ttot(i))) << i;
  expect_all_zero(arr.AT, N);
  EXPECT_EQ(ch.console.str(), direct.console.str());  // NMAX= records and the torsion line
  EXPECT_EQ(ch.u9.str(), "\n" + format_records("('TOTAL ZPEanh: ', F10.3)", {total}).substr(0, 24) +
                             " cm-1 for all coupled & separable D.O.F.; omits the reaction coordinate and Go from "
                             "VPT2.\n\n");
}

// An inconsistent type code reaching the dispatch writes its block to the console and the
// report and stops.
TEST(ConvolveSeparable, UnknownCodeStops) {
  Channels ch;
  GrainGrid grid;
  grid.dE = 10.0;
  grid.ngrains = 10;
  CoupledModeSet modes;
  SeparableDofs sep = separable_set(4, {"VIB", "XYZ"});
  sep.RI(5) = 50.0;
  WalkArrays arr = joined_arrays(12, single_grain(12));
  EXPECT_THROW(convolve_separable(ch.ctx, modes, sep, grid, 12, arr), RunStop);
  const std::string block =
      " ************************************\n"
      " FATAL: MISTAKES at convolution step\n"
      " Degree of freedom # 6\n"
      " ************************************\n";
  EXPECT_EQ(ch.console.str(), " NMAX= 2\n" + block);
  EXPECT_EQ(ch.u9.str(), block);
}

}  // namespace
}  // namespace tq
