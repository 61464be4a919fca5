// Coupled-mode energies and unbound tests: known values, the round-off guards, the turning point
// of a Morse-like mode, and the sparse evaluation plan against the loops over the fully
// symmetric dense constant arrays, bit for bit.
#include "modes/energy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "modes/reaction.h"

namespace tq {
namespace {

CoupledModeSet make_modes(const std::vector<double>& wa, const std::vector<std::array<double, 3>>& x = {}) {
  CoupledModeSet m;
  m.n = static_cast<int>(wa.size());
  m.wa.assign(m.n, 0.0);
  m.xa.assign(m.n, m.n, 0.0);
  for (int i = 1; i <= m.n; ++i) m.wa(i) = wa[static_cast<std::size_t>(i - 1)];
  for (const auto& e : x) {
    const int i = static_cast<int>(e[0]), j = static_cast<int>(e[1]);
    m.xa(i, j) = m.xa(j, i) = e[2];
  }
  return m;
}

Array1<int> state(const std::vector<int>& q) {
  Array1<int> a;
  a.assign(static_cast<int>(q.size()), 0);
  for (std::size_t i = 0; i < q.size(); ++i) a(static_cast<int>(i) + 1) = q[i];
  return a;
}

void add_cubic(CoupledModeSet& m, int i, int j, int k, double c) {
  m.cubic.push_back({i, j, k, c});
  m.ncubic += 1;
}
void add_quartic(CoupledModeSet& m, int i, int j, int k, int l, double c) {
  m.quartic.push_back({i, j, k, l, c});
  m.nquartic += 1;
}

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// The evaluation plan of a mode set with the working storage of one evaluator.
struct Evaluator {
  EnergyModel em;
  EnergyScratch s;
  explicit Evaluator(const CoupledModeSet& m) : em(build_energy_model(m)), s(make_energy_scratch(em)) {}
};

TEST(StateEnergy, TwoModeExampleAndZeroPoint) {
  // wa = (1000, 2000), x11 = -10, x12 = -5, x22 = -20: one quantum gives the fundamental.
  CoupledModeSet m = make_modes({1000.0, 2000.0}, {{1, 1, -10.0}, {1, 2, -5.0}, {2, 2, -20.0}});
  Evaluator second(m);
  add_cubic(m, 1, 1, 2, 0.0);  // a zero record still selects the expression with cubic terms
  Evaluator fourth(m);
  EXPECT_FALSE(second.em.quartic);
  EXPECT_TRUE(fourth.em.quartic);
  struct Case {
    std::vector<int> q;
    double E;
  };
  // E(q) = sum w v + sum_{i<=j} x v v - Z, all values exact in binary.
  const Case cases[] = {{{0, 0}, 0.0}, {{1, 0}, 977.5}, {{0, 1}, 1957.5}, {{2, 1}, 3882.5}};
  for (const Case& c : cases) {
    const Array1<int> q = state(c.q);
    EXPECT_EQ(state_energy(second.em, second.s, q), c.E);
    EXPECT_EQ(state_energy_quartic(fourth.em, fourth.s, q), c.E);
    EXPECT_EQ(walk_energy(second.em, second.s, q), c.E);
    EXPECT_EQ(walk_energy(fourth.em, fourth.s, q), c.E);
  }
  // The zero vector is exactly 0 with every kind of constant present.
  add_quartic(m, 2, 2, 1, 1, 0.37);
  add_cubic(m, 2, 2, 2, -1.3);
  Evaluator full(m);
  EXPECT_EQ(bits(state_energy_quartic(full.em, full.s, state({0, 0}))), bits(0.0));
}

TEST(StateEnergy, RoundOffGuards) {
  // One mode whose "energy" for q = 1 is wa (E = 1.5 wa - 0.5 wa): a negative wa puts the result
  // just below zero. Second order: [-1e-5, 0) -> 0; with cubic terms: [-1e-4, 0) -> 0.
  struct Case {
    double wa;
    bool quartic;
    bool zeroed;
  };
  const Case cases[] = {{-3e-6, false, true}, {-2e-5, false, false}, {-5e-5, true, true},
                        {-2e-4, true, false}, {-5e-5, false, false}, {-3e-6, true, true}};
  for (const Case& c : cases) {
    CoupledModeSet m = make_modes({c.wa});
    if (c.quartic) add_cubic(m, 1, 1, 1, 0.0);
    Evaluator ev(m);
    const double raw = 1.5 * c.wa - 0.5 * c.wa;
    const double E = walk_energy(ev.em, ev.s, state({1}));
    if (c.zeroed)
      EXPECT_EQ(E, 0.0) << c.wa;
    else
      EXPECT_EQ(E, raw) << c.wa;
  }
}

TEST(UnboundState, MorseLikeTurningPoint) {
  // wa = 1000, x11 = -10: g = 1000 - 20 (q + 1/2); q = 49 gives 10, q = 50 gives -10.
  CoupledModeSet m = make_modes({1000.0}, {{1, 1, -10.0}});
  Evaluator second(m);
  add_quartic(m, 1, 1, 1, 1, 0.0);
  Evaluator fourth(m);
  EXPECT_EQ(unbound_state(second.em, second.s, state({49})), 0);
  EXPECT_EQ(unbound_state(second.em, second.s, state({50})), 1);
  EXPECT_EQ(unbound_state_quartic(fourth.em, fourth.s, state({49})), 0);
  EXPECT_EQ(unbound_state_quartic(fourth.em, fourth.s, state({50})), 1);
  Array1<double> d;
  mode_derivatives(second.em, second.s, state({49}), d);
  EXPECT_EQ(d(1), 10.0);
  mode_derivatives_quartic(fourth.em, fourth.s, state({50}), d);
  EXPECT_EQ(d(1), -10.0);
  // The first failing mode decides; a later bound mode does not hide it.
  CoupledModeSet two = make_modes({1000.0, 500.0}, {{1, 1, -10.0}});
  Evaluator ev2(two);
  EXPECT_EQ(unbound_state(ev2.em, ev2.s, state({50, 0})), 1);
  EXPECT_EQ(unbound_state(ev2.em, ev2.s, state({49, 300})), 0);
}

TEST(StateEnergy, CubicRecordCountsOnce) {
  // A record (1,2,3,c) in any index order adds c v1 v2 v3 once, less its zero-point part c/8.
  CoupledModeSet m = make_modes({1000.0, 1500.0, 2000.0});
  Evaluator plain(m);
  add_cubic(m, 2, 3, 1, 8.0);
  Evaluator cubic(m);
  const Array1<int> q = state({1, 2, 3});  // v = 1.5, 2.5, 3.5
  EXPECT_EQ(state_energy_quartic(cubic.em, cubic.s, q) - state_energy(plain.em, plain.s, q),
            8.0 * (1.5 * 2.5 * 3.5) - 1.0);
  // The derivative with respect to v1 gains c v2 v3.
  Array1<double> d0, d1;
  mode_derivatives(plain.em, plain.s, q, d0);
  mode_derivatives_quartic(cubic.em, cubic.s, q, d1);
  EXPECT_EQ(d1(1) - d0(1), 8.0 * 2.5 * 3.5);
}

TEST(EffectiveFrequency, SubtractsCouplingsPerQuantum) {
  ReactionCoordinate rc;
  rc.XI.assign(2, 0.0);
  rc.XI(1) = 12.0;
  rc.XI(2) = -4.0;
  rc.wF = 1200.0;
  EXPECT_EQ(effective_frequency(rc, state({0, 0})), 1200.0 - (6.0 - 2.0));
  EXPECT_EQ(effective_frequency(rc, state({3, 1})), 1200.0 - (42.0 - 6.0));
}

// ----- dense reference: the loops over the fully symmetric arrays, term by term ------------

struct Dense {
  int n = 0;
  std::vector<double> wa, xa, ya, za;  // 1-based, stride n+1
  std::size_t s = 0;
  double& X(int i, int j) { return xa[i + s * j]; }
  double& Y(int i, int j, int k) { return ya[i + s * (j + s * k)]; }
  double& W(int i, int j, int k, int l) { return za[i + s * (j + s * (k + s * l))]; }
};

Dense dense_of(const CoupledModeSet& m) {
  Dense d;
  d.n = m.n;
  d.s = static_cast<std::size_t>(m.n) + 1;
  d.wa.assign(d.s, 0.0);
  d.xa.assign(d.s * d.s, 0.0);
  d.ya.assign(d.s * d.s * d.s, 0.0);
  d.za.assign(d.s * d.s * d.s * d.s, 0.0);
  for (int i = 1; i <= m.n; ++i) {
    d.wa[static_cast<std::size_t>(i)] = m.wa(i);
    for (int j = 1; j <= m.n; ++j) d.X(i, j) = m.xa(i, j);
  }
  // Every record into all permutations of its indices; a later record overwrites.
  for (const CubicTerm& t : m.cubic) {
    std::array<int, 3> p{t.i, t.j, t.k};
    std::sort(p.begin(), p.end());
    do d.Y(p[0], p[1], p[2]) = t.value;
    while (std::next_permutation(p.begin(), p.end()));
  }
  for (const QuarticTerm& t : m.quartic) {
    std::array<int, 4> p{t.i, t.j, t.k, t.l};
    std::sort(p.begin(), p.end());
    do d.W(p[0], p[1], p[2], p[3]) = t.value;
    while (std::next_permutation(p.begin(), p.end()));
  }
  return d;
}

double dense_energy2(Dense& d, const Array1<int>& q) {
  double E = 0.0, Z = 0.0;
  for (int i = 1; i <= d.n; ++i) {
    const double vi = q(i) + 0.5;
    E += vi * d.wa[static_cast<std::size_t>(i)];
    Z += 0.5 * d.wa[static_cast<std::size_t>(i)];
    for (int j = i; j <= d.n; ++j) {
      const double vj = q(j) + 0.5;
      E += vj * vi * d.X(j, i);
      Z += 0.25 * d.X(j, i);
    }
  }
  double r = E - Z;
  if (r >= -1e-5 && r < 0.0) r = 0.0;
  return r;
}

double dense_energy4(Dense& d, const Array1<int>& q) {
  double E = 0.0, Z = 0.0;
  auto v = [&](int i) { return q(i) + 0.5; };
  for (int i = 1; i <= d.n; ++i) {
    E += v(i) * d.wa[static_cast<std::size_t>(i)];
    Z += 0.5 * d.wa[static_cast<std::size_t>(i)];
    for (int j = 1; j <= i; ++j) {
      E += (v(j) * v(i)) * d.X(i, j);
      Z += 0.25 * d.X(i, j);
      for (int k = 1; k <= j; ++k) {
        E += (v(k) * v(j) * v(i)) * d.Y(i, j, k);
        Z += 0.125 * d.Y(i, j, k);
        for (int l = 1; l <= k; ++l) {
          E += (v(l) * v(k) * v(j) * v(i)) * d.W(i, j, k, l);
          Z += 0.0625 * d.W(i, j, k, l);
        }
      }
    }
  }
  double r = E - Z;
  if (r >= -1e-4 && r < 0.0) r = 0.0;
  return r;
}

double dense_derivative2(Dense& d, const Array1<int>& q, int i) {
  double g = d.wa[static_cast<std::size_t>(i)] + (q(i) + 0.5) * d.X(i, i);
  for (int j = 1; j <= d.n; ++j) g += (q(j) + 0.5) * d.X(j, i);
  return g;
}

double dense_derivative4(Dense& d, const Array1<int>& q, int i) {
  auto v = [&](int a) { return q(a) + 0.5; };
  const int n = d.n;
  const double V = v(i);
  const double J = d.W(i, i, i, i);
  double L = d.Y(i, i, i);
  for (int j = 1; j <= n; ++j)
    if (j != i) L += v(j) * d.W(i, i, i, j);
  double M = d.X(i, i);
  for (int k = 1; k <= n; ++k)
    if (k != i) M += v(k) * d.Y(i, i, k);
  for (int l = 1; l <= n; ++l)
    for (int m = 1; m <= l; ++m)
      if (l != i && m != i) M += v(l) * d.W(i, i, l, m) * v(m);
  double P = d.wa[static_cast<std::size_t>(i)];
  for (int m = 1; m <= n; ++m)
    if (m != i) P += v(m) * d.X(i, m);
  for (int R = 1; R <= n; ++R)
    for (int S = 1; S <= R; ++S)
      if (R != i && S != i) P += v(R) * d.Y(i, R, S) * v(S);
  for (int U = 1; U <= n; ++U)
    for (int W = 1; W <= U; ++W)
      for (int Y = 1; Y <= W; ++Y)
        if (U != i && W != i && Y != i) P += v(U) * v(W) * v(Y) * d.W(i, U, W, Y);
  return (2 * M + 3 * L * V) * V + (4 * J * (V * V * V) + P);
}

int dense_unbound(Dense& d, const Array1<int>& q, bool quartic) {
  for (int i = 1; i <= d.n; ++i)
    if ((quartic ? dense_derivative4(d, q, i) : dense_derivative2(d, q, i)) <= 0.0) return 1;
  return 0;
}

TEST(EnergyModel, SparsePlanGivesTheDenseLoopsBits) {
  std::mt19937_64 gen(20240611);
  std::uniform_real_distribution<double> U(0.0, 1.0);
  int unbound_seen = 0, bound_seen = 0, checked = 0;
  for (int n : {1, 2, 5, 7, 11}) {
    for (int rep = 0; rep < 6; ++rep) {
      CoupledModeSet m = make_modes(std::vector<double>(static_cast<std::size_t>(n), 0.0));
      for (int i = 1; i <= n; ++i) {
        m.wa(i) = 300.0 + 3000.0 * U(gen);
        for (int j = 1; j <= i; ++j) {
          // Some couplings exactly zero, diagonal anharmonicities mostly negative.
          const double x = U(gen) < 0.25 ? 0.0 : (i == j ? -40.0 * U(gen) + 2.0 : 16.0 * U(gen) - 8.0);
          m.xa(i, j) = m.xa(j, i) = x;
        }
      }
      auto idx = [&] { return 1 + static_cast<int>(U(gen) * n); };
      const int ncub = rep == 0 ? 0 : static_cast<int>(U(gen) * 3 * n);
      const int nquar = rep == 0 ? 0 : static_cast<int>(U(gen) * 6 * n);
      for (int c = 0; c < ncub; ++c) add_cubic(m, idx(), idx(), idx(), U(gen) < 0.1 ? 0.0 : 60.0 * U(gen) - 30.0);
      for (int c = 0; c < nquar; ++c)
        add_quartic(m, idx(), idx(), idx(), idx(), U(gen) < 0.1 ? 0.0 : 6.0 * U(gen) - 3.0);
      Dense d = dense_of(m);
      Evaluator ev(m);
      Array1<double> g2, g4;
      for (int s = 0; s < 200; ++s) {
        Array1<int> q;
        q.assign(n, 0);
        const int top = s % 3 == 0 ? 60 : 12;
        for (int i = 1; i <= n; ++i) q(i) = static_cast<int>(U(gen) * top);
        ASSERT_EQ(bits(state_energy(ev.em, ev.s, q)), bits(dense_energy2(d, q)));
        ASSERT_EQ(bits(state_energy_quartic(ev.em, ev.s, q)), bits(dense_energy4(d, q)));
        mode_derivatives(ev.em, ev.s, q, g2);
        mode_derivatives_quartic(ev.em, ev.s, q, g4);
        for (int i = 1; i <= n; ++i) {
          ASSERT_EQ(bits(g2(i)), bits(dense_derivative2(d, q, i))) << "n " << n << " mode " << i;
          ASSERT_EQ(bits(g4(i)), bits(dense_derivative4(d, q, i))) << "n " << n << " mode " << i;
        }
        const int u2 = unbound_state(ev.em, ev.s, q), u4 = unbound_state_quartic(ev.em, ev.s, q);
        ASSERT_EQ(u2, dense_unbound(d, q, false));
        ASSERT_EQ(u4, dense_unbound(d, q, true));
        (u4 ? unbound_seen : bound_seen) += 1;
        ++checked;
      }
    }
  }
  // Both outcomes of the test occurred, so the comparison covered the early return.
  EXPECT_GT(unbound_seen, checked / 20);
  EXPECT_GT(bound_seen, checked / 20);
}

TEST(EnergyModel, HoldsOnlyTheGivenConstants) {
  // 60 modes, 100 quartic constants: the plan grows with the constants, not with n^4.
  CoupledModeSet m = make_modes(std::vector<double>(60, 1000.0));
  for (int c = 0; c < 100; ++c) add_quartic(m, 1 + c % 60, 1 + (7 * c) % 60, 1 + (13 * c) % 60, 1 + (29 * c) % 60, 0.5);
  EnergyModel em = build_energy_model(m);
  EXPECT_LE(em.e4.size(), 60u + 100u);  // wa terms plus the constants (xa all zero here)
  EXPECT_LE(em.L_za.size() + em.M_za.size() + em.P_za.size(), 4u * 100u);
}

}  // namespace
}  // namespace tq
