#pragma once
// A walk of one window set up by hand: modes, a reaction coordinate, walk parameters, a
// one-window layout and string channels for the console and the rank log.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <sstream>
#include <vector>

#include "common/context.h"
#include "modes/coupled_modes.h"
#include "modes/energy.h"
#include "modes/reaction.h"
#include "walk/walk_input.h"
#include "walk/walker.h"
#include "walk/windows.h"

// The set-ups name only the fields a test needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tq::testing_walk {

struct WalkSetup {
  std::ostringstream console, log;
  RunContext ctx;
  WalkParameters walk;
  CoupledModeSet modes;
  ReactionCoordinate reaction;  // XI all zero, wF = 1000
  WindowLayout layout;          // one window
  EnergyModel energy;           // built from the modes by window()
  int G = 0;                    // grain capacity of a placed walker's arrays (at least the window's grains)

  // The walk of window 1 over the modes as they stand now (the energy model is rebuilt, so that
  // constants set after make_setup take part); the reaction coordinate where the program has one.
  WindowWalk window() {
    energy = build_energy_model(modes);
    return window_walk(ctx, walk, energy, ctx.program().reaction_coordinate ? &reaction : nullptr, layout, 1,
                       ctx.has(Channel::rank_log) ? &ctx.out(Channel::rank_log) : nullptr);
  }
};

struct SetupParams {
  std::vector<double> wa;
  std::vector<std::array<double, 3>> x;  // (i, j, x_ij), mirrored
  double lowbound = 0.0, upbound = 0.0, dE = 10.0;
  int npw = 0;  // ngrains_per_wind(1)
  int G = 0;    // grain capacity of a placed walker's arrays (0: npw)
  int nwalkers = 1;
  Program program = Program::Transition;
  double flatness = 0.8;
  int addwrite = 0;
  int seedmod = 0;
};

inline std::unique_ptr<WalkSetup> make_setup(const SetupParams& s) {
  auto ws = std::make_unique<WalkSetup>();
  ws->ctx.profile = &program_profile(s.program);
  ws->ctx.attach(Channel::console, &ws->console);
  ws->ctx.attach(Channel::rank_log, &ws->log);
  CoupledModeSet& m = ws->modes;
  m.n = static_cast<int>(s.wa.size());
  m.wa.assign(m.n, 0.0);
  m.xa.assign(m.n, m.n, 0.0);
  for (int i = 1; i <= m.n; ++i) m.wa(i) = s.wa[static_cast<std::size_t>(i - 1)];
  for (const auto& e : s.x) {
    const int i = static_cast<int>(e[0]), j = static_cast<int>(e[1]);
    m.xa(i, j) = m.xa(j, i) = e[2];
  }
  ws->reaction.XI.assign(m.n, 0.0);
  ws->reaction.wF = 1000.0;
  WalkParameters& walk = ws->walk;
  walk.nwalkers = s.nwalkers;
  walk.flatness = s.flatness;
  walk.addwrite = s.addwrite;
  walk.seedmod = s.seedmod;
  WindowLayout& layout = ws->layout;
  layout.grid.dE = s.dE;
  layout.grid.Emin = s.lowbound;
  layout.grid.Emax = s.upbound;
  layout.grid.ngrains = s.npw;
  layout.windows.assign(1);
  EnergyWindow& e = layout.windows(1);
  e.ngrains_per_chunk = s.npw;
  e.ngrains_per_wind = s.npw;
  e.lowbound = s.lowbound;
  e.upbound = s.upbound;
  layout.ngrains_per_wind_max = s.npw;
  ws->G = s.G > 0 ? s.G : s.npw;
  return ws;
}

// A walker of window ww whose per-grain arrays hold G grains (zero), so that a raise beyond the
// window's own grains would show.
inline Walker walker_with_capacity(const WalkSetup& s, const WindowWalk& ww, int k) {
  Walker wk = make_walker(s.ctx, ww, k);
  if (s.G > ww.npw) {
    wk.visits.assign(s.G, 0);
    wk.lng.assign(s.G, 0.0);
    if (ww.reaction != nullptr) {
      wk.frequency_sum.assign(s.G, 0.0);
      wk.energy_sum.assign(s.G, 0.0);
    }
  }
  return wk;
}

// One window of three anharmonic modes whose stages take several flatness tests, so that a
// stop is met inside one.
inline std::unique_ptr<WalkSetup> stopping_setup(int nwalkers) {
  SetupParams p{
      {1000.0, 1500.0, 700.0}, {{1, 1, -10.0}, {1, 2, -4.0}, {2, 2, -6.0}, {3, 3, -3.0}}, 2000.0, 4400.0, 100.0, 24};
  p.flatness = 0.95;
  p.nwalkers = nwalkers;
  return make_setup(p);
}

// The progress the walk of s's window saves when `stop` ends it on one thread; `hook` (called
// before each walker-stage) sets `stop`.
inline WindowProgress progress_at_stop(WalkSetup& s, void (*hook)(int w, int k, int stage), std::atomic<bool>& stop) {
  WindowWalk ww = s.window();
  ww.before_stage = hook;
  stop.store(false);
  WindowProgress saved;
  WalkControl control;
  control.interrupt = &stop;
  control.save = [&](const std::vector<const WindowProgress*>& all) { saved = *all.front(); };
  EXPECT_THROW(walk_windows(s.ctx, {ww}, 1, &control), WalkInterrupted);
  return saved;
}

}  // namespace tq::testing_walk
