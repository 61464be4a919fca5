#pragma once
// A walk of one window set up by hand: modes, input values, a one-window table, the walk arrays
// and string channels for the console and the rank log.
#include <array>
#include <memory>
#include <sstream>
#include <vector>

#include "common/context.h"
#include "common/records.h"
#include "walk/walk_arrays.h"

// The set-ups name only the fields a test needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tq::testing_walk {

struct WalkSetup {
  std::ostringstream console, log;
  RunContext ctx;
  RunInput in;
  CoupledModeSet modes;
  WindowTable win;
  WalkArrays arr;
};

struct SetupParams {
  std::vector<double> wa;
  std::vector<std::array<double, 3>> x;  // (i, j, x_ij), mirrored
  double lowbound = 0.0, upbound = 0.0, dE = 10.0;
  int npw = 0;  // ngrains_per_wind(1)
  int G = 0;    // grain capacity (0: npw)
  int nwalkers = 1;
  Program program = Program::Transition;
  double flatness = 0.8;
  int addwrite = 0;
  int seedmod = 0;
};

inline std::unique_ptr<WalkSetup> make_setup(const SetupParams& s) {
  auto ws = std::make_unique<WalkSetup>();
  ws->ctx.program = s.program;
  ws->ctx.console = &ws->console;
  ws->ctx.rank_log = &ws->log;
  CoupledModeSet& m = ws->modes;
  m.n = static_cast<int>(s.wa.size());
  m.nv.assign(m.n, 0);
  m.nvold.assign(m.n, 0);
  m.wa.assign(m.n, 0.0);
  m.xa.assign(m.n, m.n, 0.0);
  m.XI.assign(m.n, 0.0);
  for (int i = 1; i <= m.n; ++i) m.wa(i) = s.wa[static_cast<std::size_t>(i - 1)];
  for (const auto& e : s.x) {
    const int i = static_cast<int>(e[0]), j = static_cast<int>(e[1]);
    m.xa(i, j) = m.xa(j, i) = e[2];
  }
  RunInput& in = ws->in;
  in.dE = s.dE;
  in.nwalkers = s.nwalkers;
  in.flatness = s.flatness;
  in.addwrite = s.addwrite;
  in.seedmod = s.seedmod;
  in.wF = 1000.0;
  WindowTable& win = ws->win;
  win.nwind = 1;
  win.ngrains_per_chunk.assign(1, s.npw);
  win.ngrains_to_add.assign(1, 0);
  win.ngrains_per_wind.assign(1, s.npw);
  win.lowbound.assign(1, s.lowbound);
  win.upbound.assign(1, s.upbound);
  win.wind_time.assign(1, 0.0);
  win.wind_rank.assign(1, 0);
  const int G = s.G > 0 ? s.G : s.npw;
  win.ngrains_per_wind_max = G;
  allocate_walk_arrays(ws->ctx, s.npw, 0, G, s.nwalkers, 1, m.n, ws->arr);
  return ws;
}

inline Array1<int> state(const std::vector<int>& q) {
  Array1<int> a;
  a.assign(static_cast<int>(q.size()), 0);
  for (std::size_t i = 0; i < q.size(); ++i) a(static_cast<int>(i) + 1) = q[i];
  return a;
}

}  // namespace tq::testing_walk
