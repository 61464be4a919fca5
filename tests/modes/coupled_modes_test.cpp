// The quantities derived from the input of the coupled modes.
#include "modes/coupled_modes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <vector>

namespace tq {
namespace {

// Checks how one given frequency set and the anharmonicity matrix yield the other two sets, the
// zero-point energy, the averages and the Morse energies. A test fills a Modes object with the set
// that Wtype names and the couplings, calls derive_frequency_sets, then reads the results from the
// same object. The level function supplies reference energies that do not depend on the library's
// derivation.
struct Modes {
  std::ostringstream console;
  RunContext ctx;
  CoupledModeSet m;
  explicit Modes(int n) {
    ctx.attach(Channel::console, &console);
    allocate_coupled_modes(ctx, m, n);
  }
  // Writes both triangles, so the matrix stays symmetric whichever index order a reader uses.
  void set_x(int i, int j, double v) { m.xa(i, j) = m.xa(j, i) = v; }
};

// Second-order energy above the zero-point level, written out independently of the library:
// E(q) = sum_i we_i (q_i + 1/2) + sum_{i<=j} x_ij (q_i + 1/2)(q_j + 1/2) - E(0).
double level(const CoupledModeSet& m, const std::vector<int>& q) {
  // The quantum numbers are 0-based while wa and xa are 1-based, hence v[i - 1]. Starting j at i
  // counts each coupling once.
  auto g = [&](const std::vector<int>& v) {
    double e = 0.0;
    for (int i = 1; i <= m.n; ++i) {
      e += m.wa(i) * (v[i - 1] + 0.5);
      for (int j = i; j <= m.n; ++j) e += m.xa(i, j) * (v[i - 1] + 0.5) * (v[j - 1] + 0.5);
    }
    return e;
  };
  return g(q) - g(std::vector<int>(q.size(), 0));
}

TEST(CoupledModes, FundamentalsAreTheOneQuantumLevels) {
  // wa = (1000, 2000), x11 = -10, x12 = -5, x22 = -20: E(1,0) = 977.5, E(0,1) = 1957.5.
  Modes s(2);
  s.m.Wtype = "We";
  s.m.wa(1) = 1000.0;
  s.m.wa(2) = 2000.0;
  s.set_x(1, 1, -10.0);
  s.set_x(1, 2, -5.0);
  s.set_x(2, 2, -20.0);
  derive_frequency_sets(s.m);
  // Here wf_i = wa_i + 2 x_ii + x_12/2, so mode 1 gives 1000 - 20 - 2.5 = 977.5. w0_i has x_ii
  // only once, giving 987.5. These values are exact in binary, which allows EXPECT_EQ.
  EXPECT_EQ(s.m.wf(1), 977.5);
  EXPECT_EQ(s.m.wf(2), 1957.5);
  EXPECT_EQ(s.m.w0(1), 987.5);
  EXPECT_EQ(s.m.w0(2), 1977.5);
  EXPECT_EQ(level(s.m, {1, 0}), 977.5);
  EXPECT_EQ(level(s.m, {0, 1}), 1957.5);
  // zero-point energy 1000/2 + 2000/2 + (-10 - 5 - 20)/4
  EXPECT_EQ(s.m.zpe, 1491.25);
  EXPECT_EQ(s.m.wmin, 1000.0);
  EXPECT_EQ(s.m.wa_ave, 1500.0);
  EXPECT_EQ(s.m.w0_ave, 1482.5);
  EXPECT_EQ(s.m.wf_ave, 1467.5);
  EXPECT_EQ(morse_energy(s.m, 1), 987.5 * 987.5 * 0.25 / 10.0);
  EXPECT_EQ(morse_energy(s.m, 2), 1977.5 * 1977.5 * 0.25 / 20.0);
}

TEST(CoupledModes, EachFrequencySetGivesTheOtherTwo) {
  // Formaldehyde-like data with positive couplings; from wa derive w0 and wf, then start again
  // from each of those and recover the other sets to rounding.
  const int n = 4;
  const double wa[] = {2977.91, 1778.26, 1528.95, 1191.02};
  const double x[4][4] = {{-28.95, 1.15, -23.03, -10.099},
                          {1.15, -9.926, -8.26, -7.199},
                          {-23.03, -8.26, -0.164, -1.769},
                          {-10.099, -7.199, -1.769, -3.157}};
  // Fills only the couplings; the caller must still set the frequencies named by wtype before
  // deriving.
  auto make = [&](const char* wtype) {
    auto s = std::make_unique<Modes>(n);
    s->m.Wtype = wtype;
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) s->m.xa(i, j) = x[i - 1][j - 1];
    return s;
  };
  auto ref = make("We");
  for (int i = 1; i <= n; ++i) ref->m.wa(i) = wa[i - 1];
  derive_frequency_sets(ref->m);
  for (int i = 1; i <= n; ++i) {
    std::vector<int> q(n, 0);
    q[i - 1] = 1;
    EXPECT_NEAR(ref->m.wf(i), level(ref->m, q), 1e-9);
    EXPECT_EQ(ref->m.wa(i), wa[i - 1]);  // the given set stays as read
  }
  auto from_w0 = make("W0");
  auto from_wf = make("Wf");
  for (int i = 1; i <= n; ++i) {
    // Only the set named by Wtype is copied, so agreement in the others must come from the
    // derivation.
    from_w0->m.w0(i) = ref->m.w0(i);
    from_wf->m.wf(i) = ref->m.wf(i);
  }
  derive_frequency_sets(from_w0->m);
  derive_frequency_sets(from_wf->m);
  for (int i = 1; i <= n; ++i) {
    EXPECT_EQ(from_w0->m.w0(i), ref->m.w0(i));
    EXPECT_EQ(from_wf->m.wf(i), ref->m.wf(i));
    for (const Modes* s : {from_w0.get(), from_wf.get()}) {
      EXPECT_NEAR(s->m.wa(i), ref->m.wa(i), 1e-9);
      EXPECT_NEAR(s->m.w0(i), ref->m.w0(i), 1e-9);
      EXPECT_NEAR(s->m.wf(i), ref->m.wf(i), 1e-9);
    }
  }
  EXPECT_NEAR(from_wf->m.zpe, ref->m.zpe, 1e-9);
}

TEST(CoupledModes, UnknownWtypeDerivesNoSet) {
  Modes s(2);
  s.m.Wtype = "wE";
  s.m.wa(1) = 100.0;
  s.m.wa(2) = 200.0;
  // A marker value: the match on Wtype is case-sensitive, so "wE" selects no set and the 7 must
  // survive. The zero-point energy is still formed from wa and xa, 50 + 100 - 1/4.
  s.m.w0(1) = 7.0;
  s.set_x(1, 1, -1.0);
  derive_frequency_sets(s.m);
  EXPECT_EQ(s.m.w0(1), 7.0);
  EXPECT_EQ(s.m.wf(1), 0.0);
  EXPECT_EQ(s.m.zpe, 150.0 - 0.25);
}

TEST(CoupledModes, LimitsOfTheStatistics) {
  Modes big(2);
  big.m.Wtype = "We";
  // Both frequencies exceed 10000, the ceiling of wmin, so the ceiling is reported instead of the
  // smaller one.
  big.m.wa(1) = 12000.0;
  big.m.wa(2) = 15000.0;
  derive_frequency_sets(big.m);
  EXPECT_EQ(big.m.wmin, 10000.0);

  Modes none(0);
  none.m.Wtype = "We";
  derive_frequency_sets(none.m);
  EXPECT_EQ(none.m.zpe, 0.0);
  EXPECT_EQ(none.m.wmin, 10000.0);
  // With no modes the averages are NaN, which compares unequal even to itself, hence isnan.
  EXPECT_TRUE(std::isnan(none.m.wa_ave));
  EXPECT_TRUE(std::isnan(none.m.w0_ave));
  EXPECT_TRUE(std::isnan(none.m.wf_ave));
}

TEST(CoupledModes, MorseEnergyOnlyForNegativeDiagonal) {
  Modes s(3);
  // morse_energy reads w0 directly, so no derivation is needed first. Mode 1 gives 1000^2 / (4 *
  // 10) = 25000; a zero or positive diagonal has no finite Morse depth and returns 0.
  s.m.w0(1) = 1000.0;
  s.m.w0(2) = 1000.0;
  s.m.w0(3) = 1000.0;
  s.m.xa(1, 1) = -10.0;
  s.m.xa(2, 2) = 0.0;
  s.m.xa(3, 3) = 5.0;
  EXPECT_EQ(morse_energy(s.m, 1), 25000.0);
  EXPECT_EQ(morse_energy(s.m, 2), 0.0);
  EXPECT_EQ(morse_energy(s.m, 3), 0.0);
}

}  // namespace
}  // namespace tq
