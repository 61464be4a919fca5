// The sparse step against a step that takes the same moved modes but decides every proposal by
// the evaluators from scratch: the same counters, histogram and ln g, bit for bit, for second
// order, cubic and quartic models, unbound states inside the window and energies on grain
// edges; its drift over long walks; and the stop when the updated values have gone astray.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "walk/start_state.h"
#include "walk/walk_test_support.h"

namespace tq {
namespace {

using testing_walk::make_setup;
using testing_walk::SetupParams;
using testing_walk::WalkSetup;

struct Placed {
  WindowWalk ww;
  Walker wk;
};

// A walker placed on state q, as at the start of its steps.
Placed place(WalkSetup& s, const std::vector<int>& q, int stage, double lnf) {
  Placed w;
  w.ww = s.window();
  w.wk = make_walker(s.ctx, w.ww, 1);
  seed_stream(w.wk.stream, walker_seed(s.walk.seedmod, 1, 1, 1));
  for (int i = 1; i <= s.modes.n; ++i) w.wk.current(i) = q[static_cast<std::size_t>(i - 1)];
  w.wk.stage = stage;
  w.wk.lnf = lnf;
  w.wk.E_current = walk_energy(*w.ww.energy, w.wk.scratch, w.wk.current);
  w.wk.grain = grain_index(w.wk.E_current, w.ww.lowbound, w.ww.upbound, w.ww.dE);
  walker_current_values(w.ww, w.wk);
  reset_sparse(w.ww, w.wk);
  return w;
}

// The sparse step as the algorithm states it: the same moved modes from the same stream, then
// the energy, the window, the grain and the bound test from scratch, and the stage-1 values of
// the current state from scratch.
void reference_step(Placed& w) {
  Walker& wk = w.wk;
  const WindowWalk& ww = w.ww;
  const EnergyModel& em = *ww.energy;
  wk.nsteps += 1;
  std::vector<ModeMove> mv(static_cast<std::size_t>(em.n));
  const int k = draw_moves(*ww.moves, wk.stream, mv.data());
  wk.trial = wk.current;
  for (int a = 0; a < k; ++a) {
    const ModeMove& m = mv[static_cast<std::size_t>(a)];
    wk.trial(m.mode) = std::max(0, wk.trial(m.mode) + m.step);
  }
  bool changed = false;
  for (int i = 1; i <= em.n; ++i) changed = changed || wk.trial(i) != wk.current(i);
  auto& H = wk.visits;
  auto& g = wk.lng;
  bool out = false;
  int jnew = wk.grain;
  if (changed) {
    const double E = walk_energy(em, wk.scratch, wk.trial);
    out = E < ww.lowbound || E > ww.upbound;
    if (!out) {
      jnew = grain_index(E, ww.lowbound, ww.upbound, ww.dE);
      out = jnew < 1 || jnew > ww.npw || walk_unbound(em, wk.scratch, wk.trial) == 1;
    }
  }
  if (out) {
    wk.Nout += 1;
    H(wk.grain) += 1;
    g(wk.grain) += wk.lnf;
  } else {
    // Only a ratio below 1 takes a draw.
    const bool accept =
        !changed || g(wk.grain) >= g(jnew) || !(std::exp(g(wk.grain) - g(jnew)) < uniform_deviate(wk.stream));
    if (!accept) {
      wk.Nrej += 1;
      H(wk.grain) += 1;
      g(wk.grain) += wk.lnf;
    } else {
      H(jnew) += 1;
      wk.grain = jnew;
      wk.Nacc += 1;
      g(jnew) += wk.lnf;
      wk.current = wk.trial;
    }
  }
  if (ww.reaction != nullptr && wk.stage == 1) {
    wk.energy_sum(wk.grain) += state_energy(em, wk.scratch, wk.current);
    wk.frequency_sum(wk.grain) += effective_frequency(*ww.reaction, wk.current);
  }
}

struct Case {
  const char* name;
  SetupParams params;
  std::vector<int> start;
  bool quartic = false;
  bool edges = false;  // energies on grain edges: some proposals are decided from scratch
};

std::vector<Case> cases() {
  const std::vector<std::array<double, 3>> x = {{1, 1, -4.1}, {2, 2, -2.7}, {3, 3, -1.3}, {1, 2, -1.1}, {2, 3, 0.6}};
  std::vector<Case> c;
  // The ground state inside (the round-off guard of the energy at 0).
  c.push_back({"second order from the ground",
               {.wa = {210.0, 330.0, 405.0}, .x = x, .lowbound = 0.0, .upbound = 3000.0, .dE = 20.0, .npw = 150},
               {0, 0, 0}});
  c.push_back({"cubic and quartic",
               {.wa = {210.0, 330.0, 405.0}, .x = x, .lowbound = 400.0, .upbound = 4000.0, .dE = 20.0, .npw = 180},
               {2, 1, 1},
               true});
  // A mode that turns over inside the window: unbound proposals of in-window energy.
  c.push_back(
      {"dissociating",
       {.wa = {1013.713, 1496.331, 2311.957},
        .x = {{1, 1, -25.137}, {1, 2, 6.071}, {1, 3, -11.913}, {2, 2, -29.871}, {2, 3, -15.214}, {3, 3, -8.033}},
        .lowbound = 5000.0,
        .upbound = 15000.0,
        .dE = 50.0,
        .npw = 200},
       {5, 1, 0}});
  // Integer and quarter constants: every energy a multiple of 1/4, many on the edges of grains
  // of 5, and a top grain whose upper bound is met exactly.
  c.push_back({"energies on grain edges",
               {.wa = {100.0, 150.0, 250.0, 75.0},
                .x = {{1, 1, -1.0}, {2, 2, -0.5}, {1, 2, 0.25}, {3, 4, -0.75}, {4, 4, -0.25}},
                .lowbound = 0.0,
                .upbound = 1500.0,
                .dE = 5.0,
                .npw = 300},
               {1, 1, 0, 2},
               false,
               true});
  // Tenths: in exact arithmetic a fifth of the energies lie on the edges of grains of 1/2,
  // which rounding puts on either side, the evaluators' sums on one side, the updates on the
  // other now and then.
  c.push_back({"tenths on grain edges",
               {.wa = {10.1, 15.3, 7.7},
                .x = {{1, 2, -0.1}, {2, 3, 0.2}},
                .lowbound = 20.0,
                .upbound = 200.0,
                .dE = 0.5,
                .npw = 360},
               {2, 1, 0},
               false,
               true});
  return c;
}

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

TEST(SparseStep, DecidesEveryProposalAsTheEvaluatorsFromScratch) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    auto a = make_setup(c.params);
    auto b = make_setup(c.params);
    for (auto* s : {a.get(), b.get()}) {
      s->walk.step = StepKind::Sparse;
      s->reaction.XI(1) = 3.3;
      s->reaction.XI(3) = -1.7;
      if (c.quartic) {
        s->modes.cubic = {{2, 1, 1, 1.9}, {3, 3, 2, -0.8}, {1, 1, 1, 0.4}};
        s->modes.quartic = {{1, 1, 1, 1, -0.05}, {3, 2, 2, 1, 0.03}, {2, 2, 3, 3, -0.02}};
        s->modes.ncubic = 3;
        s->modes.nquartic = 3;
      }
    }
    // Stage 1 of the transition-state program (the per-grain sums), at a small ln f so that
    // many moves are rejected.
    Placed wa = place(*a, c.start, 1, 1.0 / 64);
    Placed wb = place(*b, c.start, 1, 1.0 / 64);
    ASSERT_GE(wa.wk.grain, 1);
    for (int t = 0; t < 100000; ++t) {
      walk_step(wa.ww, wa.wk);
      reference_step(wb);
    }
    EXPECT_EQ(wa.wk.Nout, wb.wk.Nout);
    EXPECT_EQ(wa.wk.Nrej, wb.wk.Nrej);
    EXPECT_EQ(wa.wk.Nacc, wb.wk.Nacc);
    EXPECT_GT(wa.wk.Nrej, 1000);
    EXPECT_GT(wa.wk.Nout, 1000);
    EXPECT_EQ(wa.wk.visits.a, wb.wk.visits.a);
    EXPECT_EQ(wa.wk.current.a, wb.wk.current.a);
    for (int j = 1; j <= c.params.npw; ++j) {
      ASSERT_EQ(bits(wa.wk.lng(j)), bits(wb.wk.lng(j))) << j;
      // The per-grain sums of updated values, against those from scratch: within rounding.
      const double tol = 1e-12 * (1.0 + std::fabs(wb.wk.energy_sum(j)));
      ASSERT_NEAR(wa.wk.energy_sum(j), wb.wk.energy_sum(j), tol) << j;
      ASSERT_NEAR(wa.wk.frequency_sum(j), wb.wk.frequency_sum(j), tol) << j;
    }
    // Near the ground state and on the grain edges the energies are decided from scratch; in
    // between only a proposal now and then.
    if (c.edges) {
      EXPECT_GT(wa.wk.sparse.decided_from_scratch, 1000);
    } else {
      EXPECT_LT(wa.wk.sparse.decided_from_scratch, 1000);
    }
  }
}

