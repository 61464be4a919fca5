// The energy and the derivatives of the bound test updated from the moved modes, against the
// evaluators from scratch on random states and random moves: exactly for constants whose
// products and sums are exact in double precision, within a few units of rounding otherwise,
// one move at a time and over long chains of moves.
#include "modes/incremental_energy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace tq {
namespace {

struct Model {
  std::string name;
  CoupledModeSet modes;
  bool exact = false;  // every product and sum exact in double precision
};

// n modes of 300..3300 with anharmonicities of a few cm-1 and, when asked, cubic and quartic
// constants on random index sets (repeated indices among them); `dyadic` rounds every constant
// to a multiple of 1/4 (cubic: 1/8, quartic: 1/16), which keeps the arithmetic exact.
Model make_model(const std::string& name, int n, int ncubic, int nquartic, bool dyadic, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> U(0.0, 1.0);
  auto value = [&](double lo, double hi, double unit) {
    const double x = lo + (hi - lo) * U(gen);
    return dyadic ? std::round(x / unit) * unit : x;
  };
  Model md{name, {}, dyadic};
  CoupledModeSet& m = md.modes;
  m.n = n;
  m.wa.assign(n, 0.0);
  m.xa.assign(n, n, 0.0);
  for (int i = 1; i <= n; ++i) {
    m.wa(i) = value(300.0, 3300.0, 0.25);
    for (int j = 1; j <= i; ++j) m.xa(i, j) = m.xa(j, i) = i == j ? value(-12.0, -2.0, 0.25) : value(-2.0, 2.0, 0.25);
  }
  auto idx = [&] { return 1 + static_cast<int>(U(gen) * n); };
  for (int c = 0; c < ncubic; ++c) m.cubic.push_back({idx(), idx(), idx(), value(-3.0, 3.0, 0.125)});
  for (int c = 0; c < nquartic; ++c) m.quartic.push_back({idx(), idx(), idx(), idx(), value(-0.2, 0.2, 0.0625)});
  // Every shape of index set: (i,i,i), (i,i,i,i), (i,i,j,j), (i,i,i,j).
  if (ncubic > 0) m.cubic.push_back({2, 2, 2, dyadic ? 1.5 : 1.37});
  if (nquartic > 0) {
    m.quartic.push_back({3, 3, 3, 3, dyadic ? -0.0625 : -0.071});
    m.quartic.push_back({1, 4, 1, 4, dyadic ? 0.125 : 0.093});
    m.quartic.push_back({5, 5, 2, 5, dyadic ? -0.1875 : -0.17});
  }
  m.ncubic = static_cast<int>(m.cubic.size());
  m.nquartic = static_cast<int>(m.quartic.size());
  return md;
}

std::vector<Model> models() {
  return {
      make_model("second order", 9, 0, 0, false, 1),        make_model("second order, dyadic", 9, 0, 0, true, 2),
      make_model("cubic and quartic", 9, 14, 20, false, 3), make_model("cubic and quartic, dyadic", 9, 14, 20, true, 4),
      make_model("cubic only", 6, 10, 0, false, 5),         make_model("second order, 17 modes", 17, 0, 0, false, 6)};
}

// The values from scratch of state q.
struct Scratch {
  double E = 0.0, E2 = 0.0;
  Array1<double> d, d2;
};
Scratch from_scratch(const EnergyModel& em, EnergyScratch& s, const Array1<int>& q) {
  Scratch r;
  r.E = walk_energy_unguarded(em, s, q);
  r.E2 = second_order_energy_unguarded(em, s, q);
  if (em.quartic)
    mode_derivatives_quartic(em, s, q, r.d);
  else
    mode_derivatives(em, s, q, r.d);
  mode_derivatives(em, s, q, r.d2);
  return r;
}

// Random moves of distinct modes, ascending, none below zero.
std::vector<ModeMove> random_moves(std::mt19937_64& gen, const Array1<int>& q, int top) {
  const int n = q.size();
  std::uniform_int_distribution<int> count(1, std::min(4, n)), coin(0, 1), mode(1, n);
  std::vector<int> modes;
  const int k = count(gen);
  while (static_cast<int>(modes.size()) < k) {
    const int m = mode(gen);
    if (std::find(modes.begin(), modes.end(), m) == modes.end()) modes.push_back(m);
  }
  std::sort(modes.begin(), modes.end());
  std::vector<ModeMove> moves;
  for (int m : modes) {
    int s = coin(gen) != 0 ? 1 : -1;
    if (q(m) + s < 0 || q(m) + s > top) s = -s;
    moves.push_back({m, s});
  }
  return moves;
}

// Tolerances: the scale of the values summed (1 + |E| + the largest derivative), times a
// relative error of 1e-13 for one move (a few units in the last place of each term) and 1e-11
// for a chain of 20000 moves.
double scale_of(const Scratch& s) {
  double d = 0.0;
  for (int i = 1; i <= s.d.size(); ++i) d = std::max(d, std::fabs(s.d(i)));
  return 1.0 + std::fabs(s.E) + d;
}

TEST(IncrementalEnergy, OneProposalGivesTheValuesFromScratch) {
  for (const Model& md : models()) {
    SCOPED_TRACE(md.name);
    const EnergyModel em = build_energy_model(md.modes);
    EnergyScratch s = make_energy_scratch(em);
    std::mt19937_64 gen(7);
    std::uniform_int_distribution<int> level(0, 6);
    Array1<int> q, moved;
    q.assign(em.n, 0);
    IncrementalEnergy iv;
    MovedDerivatives derivs, none;
    for (int t = 0; t < 3000; ++t) {
      for (int i = 1; i <= em.n; ++i) q(i) = level(gen);
      reset_incremental(em, s, q, iv);
      const Scratch before = from_scratch(em, s, q);
      ASSERT_EQ(iv.E, before.E);
      const std::vector<ModeMove> mv = random_moves(gen, q, 7);
      moved = q;
      for (const ModeMove& x : mv) moved(x.mode) += x.step;
      const Scratch after = from_scratch(em, s, moved);
      const double tol = md.exact ? 0.0 : 1e-13 * scale_of(after);
      const int k = static_cast<int>(mv.size());
      const double dE2 = second_order_change(em, iv, mv.data(), k);
      const double dE = dE2 + high_order_change(em, iv, mv.data(), k);
      EXPECT_NEAR(before.E + dE, after.E, tol) << "proposal " << t;
      EXPECT_NEAR(before.E2 + dE2, after.E2, tol) << "proposal " << t;
      moved_derivatives(em, iv, mv.data(), k, derivs);
      const std::vector<double> trial(derivs.d.begin(), derivs.d.end());
      double lowest = HUGE_VAL;
      for (int i = 1; i <= em.n; ++i) {
        ASSERT_NEAR(trial[static_cast<std::size_t>(i - 1)], after.d(i), tol) << "proposal " << t << ", mode " << i;
        lowest = std::min(lowest, after.d(i));
      }
      ASSERT_NEAR(derivs.smallest, lowest, tol);
      for (int i = em.n; i < em.np; ++i)
        ASSERT_EQ(trial[static_cast<std::size_t>(i)], HUGE_VAL) << "padding lane " << i;
      // The floor of the moved derivatives is one.
      EXPECT_LE(moved_derivative_floor(em, iv, mv.data(), k), lowest + tol) << "proposal " << t;
      // The state the proposal was made from is left as it was; making the moves gives the
      // derivatives of the proposal, bit for bit.
      for (int i = 1; i <= em.n; ++i) ASSERT_EQ(iv.v[static_cast<std::size_t>(i)], q(i) + 0.5);
      ASSERT_EQ(iv.E, before.E);
      // Made in place, or taken from those of the proposal.
      IncrementalEnergy taken = iv;
      make_moves(em, iv, mv.data(), k, before.E + dE, before.E2 + dE2, none);
      make_moves(em, taken, mv.data(), k, before.E + dE, before.E2 + dE2, derivs);
      EXPECT_FALSE(derivs.valid);
      for (int i = 0; i < em.np; ++i) {
        ASSERT_EQ(iv.d[static_cast<std::size_t>(i)], trial[static_cast<std::size_t>(i)]);
        ASSERT_EQ(taken.d[static_cast<std::size_t>(i)], trial[static_cast<std::size_t>(i)]);
      }
      for (int i = 1; i <= em.n; ++i) ASSERT_EQ(iv.v[static_cast<std::size_t>(i)], moved(i) + 0.5);
    }
  }
}

TEST(IncrementalEnergy, LongChainsOfMovesDriftByRoundingOnly) {
  for (const Model& md : models()) {
    SCOPED_TRACE(md.name);
    const EnergyModel em = build_energy_model(md.modes);
    EnergyScratch s = make_energy_scratch(em);
    std::mt19937_64 gen(11);
    Array1<int> q;
    q.assign(em.n, 1);
    IncrementalEnergy iv;
    reset_incremental(em, s, q, iv);
    MovedDerivatives none;
    double worst = 0.0;
    for (int t = 1; t <= 20000; ++t) {
      const std::vector<ModeMove> mv = random_moves(gen, q, 8);
      const int k = static_cast<int>(mv.size());
      const double dE2 = second_order_change(em, iv, mv.data(), k);
      const double dE = dE2 + high_order_change(em, iv, mv.data(), k);
      make_moves(em, iv, mv.data(), k, iv.E + dE, iv.E2 + dE2, none);
      for (const ModeMove& x : mv) q(x.mode) += x.step;
      if (t % 1000 != 0) continue;
      const Scratch now = from_scratch(em, s, q);
      const double tol = md.exact ? 0.0 : 1e-11 * scale_of(now);
      worst = std::max(worst, std::fabs(iv.E - now.E) / scale_of(now));
      ASSERT_NEAR(iv.E, now.E, tol) << "after " << t << " moves";
      ASSERT_NEAR(iv.E2, now.E2, tol) << "after " << t << " moves";
      for (int i = 1; i <= em.n; ++i) {
        ASSERT_LE(iv.dmin, iv.d[static_cast<std::size_t>(i - 1)]);
        ASSERT_EQ(iv.v[static_cast<std::size_t>(i)], q(i) + 0.5);
        ASSERT_NEAR(iv.d[static_cast<std::size_t>(i - 1)], now.d(i), tol) << "after " << t << " moves, mode " << i;
        if (em.quartic) {
          ASSERT_NEAR(iv.d2[static_cast<std::size_t>(i - 1)], now.d2(i), tol) << "mode " << i;
        }
      }
    }
    if (!md.exact) {
      EXPECT_GT(worst, 0.0) << "a chain this long should round somewhere";
    }
  }
}

TEST(IncrementalEnergy, ResetHasTheBitsOfTheEvaluators) {
  const Model md = make_model("cubic and quartic", 9, 14, 20, false, 3);
  const EnergyModel em = build_energy_model(md.modes);
  EnergyScratch s = make_energy_scratch(em);
  Array1<int> q;
  q.assign(em.n, 0);
  for (int i = 1; i <= em.n; ++i) q(i) = (3 * i) % 5;
  IncrementalEnergy iv;
  reset_incremental(em, s, q, iv);
  const Scratch r = from_scratch(em, s, q);
  EXPECT_EQ(guard_walk_energy(em, iv.E), walk_energy(em, s, q));
  EXPECT_EQ(guard_second_order_energy(iv.E2), state_energy(em, s, q));
  for (int i = 1; i <= em.n; ++i) {
    EXPECT_EQ(iv.d[static_cast<std::size_t>(i - 1)], r.d(i));
    EXPECT_EQ(iv.d2[static_cast<std::size_t>(i - 1)], r.d2(i));
  }
}

}  // namespace
}  // namespace tq
