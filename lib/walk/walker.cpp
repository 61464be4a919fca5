// Wang-Landau walk of one energy window.
//
// Each walker moves through the quantum-number vectors of the coupled modes; every mode's
// quantum number goes down, up or stays with probabilities p, p, 1 - 2p (a symmetric proposal),
// and a move from grain i to grain j is accepted with probability min(1, g(i)/g(j)), so that the
// walk visits every grain equally often once ln g is right. Each step raises the histogram and
// ln g of the grain the walker stands on afterwards by one visit and by ln f. When a walker's
// histogram is flat the walker's stage ends; after all walkers of a stage their ln g are averaged
// and every walker starts the next stage, with half the ln f, from the average.
//
// Two values are reused rather than recomputed, both bit for bit what recomputation gives:
// a proposal that changes no quantum number stands for the current state, which is already
// known to be bound and inside the window, with its energy and grain (its acceptance ratio is
// exp(0) = 1, so it is accepted); and the second-order energy and effective frequency summed
// per grain in stage 1 belong to the current state, which changes only on acceptance.
#include "walk/walker.h"

#include <mpi.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "common/format.h"
#include "walk/start_state.h"

namespace tq {

namespace {

template <class T>
HistogramStats stats_of(const T* H, int G, std::int64_t start) {
  HistogramStats h;
  h.hmin = start;
  for (int j = 0; j < G; ++j) {
    const T x = H[j];
    if (x > 0) {
      if (x < h.hmin) h.hmin = x;
      h.hsum += static_cast<double>(x);
      h.hcount += 1;
    }
  }
  return h;
}

void log_flush(RunContext& ctx) {
  if (ctx.rank_log != nullptr) ctx.rank_log->flush();
}

// The flatness test of walker st.k and the step-counter wrap (every 10000 steps).
void flatness_check(RunContext& ctx, const WindowWalk& ww, WalkArrays& arr, WalkerState& st) {
  const HistogramStats h = histogram_stats(arr.H.column(st.k, ww.w), arr.G);
  if (static_cast<double>(h.hmin) >= (h.hsum / static_cast<double>(h.hcount)) * ww.flatness) st.flat = true;
  if (st.nsteps == kStepWrap) {
    if (!ww.transition && ww.addwrite == 1 && ctx.rank_log != nullptr) {
      write_list(*ctx.rank_log, {"Integer limit exceeded! Exit from random walk."});
      log_flush(ctx);
    }
    st.nsteps = 0;
    st.nwraps += 1;
  }
}

// One walker through one stage (seeding, start or restore, steps until flat, logs, save).
void walker_stage(RunContext& ctx, const RunInput& in, const WindowWalk& ww, EnergyModel& em, CoupledModeSet& modes,
                  RandomStream& rng, WalkArrays& arr, WalkerState& st, int NW) {
  const int k = st.k;
  const int w = ww.w;
  const int n = em.n;
  seed_stream(rng, walker_seed(in.seedmod, k, w, NW));
  if (st.stage == 1) {
    st.lnf = 1.0;
    st.E_old = find_start_state(ctx, ww, em, modes, rng, k, st.nold);
  } else {
    restore_stream(rng, k, arr.idum_cache, arr.iv_cache, arr.iy_cache);
    st.nold = arr.nold_cache(k);
    for (int i = 1; i <= n; ++i) modes.nvold(i) = arr.nvold_cache(i, k);
    st.E_old = walk_energy(em, modes.nvold);
  }
  walker_current_values(in, ww, em, modes, st);
  if (ww.addwrite == 1 && ctx.rank_log != nullptr) {
    write_formatted(*ctx.rank_log, "(' Iteration =', I3, '/', I2, 5X, 'f = ', 1P, E10.2, 5X, 'p = ', 1P, E10.3)",
                    {st.stage, kStages, st.lnf, ww.p});
    log_flush(ctx);
  }

  st.nsteps = st.nwraps = 0;
  st.Nout = st.Nrej = st.Nacc = 0;
  st.flat = false;
  while (!st.flat) walk_step(ctx, in, ww, em, modes, rng, arr, st);

  if (ww.addwrite == 1 && ctx.rank_log != nullptr) {
    std::ostream& log = *ctx.rank_log;
    write_list(log, {"rank", ctx.rank, "f", st.stage, "Steps to flatness: ", st.nsteps, "+ 2E+09 * ", st.nwraps});
    log_flush(ctx);
    write_list(log, {"Nout ", st.Nout, "Nrej ", st.Nrej, "Nacc ", st.Nacc});
    log_flush(ctx);
    write_list(log, {});
    log_flush(ctx);
    write_list(log, {"Actual Flatness", flatness_ratio(histogram_stats(arr.H.column(k, w), arr.G))});
    log_flush(ctx);
    write_list(log, {});
    log_flush(ctx);
  }

  if (ww.transition && st.stage == 1) {
    for (int j = 1; j <= ww.npw; ++j) {
      const std::int32_t h = arr.H(j, k, w);
      if (h > 0) {
        arr.TTF(j, k, w) /= static_cast<double>(h);
        arr.Ev(j, k, w) /= static_cast<double>(h);
      }
    }
  }

  save_stream(rng, k, arr.idum_cache, arr.iv_cache, arr.iy_cache);
  arr.nold_cache(k) = st.nold;
  for (int i = 1; i <= n; ++i) arr.nvold_cache(i, k) = modes.nvold(i);
}

// Combining the walkers after a stage: the cumulative histogram, the stage-1 means and the
// common ln g.
void combine_walkers(RunContext& ctx, const WindowWalk& ww, WalkArrays& arr, int stage, int NW) {
  const int w = ww.w;
  const int G = arr.G;
  for (int k = 1; k <= NW; ++k)
    for (int j = 1; j <= G; ++j) arr.H_check(j) += arr.H(j, k, w);
  if (ctx.rank_log != nullptr) {
    write_list(*ctx.rank_log, {"H_flatness", flatness_ratio(histogram_stats(arr.H_check.data1(), G))});
    log_flush(ctx);
  }

  const double dNW = static_cast<double>(NW);
  if (ww.transition && stage == 1) {
    arr.TTF_ave.fill(0.0);
    arr.EV_ave.fill(0.0);
    for (int j = 1; j <= ww.npw; ++j) {
      double st = 0.0, se = 0.0;
      for (int k = 1; k <= NW; ++k) {
        st += arr.TTF(j, k, w);
        se += arr.Ev(j, k, w);
      }
      arr.TTF_ave(j, w) = st / dNW;
      arr.EV_ave(j, w) = se / dNW;
    }
  }

  arr.g_ave.fill(0.0);
  for (int j = 1; j <= ww.npw; ++j) {
    double s = 0.0;
    for (int k = 1; k <= NW; ++k) s += arr.g(j, k, w);
    arr.g_ave(j) = s / dNW;
    for (int k = 1; k <= NW; ++k) arr.g(j, k, w) = arr.g_ave(j);
  }
}

}  // namespace

double move_probability(int n) {
  const double inv = static_cast<double>(1.0f / static_cast<float>(n));
  return inv < 0.25 ? inv : 0.25;
}

int grain_index(double E, double lowbound, double upbound, double dE) {
  const int j = static_cast<int>(std::floor((E - lowbound) / dE));
  return E == upbound ? j : j + 1;
}

HistogramStats histogram_stats(const std::int32_t* H, int G) { return stats_of(H, G, 2147483647); }

// The cumulative histogram can pass the 32-bit range, so its smallest count starts from the
// 64-bit maximum.
HistogramStats histogram_stats(const std::int64_t* H, int G) {
  return stats_of(H, G, std::numeric_limits<std::int64_t>::max());
}

double flatness_ratio(const HistogramStats& h) {
  return static_cast<double>(h.hmin) / (h.hsum / static_cast<double>(h.hcount));
}

WindowWalk window_walk(const RunContext& ctx, const RunInput& in, const CoupledModeSet& modes, const WindowTable& win,
                       int w) {
  WindowWalk ww;
  ww.w = w;
  ww.lowbound = win.lowbound(w);
  ww.upbound = win.upbound(w);
  ww.dE = in.dE;
  ww.npw = win.ngrains_per_wind(w);
  ww.p = move_probability(modes.n);
  ww.flatness = in.flatness;
  ww.addwrite = in.addwrite;
  ww.transition = ctx.transition();
  return ww;
}

void walker_current_values(const RunInput& in, const WindowWalk& ww, EnergyModel& em, const CoupledModeSet& modes,
                           WalkerState& st) {
  if (ww.transition && st.stage == 1) {
    st.Ev_old = em.quartic ? state_energy(em, modes.nvold) : st.E_old;
    st.TTF_old = effective_frequency(in, modes, modes.nvold);
  }
}

void walk_step(RunContext& ctx, const RunInput& in, const WindowWalk& ww, EnergyModel& em, CoupledModeSet& modes,
               RandomStream& rng, WalkArrays& arr, WalkerState& st) {
  const int n = em.n;
  const int k = st.k;
  const int w = ww.w;
  int* nv = modes.nv.data1();
  const int* nvold = modes.nvold.data1();
  st.nsteps += 1;

  // Proposal: every quantum number independently down (not below 0), up or unchanged.
  const double p = ww.p;
  const double p2 = 2.0 * p;
  bool changed = false;
  for (int i = 0; i < n; ++i) {
    const double r = uniform_deviate(rng);
    const int q = nvold[i];
    const int t = r <= p ? (q > 0 ? q - 1 : 0) : (r <= p2 ? q + 1 : q);
    nv[i] = t;
    changed |= t != q;
  }

  std::int32_t* H = arr.H.column(k, w);
  double* g = arr.g.column(k, w);
  const int nold = st.nold;
  bool out = false;
  int jnew = nold;
  double E = st.E_old;
  if (changed) {
    E = walk_energy(em, modes.nv);
    out = E < ww.lowbound || E > ww.upbound;
    if (!out) {
      jnew = grain_index(E, ww.lowbound, ww.upbound, ww.dE);
      out = jnew < 1 || jnew > ww.npw;
    }
    if (!out) out = walk_unbound(em, modes.nv) == 1;
  }

  if (out) {
    st.Nout += 1;
    H[nold - 1] += 1;
    g[nold - 1] += st.lnf;
  } else {
    const double a = changed ? std::exp(g[nold - 1] - g[jnew - 1]) : 1.0;
    const double r = uniform_deviate(rng);
    if (a < r) {
      st.Nrej += 1;
      H[nold - 1] += 1;
      g[nold - 1] += st.lnf;
    } else {
      H[jnew - 1] += 1;
      st.nold = jnew;
      st.Nacc += 1;
      g[jnew - 1] += st.lnf;
      if (changed) {
        int* old = modes.nvold.data1();
        for (int i = 0; i < n; ++i) old[i] = nv[i];
        st.E_old = E;
        walker_current_values(in, ww, em, modes, st);
      }
    }
  }

  if (ww.transition && st.stage == 1) {
    arr.Ev(st.nold, k, w) += st.Ev_old;
    arr.TTF(st.nold, k, w) += st.TTF_old;
  }

  if (st.nsteps % kFlatnessInterval == 0) flatness_check(ctx, ww, arr, st);
}

void walk_window(RunContext& ctx, const RunInput& in, CoupledModeSet& modes, const WindowTable& win, int w,
                 WalkArrays& arr) {
  const double t0 = MPI_Wtime();
  EnergyModel em = build_energy_model(modes);
  const WindowWalk ww = window_walk(ctx, in, modes, win, w);
  RandomStream rng;
  double lnf = 1.0;
  for (int s = 1; s <= kStages; ++s) {
    if (s > 1) lnf = 0.5 * lnf;
    for (int k = 1; k <= arr.NW; ++k)
      for (int j = 1; j <= arr.G; ++j) arr.H(j, k, w) = 0;
    const int NW = in.nwalkers;
    std::int64_t steps = 0;
    for (int k = 1; k <= NW; ++k) {
      WalkerState st;
      st.k = k;
      st.stage = s;
      st.lnf = lnf;
      walker_stage(ctx, in, ww, em, modes, rng, arr, st, NW);
      steps += static_cast<std::int64_t>(st.nsteps) + static_cast<std::int64_t>(kStepWrap) * st.nwraps;
    }
    combine_walkers(ctx, ww, arr, s, NW);
    if (ctx.console != nullptr) {
      char line[160];
      std::snprintf(line, sizeof line, " window %5d  stage %2d/%d  steps to flatness %14lld  time %12.1f s\n", w, s,
                    kStages, static_cast<long long>(steps), MPI_Wtime() - t0);
      *ctx.console << line;
      ctx.console->flush();
    }
  }
  arr.idum_cache.fill(0);
  arr.iv_cache.fill(0);
  arr.iy_cache.fill(0);
  arr.nold_cache.fill(0);
  arr.nvold_cache.fill(0);
}

}  // namespace tq