// Over three million steps of a walker (the updated values recomputed at every flatness test),
// the updated energy stays within 1e-12 of the scale of its margin, four orders of magnitude
// inside the margin that would have taken any decision it could change from scratch.
TEST(SparseStep, DriftOfTheUpdatedEnergyOverAWholeWalk) {
  for (bool quartic : {false, true}) {
    auto s = make_setup({.wa = {1013.713, 1496.331, 2311.957, 870.5, 1720.25},
                         .x = {{1, 1, -25.137},
                               {1, 2, 6.071},
                               {1, 3, -11.913},
                               {2, 2, -29.871},
                               {2, 3, -15.214},
                               {3, 3, -8.033},
                               {4, 4, -3.9},
                               {4, 5, 1.3},
                               {5, 5, -7.7}},
                         .lowbound = 0.0,
                         .upbound = 12000.0,
                         .dE = 40.0,
                         .npw = 300,
                         .nwalkers = 1,
                         .flatness = 0.7});
    s->walk.step = StepKind::Sparse;
    if (quartic) {
      s->modes.cubic = {{2, 1, 1, 1.9}, {3, 3, 2, -0.8}, {5, 4, 1, 2.2}};
      s->modes.quartic = {{1, 1, 1, 1, 0.05}, {3, 2, 2, 1, 0.03}, {4, 4, 5, 5, 0.012}};
      s->modes.ncubic = 3;
      s->modes.nquartic = 3;
    }
    WindowWalk ww = s->window();
    Walker wk = make_walker(s->ctx, ww, 1);
    seed_stream(wk.stream, walker_seed(0, 1, 1, 1));
    wk.E_current = find_start_state(s->ctx, ww, wk);
    reset_sparse(ww, wk);
    wk.lnf = 1.0 / 256;
    for (int t = 0; t < 3000000; ++t) walk_step(ww, wk);
    const double largest = wk.sparse.largest_drift, relative = wk.sparse.largest_relative_drift;
    EXPECT_LT(relative, 1e-12) << (quartic ? "quartic" : "second order") << ": " << largest << " cm-1";
    EXPECT_LT(largest, 1e-8) << "cm-1";
    EXPECT_GT(wk.Nacc, 500000);
  }
}

TEST(SparseStep, UpdatedValuesGoneAstrayStopTheWalk) {
  auto s = make_setup({.wa = {210.7, 330.1, 405.3}, .lowbound = 400.0, .upbound = 3000.0, .dE = 20.0, .npw = 130});
  s->walk.step = StepKind::Sparse;
  Placed w = place(*s, {1, 1, 1}, 2, 1.0 / 64);
  w.wk.sparse.values.d[0] += 5.0;  // what no rounding does
  bool stopped = false;
  for (int t = 0; t < kFlatnessInterval && !stopped; ++t) {
    try {
      walk_step(w.ww, w.wk);
    } catch (const SparseDriftTooLarge& e) {
      stopped = true;
      EXPECT_EQ(t, kFlatnessInterval - 1) << "at the first recomputation";
      EXPECT_GT(e.drift, 1.0);
    }
  }
  EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace tq
