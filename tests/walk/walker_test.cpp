// The Wang-Landau walker of one window: single steps (out moves, the acceptance boundary, the
// window's last grain, the step wrap), the reuse of known values against a plain step, the
// stage-1 means, the log records, and a whole walk against an exact count of the bound states.
#include "walk/walker.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>

#include "common/format.h"
#include "walk/start_state.h"
#include "walk/walk_test_support.h"

namespace tq {
namespace {

using testing_walk::make_setup;
using testing_walk::SetupParams;
using testing_walk::walker_with_capacity;
using testing_walk::WalkSetup;

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// A walker placed on state q at stage `stage` with ln f = lnf, as at the start of its steps.
struct Placed {
  WindowWalk ww;
  Walker wk;
};

Placed place(WalkSetup& s, const std::vector<int>& q, int stage = 1, double lnf = 1.0, int k = 1) {
  Placed w;
  w.ww = s.window();
  w.wk = walker_with_capacity(s, w.ww, k);
  seed_stream(w.wk.stream, walker_seed(s.walk.seedmod, k, 1, s.walk.nwalkers));
  for (int i = 1; i <= s.modes.n; ++i) w.wk.current(i) = q[static_cast<std::size_t>(i - 1)];
  w.wk.stage = stage;
  w.wk.lnf = lnf;
  w.wk.E_current = walk_energy(*w.ww.energy, w.wk.scratch, w.wk.current);
  w.wk.grain = grain_index(w.wk.E_current, w.ww.lowbound, w.ww.upbound, w.ww.dE);
  walker_current_values(w.ww, w.wk);
  return w;
}

void step(Placed& w) { walk_step(w.ww, w.wk); }

TEST(GrainIndex, GrainsAndTheUpperBound) {
  struct Case {
    double E, low, up, dE;
    int j;
  };
  const Case cases[] = {{0.0, 0.0, 100.0, 10.0, 1},    {9.999, 0.0, 100.0, 10.0, 1},  {10.0, 0.0, 100.0, 10.0, 2},
                        {99.99, 0.0, 100.0, 10.0, 10}, {100.0, 0.0, 100.0, 10.0, 10}, {400.0, 250.0, 400.0, 10.0, 15},
                        {105.0, 0.0, 105.0, 10.0, 10}, {102.0, 0.0, 105.0, 10.0, 11}};
  for (const Case& c : cases) EXPECT_EQ(grain_index(c.E, c.low, c.up, c.dE), c.j) << c.E;
}

TEST(MoveProbability, QuarterOrSinglePrecisionReciprocal) {
  for (int n : {1, 2, 3, 4}) EXPECT_EQ(move_probability(n), 0.25);
  EXPECT_EQ(move_probability(7), 0.14285714924335480);  // 1.0/7 in single precision, widened
  EXPECT_EQ(move_probability(30), static_cast<double>(1.0f / 30.0f));
}

TEST(WalkStep, MovesOutOfASingleStateWindowRaiseTheCurrentGrain) {
  // Only the state q = 3 (E = 300) lies in [295, 305]: every change goes out, a proposal that
  // changes nothing is accepted in place. Either way exactly the current grain is raised.
  auto s = make_setup({.wa = {100.0}, .lowbound = 295.0, .upbound = 305.0, .dE = 10.0, .npw = 1});
  Placed w = place(*s, {3});
  ASSERT_EQ(w.wk.grain, 1);
  RandomStream mirror = w.wk.stream;
  int expected_out = 0;
  for (int t = 0; t < 500; ++t) {
    const double r = uniform_deviate(mirror);
    if (r <= 0.5)
      ++expected_out;  // down to 2 or up to 4: outside the window, no acceptance draw
    else
      (void)uniform_deviate(mirror);
    step(w);
  }
  EXPECT_EQ(w.wk.Nout, expected_out);
  EXPECT_EQ(w.wk.Nacc, 500 - expected_out);
  EXPECT_EQ(w.wk.Nrej, 0);
  EXPECT_EQ(w.wk.visits(1), 500);
  EXPECT_EQ(w.wk.lng(1), 500.0);
  EXPECT_EQ(w.wk.current(1), 3);
  EXPECT_EQ(w.wk.nsteps, 500);
  EXPECT_GT(expected_out, 0);
  EXPECT_LT(expected_out, 500);
}

// A seed modifier whose walker 1 proposes a move up of its one mode first (p = 1/4: up for a
// first draw in (1/4, 1/2]), and the acceptance draw that follows.
int seed_with_first_move_up(double& acceptance_draw, int from = 0) {
  for (int seedmod = from;; ++seedmod) {
    RandomStream r;
    seed_stream(r, walker_seed(seedmod, 1, 1, 1));
    const double first = uniform_deviate(r);
    acceptance_draw = uniform_deviate(r);
    if (first > 0.25 && first <= 0.5) return seedmod;
  }
}

TEST(WalkStep, UnboundMoveIsOutNotRejected) {
  // q = 49 is bound (g = 10), q = 50 is not: the move up is out although its energy fits.
  auto s =
      make_setup({.wa = {1000.0}, .x = {{1, 1, -10.0}}, .lowbound = 0.0, .upbound = 30000.0, .dE = 100.0, .npw = 300});
  double r = 0.0;
  s->walk.seedmod = seed_with_first_move_up(r);
  Placed w = place(*s, {49});
  w.wk.lng(w.wk.grain) = 50.0;  // an in-window move would be accepted
  step(w);
  EXPECT_EQ(w.wk.Nout, 1);
  EXPECT_EQ(w.wk.Nrej + w.wk.Nacc, 0);
  EXPECT_EQ(w.wk.visits(w.wk.grain), 1);
  EXPECT_EQ(w.wk.lng(w.wk.grain), 51.0);
  EXPECT_EQ(w.wk.current(1), 49);
}

TEST(WalkStep, AcceptanceRatioEqualToTheDrawAccepts) {
  // Levels 100 (grain 2) and 200 (grain 4) in [50, 250]: the walker on q = 1 proposes q = 2.
  // ln g is set so that the ratio exp(g(2) - g(4)) equals the acceptance draw exactly (accepted),
  // or lies one step below it (rejected).
  double r = 0.0, d = 0.0;
  int seedmod = -1;
  for (;;) {
    seedmod = seed_with_first_move_up(r, seedmod + 1);
    d = std::log(r);
    while (std::exp(d) > r) d = std::nextafter(d, -1.0);
    while (std::exp(std::nextafter(d, 1.0)) <= r) d = std::nextafter(d, 1.0);
    if (std::exp(d) == r) break;
  }
  for (bool equal : {true, false}) {
    auto s = make_setup({.wa = {100.0}, .lowbound = 50.0, .upbound = 250.0, .dE = 50.0, .npw = 4});
    s->walk.seedmod = seedmod;
    Placed w = place(*s, {1});
    ASSERT_EQ(w.wk.grain, 2);
    double dd = d;
    if (!equal)
      while (std::exp(dd) >= r) dd = std::nextafter(dd, -1.0);
    w.wk.lng(4) = -dd;  // g(2) = 0: the ratio is exp(dd)
    step(w);
    if (equal) {
      EXPECT_EQ(w.wk.Nacc, 1);
      EXPECT_EQ(w.wk.grain, 4);
      EXPECT_EQ(w.wk.current(1), 2);
      EXPECT_EQ(w.wk.visits(4), 1);
    } else {
      EXPECT_EQ(w.wk.Nrej, 1);
      EXPECT_EQ(w.wk.grain, 2);
      EXPECT_EQ(w.wk.visits(2), 1);
      EXPECT_EQ(w.wk.lng(2), 1.0);
    }
  }
}

TEST(WalkStep, StateBeyondTheWindowsLastGrainIsOut) {
  // [0, 105] with 10 grains of 10: (1, 0) at 102 would fall into grain 11, one past the window.
  auto s = make_setup({.wa = {102.0, 40.0}, .lowbound = 0.0, .upbound = 105.0, .dE = 10.0, .npw = 10, .G = 12});
  Placed w = place(*s, {0, 1});
  w.wk.lng(5) = 40.0;  // every in-window move away from grain 5 is accepted
  for (int t = 0; t < 20000; ++t) {
    step(w);
    ASSERT_EQ(w.wk.current(1), 0);
  }
  EXPECT_EQ(w.wk.visits(11), 0);
  EXPECT_EQ(w.wk.lng(11), 0.0);
  EXPECT_EQ(w.wk.visits(12), 0);
  EXPECT_GT(w.wk.Nout, 1000);
}

TEST(WalkStep, StepCounterWraps) {
  for (Program prog : {Program::Transition, Program::Density}) {
    auto s = make_setup({.wa = {100.0},
                         .lowbound = 0.0,
                         .upbound = 300.0,
                         .dE = 10.0,
                         .npw = 30,
                         .program = prog,
                         .flatness = 2.0,
                         .addwrite = 1});
    Placed w = place(*s, {1});
    w.wk.nsteps = kStepWrap - 1;
    step(w);
    EXPECT_EQ(w.wk.nsteps, 0);
    EXPECT_EQ(w.wk.nwraps, 1);
    EXPECT_FALSE(w.wk.flat);  // a flatness above 1 is never met
    // The record goes to the walker's log, which the window writes to the rank log in walker order.
    EXPECT_EQ(w.wk.log, prog == Program::Density ? " Integer limit exceeded! Exit from random walk.\n" : "");
    EXPECT_EQ(s->log.str(), "");
  }
}

// The step as the algorithm states it, with nothing reused: energy, tests and exponential on
// every proposal, and the stage-1 energy and frequency recomputed for every step.
void plain_step(WalkSetup& s, Placed& w) {
  const CoupledModeSet& m = s.modes;
  Walker& wk = w.wk;
  const WindowWalk& ww = w.ww;
  const EnergyModel& em = *ww.energy;
  wk.nsteps += 1;
  for (int i = 1; i <= m.n; ++i) {
    const double r = uniform_deviate(wk.stream);
    if (r <= ww.p)
      wk.trial(i) = std::max(wk.current(i) - 1, 0);
    else if (r <= 2.0 * ww.p)
      wk.trial(i) = wk.current(i) + 1;
    else
      wk.trial(i) = wk.current(i);
  }
  const double E = walk_energy(em, wk.scratch, wk.trial);
  bool out = E < ww.lowbound || E > ww.upbound;
  int jnew = 0;
  if (!out) {
    jnew = grain_index(E, ww.lowbound, ww.upbound, ww.dE);
    out = jnew < 1 || jnew > ww.npw || walk_unbound(em, wk.scratch, wk.trial) == 1;
  }
  auto& H = wk.visits;
  auto& g = wk.lng;
  if (out) {
    wk.Nout += 1;
    H(wk.grain) += 1;
    g(wk.grain) += wk.lnf;
  } else {
    const double a = std::exp(g(wk.grain) - g(jnew));
    const double r = uniform_deviate(wk.stream);
    if (a < r) {
      wk.Nrej += 1;
      H(wk.grain) += 1;
      g(wk.grain) += wk.lnf;
    } else {
      H(jnew) += 1;
      wk.grain = jnew;
      wk.Nacc += 1;
      g(jnew) += wk.lnf;
      for (int i = 1; i <= m.n; ++i) wk.current(i) = wk.trial(i);
    }
  }
  if (ww.reaction != nullptr && wk.stage == 1) {
    wk.energy_sum(wk.grain) += state_energy(em, wk.scratch, wk.current);
    wk.frequency_sum(wk.grain) += effective_frequency(*ww.reaction, wk.current);
  }
}

TEST(WalkStep, ReusedValuesGiveThePlainStepsBits) {
  // Second order and with cubic and quartic constants; stage 1 of the transition-state program,
  // where the per-grain sums are taken, at a small ln f so that many moves are rejected.
  for (bool quartic : {false, true}) {
    SetupParams params{.wa = {210.0, 330.0, 405.0},
                       .x = {{1, 1, -4.1}, {2, 2, -2.7}, {3, 3, -1.3}, {1, 2, -1.1}, {2, 3, 0.6}},
                       .lowbound = 400.0,
                       .upbound = 4000.0,
                       .dE = 20.0,
                       .npw = 180};
    auto a = make_setup(params);
    auto b = make_setup(params);
    for (auto* s : {a.get(), b.get()}) {
      s->reaction.XI(1) = 3.3;
      s->reaction.XI(3) = -1.7;
      if (quartic) {
        s->modes.cubic = {{2, 1, 1, 1.9}, {3, 3, 2, -0.8}};
        s->modes.quartic = {{1, 1, 1, 1, -0.05}, {3, 2, 2, 1, 0.03}};
        s->modes.ncubic = 2;
        s->modes.nquartic = 2;
      }
    }
    Placed wa = place(*a, {2, 1, 1}, 1, 1.0 / 64);
    Placed wb = place(*b, {2, 1, 1}, 1, 1.0 / 64);
    for (int t = 0; t < 60000; ++t) {
      step(wa);
      plain_step(*b, wb);
    }
    EXPECT_EQ(wa.wk.Nout, wb.wk.Nout);
    EXPECT_EQ(wa.wk.Nrej, wb.wk.Nrej);
    EXPECT_EQ(wa.wk.Nacc, wb.wk.Nacc);
    EXPECT_GT(wa.wk.Nrej, 1000);
    EXPECT_GT(wa.wk.Nout, 1000);
    EXPECT_EQ(wa.wk.visits.a, wb.wk.visits.a);
    for (int j = 1; j <= params.npw; ++j) {
      ASSERT_EQ(bits(wa.wk.lng(j)), bits(wb.wk.lng(j))) << j;
      ASSERT_EQ(bits(wa.wk.energy_sum(j)), bits(wb.wk.energy_sum(j))) << j;
      ASSERT_EQ(bits(wa.wk.frequency_sum(j)), bits(wb.wk.frequency_sum(j))) << j;
    }
  }
}

TEST(WalkWindow, StageOneMeansAndTheCommonLnG) {
  // One harmonic mode of 100 in grains of 25: every populated grain holds one state, so its mean
  // energy and frequency are that state's, and the walker means are the same for both walkers.
  auto s = make_setup(
      {.wa = {100.0}, .lowbound = 0.0, .upbound = 1000.0, .dE = 25.0, .npw = 40, .nwalkers = 2, .flatness = 0.5});
  s->reaction.XI(1) = 20.0;
  const WindowWalkOutput out = walk_window(s->ctx, s->window());
  ASSERT_EQ(out.lng.size(), 40);
  ASSERT_EQ(out.mean_energy.size(), 40);
  ASSERT_EQ(out.mean_frequency.size(), 40);
  for (int j = 1; j <= 40; ++j) {
    const bool level = (j - 1) % 4 == 0 && j < 40;  // E = 0, 100, ..., 900, 1000 (= upbound: grain 40)
    const bool top = j == 40;
    const int q = top ? 10 : (j - 1) / 4;
    if (level || top) {
      EXPECT_NE(out.lng(j), 0.0) << j;
      EXPECT_EQ(out.mean_energy(j), 100.0 * q) << j;
      EXPECT_EQ(out.mean_frequency(j), 1000.0 - (q + 0.5) * 20.0) << j;
    } else {
      EXPECT_EQ(out.lng(j), 0.0) << j;
      EXPECT_EQ(out.mean_energy(j), 0.0) << j;
    }
  }
  // No walker state outlives its window: the same window walked again gives the same bits.
  const WindowWalkOutput again = walk_window(s->ctx, s->window());
  for (int j = 1; j <= 40; ++j) {
    ASSERT_EQ(bits(again.lng(j)), bits(out.lng(j))) << j;
    ASSERT_EQ(bits(again.mean_energy(j)), bits(out.mean_energy(j))) << j;
    ASSERT_EQ(bits(again.mean_frequency(j)), bits(out.mean_frequency(j))) << j;
  }
  EXPECT_EQ(again.visits.a, out.visits.a);
  // The density program keeps no per-grain means.
  auto d = make_setup({.wa = {100.0},
                       .lowbound = 0.0,
                       .upbound = 1000.0,
                       .dE = 25.0,
                       .npw = 40,
                       .nwalkers = 2,
                       .program = Program::Density,
                       .flatness = 0.5});
  const WindowWalkOutput dout = walk_window(d->ctx, d->window());
  EXPECT_FALSE(dout.mean_energy.allocated());
  EXPECT_FALSE(dout.mean_frequency.allocated());
  ASSERT_EQ(dout.lng.size(), 40);
  for (int j = 1; j <= 40; ++j) EXPECT_EQ(bits(dout.lng(j)), bits(out.lng(j))) << "the walk itself is the same";
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t a = 0;
  while (a < text.size()) {
    const std::size_t b = text.find('\n', a);
    out.push_back(text.substr(a, b - a));
    a = b + 1;
  }
  return out;
}

TEST(WalkWindow, LogRecordsAndProgress) {
  for (int addwrite : {0, 1}) {
    auto s = make_setup({.wa = {100.0, 170.0},
                         .lowbound = 0.0,
                         .upbound = 1000.0,
                         .dE = 25.0,
                         .npw = 40,
                         .nwalkers = 2,
                         .flatness = 0.5,
                         .addwrite = addwrite});
    const WindowWalkOutput out = walk_window(s->ctx, s->window());
    const std::vector<std::string> log = lines_of(s->log.str());
    std::map<std::string, int> count;
    for (const std::string& l : log) {
      std::string key = l.substr(0, l.find_first_of("0123456789-"));
      key.erase(key.find_last_not_of(' ') + 1);
      count[key] += 1;
    }
    EXPECT_EQ(count[" Starting point selection time:"], 2);
    EXPECT_EQ(count[" H_flatness"], 21);
    if (addwrite == 0) {
      EXPECT_EQ(log.size(), 23u);
    } else {
      EXPECT_EQ(count[" Iteration ="], 42);
      EXPECT_EQ(count[" rank"], 42);
      EXPECT_EQ(count[" Nout"], 42);
      EXPECT_EQ(count[" Actual Flatness"], 42);
      EXPECT_EQ(count[""], 84);  // the empty records
      // Walker 1, stage 1: the iteration record follows the five start-state records.
      EXPECT_EQ(log[6], " Iteration =  1/21     f =   1.00E+00     p =  2.500E-01");
      // The last stage of walker 2.
      int last = -1;
      for (std::size_t i = 0; i < log.size(); ++i)
        if (log[i].rfind(" Iteration =", 0) == 0) last = static_cast<int>(i);
      EXPECT_EQ(log[static_cast<std::size_t>(last)], " Iteration = 21/21     f =   9.54E-07     p =  2.500E-01");
      EXPECT_EQ(log[static_cast<std::size_t>(last) + 1].rfind(" rank 0 f 21 Steps to flatness:  ", 0), 0u);
    }
    // The step totals in the log add up to the cumulative histogram: one raise per step.
    if (addwrite == 1) {
      long long steps = 0;
      for (const std::string& l : log)
        if (l.rfind(" rank ", 0) == 0) steps += std::stoll(l.substr(l.find("flatness:") + 10));
      long long hsum = 0;
      for (int j = 1; j <= out.visits.size(); ++j) hsum += out.visits(j);
      EXPECT_EQ(hsum, steps);
    }
    const std::vector<std::string> con = lines_of(s->console.str());
    ASSERT_EQ(con.size(), 21u);
    EXPECT_EQ(con[0].rfind(" window     1  stage  1/21  steps to flatness ", 0), 0u) << con[0];
    EXPECT_EQ(con[20].rfind(" window     1  stage 21/21  steps to flatness ", 0), 0u) << con[20];
  }
}

// ----- a whole walk against an exact count of states -----------------------------------------

// Three anharmonic modes, second order, whose turning points lie inside the window.
SetupParams exact_params(int seedmod) {
  return {.wa = {105.0, 162.0, 231.0},
          .x = {{1, 1, -1.6}, {2, 2, -1.1}, {3, 3, -2.3}, {1, 2, -0.7}, {1, 3, -0.4}, {2, 3, -0.9}},
          .lowbound = 0.0,
          .upbound = 2400.0,
          .dE = 12.0,
          .npw = 200,
          .nwalkers = 2,
          .flatness = 0.8,
          .seedmod = seedmod};
}

// Number of bound states per grain, counted by enumeration with the energy and derivative
// written out from the expression.
std::vector<double> exact_counts(const SetupParams& sp) {
  const double w[3] = {sp.wa[0], sp.wa[1], sp.wa[2]};
  double x[3][3] = {};
  for (const auto& e : sp.x) {
    const int i = static_cast<int>(e[0]) - 1, j = static_cast<int>(e[1]) - 1;
    x[i][j] = x[j][i] = e[2];
  }
  std::vector<double> count(static_cast<std::size_t>(sp.npw) + 1, 0.0);
  for (int a = 0; a < 60; ++a)
    for (int b = 0; b < 60; ++b)
      for (int c = 0; c < 60; ++c) {
        const double v[3] = {a + 0.5, b + 0.5, c + 0.5};
        double E = 0.0;
        bool bound = true;
        for (int i = 0; i < 3; ++i) {
          E += w[i] * (v[i] - 0.5);
          double d = w[i];
          for (int j = 0; j < 3; ++j) {
            if (j >= i) E += x[i][j] * (v[i] * v[j] - 0.25);
            d += (i == j ? 2.0 : 1.0) * x[i][j] * v[j];
          }
          bound = bound && d > 0.0;
        }
        if (!bound || E > sp.upbound) continue;
        const int j = E == sp.upbound ? static_cast<int>(E / sp.dE) : static_cast<int>(E / sp.dE) + 1;
        count[static_cast<std::size_t>(j)] += 1.0;
      }
  return count;
}

// The relative density of the walk of exact_params(seedmod) against the exact count: exp(g(j) -
// g(ref)) and the count, both normalised over the compared grains (those with at least 4 states,
// 110 of them) so that the noise of a single reference grain does not shift every ratio.
struct DensityScore {
  int compared = 0;
  int wrong_pattern = 0;  // grains visited without states, or with states and never visited
  double rms = 0.0, worst = 0.0;
};

DensityScore walk_against_count(int seedmod, StepKind step) {
  const SetupParams sp = exact_params(seedmod);
  const std::vector<double> count = exact_counts(sp);
  auto s = make_setup(sp);
  s->walk.step = step;
  const WindowWalkOutput out = walk_window(s->ctx, s->window());
  const Array1<double>& g = out.lng;
  DensityScore r;
  int ref = 1;
  for (int j = 1; j <= sp.npw; ++j) {
    // A grain without states is never visited; every populated grain is.
    if ((g(j) == 0.0) != (count[static_cast<std::size_t>(j)] == 0.0)) ++r.wrong_pattern;
    if (count[static_cast<std::size_t>(j)] > count[static_cast<std::size_t>(ref)]) ref = j;
  }
  double walk_sum = 0.0, count_sum = 0.0;
  for (int j = 1; j <= sp.npw; ++j) {
    if (count[static_cast<std::size_t>(j)] < 4.0) continue;
    walk_sum += std::exp(g(j) - g(ref));
    count_sum += count[static_cast<std::size_t>(j)];
  }
  double sum_sq = 0.0;
  for (int j = 1; j <= sp.npw; ++j) {
    const double c = count[static_cast<std::size_t>(j)];
    if (c < 4.0) continue;
    const double rel = (std::exp(g(j) - g(ref)) / walk_sum) / (c / count_sum) - 1.0;
    sum_sq += rel * rel;
    r.worst = std::max(r.worst, std::fabs(rel));
    ++r.compared;
  }
  r.rms = std::sqrt(sum_sq / r.compared);
  return r;
}

TEST(WalkWindow, RelativeDensityMatchesAnExactCountOfStates) {
  // 200 grains of 12 from 0 to 2400, two walkers, flatness 0.8: about 4.5 million steps.
  // Over the seed modifiers 0..23 this walk gives a relative rms error of 0.016 to 0.041 and a
  // largest single-grain error of 0.034 to 0.104 with the full step (0.019 and 0.049 for
  // seedmod 0), and of 0.017 to 0.042 and 0.040 to 0.107 with the sparse one (0.022 and 0.063).
  // The bounds lie 1.4 times above the largest of them. Faults of the walk land far beyond: no unbound test gives an
  // rms of 0.79, a proposal 10 % more likely up than down 0.74.
  for (StepKind step : {StepKind::Full, StepKind::Sparse}) {
    SCOPED_TRACE("STEP " + step_kind_word(step));
    const DensityScore r = walk_against_count(0, step);
    EXPECT_EQ(r.wrong_pattern, 0);
    EXPECT_EQ(r.compared, 110);
    EXPECT_LT(r.rms, 0.06);
    EXPECT_LT(r.worst, 0.15);
  }
}

}  // namespace
}  // namespace tq
