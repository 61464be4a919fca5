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
//
// The sparse step (STEP SPARSE) is the same chain with another use of the stream: it draws only
// the modes that move (move_sampler.h), updates the energy and the derivatives of the bound
// test from them (incremental_energy.h), and leaves out the acceptance draw where the ratio is
// at least 1, which accepts whatever the draw. Each decision it takes on updated values lies
// farther from its edge than those values can have drifted; nearer ones are taken from scratch,
// so that its tests decide every proposal as the full step's would.
#include "walk/walker.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/clock.h"
#include "common/format.h"
#include "common/text.h"
#include "walk/start_state.h"

namespace tq {

namespace {

// A walker-stage given up because the walk ends early.
struct WalkCancelled {};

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

// The flatness test of the walker and the step-counter wrap (every 10000 steps).
void flatness_check(const WindowWalk& ww, Walker& wk) {
  const HistogramStats h = histogram_stats(wk.visits.data1(), wk.visits.size());
  if (static_cast<double>(h.hmin) >= (h.hsum / static_cast<double>(h.hcount)) * ww.flatness) wk.flat = true;
  if (ww.progress != nullptr) {
    StageProgress::Slot& slot = ww.progress->slots[static_cast<std::size_t>(wk.k - 1)];
    slot.steps.store(stage_steps(wk), std::memory_order_relaxed);
    slot.flatness.store(flatness_ratio(h), std::memory_order_relaxed);
  }
  if (wk.nsteps == kStepWrap) {
    if (ww.integer_limit_log && ww.addwrite == 1)
      wk.log += list_record({"Integer limit exceeded! Exit from random walk."});
    wk.nsteps = 0;
    wk.nwraps += 1;
  }
}

// The start of a walker's stage: seeding and the start state (stage 1) or the state it stands
// on, its values, the stage's first record and fresh counters.
void begin_stage(const RunContext& ctx, const WindowWalk& ww, Walker& wk, int stage, double lnf) {
  const int npw = ww.npw;
  if (ww.before_stage != nullptr) ww.before_stage(ww.w, wk.k, stage);
  wk.stage = stage;
  wk.lnf = lnf;
  for (int j = 1; j <= npw; ++j) wk.visits(j) = 0;
  if (stage == 1) {
    seed_stream(wk.stream, ww.replica == 1 ? walker_seed(ww.seedmod, wk.k, ww.w, ww.nwalkers)
                                           : (*ww.replica_seeds)[static_cast<std::size_t>(
                                                 ((ww.replica - 2) * ww.nwind + ww.w - 1) * ww.nwalkers + wk.k - 1)]);
    wk.lnf = 1.0;
    wk.E_current = find_start_state(ctx, ww, wk);
  } else {
    wk.E_current = walk_energy(*ww.energy, wk.scratch, wk.current);
  }
  walker_current_values(ww, wk);
  reset_sparse(ww, wk);
  if (ww.addwrite == 1)
    wk.log += format_records("(' Iteration =', I3, '/', I2, 5X, 'f = ', 1P, E10.2, 5X, 'p = ', 1P, E10.3)",
                             {wk.stage, kStages, wk.lnf, ww.p});
  wk.nsteps = wk.nwraps = 0;
  wk.Nout = wk.Nrej = wk.Nacc = 0;
  wk.flat = false;
}

// Steps until the walker's histogram is flat (true) or until the walk asks it to stop at a step
// boundary that ends 10000 steps (false; it can go on from there).
bool continue_stage(const WindowWalk& ww, Walker& wk) {
  while (!wk.flat) {
    if (walk_step(ww, wk) && !wk.flat) {
      if (ww.cancel != nullptr && ww.cancel->load(std::memory_order_relaxed)) throw WalkCancelled{};
      if (ww.pause != nullptr && ww.pause->load(std::memory_order_relaxed)) return false;
      if (ww.interrupt != nullptr && ww.interrupt->load(std::memory_order_relaxed)) return false;
      if (ww.save_at != nullptr && wall_seconds() >= ww.save_at->load(std::memory_order_relaxed)) return false;
    }
  }
  return true;
}

// The end of a walker's stage: its records, and in stage 1 the sums turned into means.
void end_stage(const WindowWalk& ww, Walker& wk) {
  const int npw = ww.npw;
  if (ww.addwrite == 1) {
    wk.log +=
        list_record({"rank", ww.log_rank, "f", wk.stage, "Steps to flatness: ", wk.nsteps, "+ 2E+09 * ", wk.nwraps});
    wk.log += list_record({"Nout ", wk.Nout, "Nrej ", wk.Nrej, "Nacc ", wk.Nacc});
    wk.log += list_record({});
    wk.log += list_record({"Actual Flatness", flatness_ratio(histogram_stats(wk.visits.data1(), npw))});
    wk.log += list_record({});
  }
  if (ww.reaction != nullptr && wk.stage == 1) {
    for (int j = 1; j <= npw; ++j) {
      const std::int32_t h = wk.visits(j);
      if (h > 0) {
        wk.frequency_sum(j) /= static_cast<double>(h);
        wk.energy_sum(j) /= static_cast<double>(h);
      }
    }
  }
}

// The stage-end combination of the walkers: the cumulative histogram, the stage-1 means and the
// common ln g. Returns the "H_flatness" record.
std::string combine_walkers(const WindowWalk& ww, std::vector<Walker>& walkers, int stage, WindowWalkOutput& out) {
  const int npw = ww.npw;
  for (const Walker& wk : walkers)
    for (int j = 1; j <= npw; ++j) out.visits(j) += wk.visits(j);

  const double dNW = static_cast<double>(walkers.size());
  if (ww.reaction != nullptr && stage == 1) {
    for (int j = 1; j <= npw; ++j) {
      double sf = 0.0, se = 0.0;
      for (const Walker& wk : walkers) {
        sf += wk.frequency_sum(j);
        se += wk.energy_sum(j);
      }
      out.mean_frequency(j) = sf / dNW;
      out.mean_energy(j) = se / dNW;
    }
  }

  for (int j = 1; j <= npw; ++j) {
    double s = 0.0;
    for (const Walker& wk : walkers) s += wk.lng(j);
    const double mean = s / dNW;
    for (Walker& wk : walkers) wk.lng(j) = mean;
  }
  return list_record({"H_flatness", flatness_ratio(histogram_stats(out.visits.data1(), npw))});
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

WindowWalk window_walk(const RunContext& ctx, const WalkParameters& walk, const EnergyModel& energy,
                       const ReactionCoordinate* reaction, const WindowLayout& layout, int w, std::ostream* log) {
  const EnergyWindow& e = layout.window(w);
  WindowWalk ww;
  ww.w = w;
  ww.lowbound = e.lowbound;
  ww.upbound = e.upbound;
  ww.dE = layout.grid.dE;
  ww.npw = e.ngrains_per_wind;
  ww.p = move_probability(energy.n);
  ww.step = walk.step;
  if (ww.step == StepKind::Sparse) ww.moves = std::make_shared<const MoveSampler>(make_move_sampler(energy.n, ww.p));
  ww.flatness = walk.flatness;
  ww.addwrite = walk.addwrite;
  ww.seedmod = walk.seedmod;
  ww.nwalkers = walk.nwalkers;
  ww.energy = &energy;
  ww.reaction = reaction;
  ww.integer_limit_log = ctx.program().integer_limit_log;
  ww.log = log;
  ww.log_rank = layout.window(w).owner;
  ww.nwind = layout.nwind();
  return ww;
}

Walker make_walker(const RunContext& ctx, const WindowWalk& ww, int k) {
  Walker wk;
  wk.k = k;
  const int n = ww.energy->n;
  const int npw = ww.npw;
  allocate_or_stop(ctx, "nvold_cache", [&] {
    wk.trial.assign(n, 0);
    wk.current.assign(n, 0);
    wk.scratch = make_energy_scratch(*ww.energy);
  });
  if (ww.step == StepKind::Sparse)
    allocate_or_stop(ctx, "nvold_cache", [&] {
      wk.sparse.moves.assign(static_cast<std::size_t>(n), ModeMove{});
      wk.sparse.trial.d.assign(static_cast<std::size_t>(ww.energy->np) + 1, 0.0);
    });
  allocate_or_stop(ctx, "H ", [&] { wk.visits.assign(npw, 0); });
  allocate_or_stop(ctx, "g ", [&] { wk.lng.assign(npw, 0.0); });
  if (ww.reaction != nullptr) {
    allocate_or_stop(ctx, "TTF", [&] { wk.frequency_sum.assign(npw, 0.0); });
    allocate_or_stop(ctx, "Ev", [&] { wk.energy_sum.assign(npw, 0.0); });
  }
  return wk;
}

void walker_current_values(const WindowWalk& ww, Walker& wk) {
  if (ww.reaction != nullptr && wk.stage == 1) {
    wk.Ev_current = ww.energy->quartic ? state_energy(*ww.energy, wk.scratch, wk.current) : wk.E_current;
    wk.frequency_current = effective_frequency(*ww.reaction, wk.current);
  }
}

namespace {

// The grain of the updated energy r (before its round-off guard) when it lies farther than the
// margin from every edge that decides it: 0 for a state outside the window or beyond its last
// grain, -1 when r lies too near an edge to tell. Away from the edges the grain is that of
// grain_index, also with the reciprocal of the grain size for the division.
int sure_grain(const WindowWalk& ww, const SparseStep& sp, double r) {
  const double margin = sp.margin;
  const double guard = walk_energy_guard(*ww.energy);
  if (std::fabs(r) <= margin || std::fabs(r + guard) <= margin) return -1;
  const double E = guard_walk_energy(*ww.energy, r);
  if (E < ww.lowbound - margin || E > ww.upbound + margin) return 0;
  if (std::fabs(E - ww.lowbound) <= margin || std::fabs(E - ww.upbound) <= margin) return -1;
  if (E < ww.lowbound || E > ww.upbound) return 0;
  const double u = (E - ww.lowbound) * sp.per_grain;
  const double f = std::floor(u);
  if ((u - f) * ww.dE <= margin || (f + 1.0 - u) * ww.dE <= margin) return -1;
  const int j = static_cast<int>(f) + 1;
  return j > ww.npw ? 0 : j;
}

// The trial quantum numbers of the moves, for the evaluators from scratch.
void fill_trial(Walker& wk, const ModeMove* moves, int k) {
  const int n = wk.current.size();
  for (int i = 1; i <= n; ++i) wk.trial(i) = wk.current(i);
  for (int a = 0; a < k; ++a) wk.trial(moves[a].mode) += moves[a].step;
}

// Whether the moved state is unbound (some derivative <= 0). Without cubic and quartic terms
// the floor of its derivatives settles it but near a turning point; else (or there) its
// derivatives do, which are kept for the moves should they be accepted; within the margin of
// zero the evaluators from scratch decide.
bool sparse_unbound(const WindowWalk& ww, Walker& wk, const ModeMove* mv, int k, bool& trial_filled) {
  const EnergyModel& em = *ww.energy;
  SparseStep& sp = wk.sparse;
  if (em.mode_terms.empty()) {
    if (moved_derivative_floor(em, sp.values, mv, k) > sp.margin) return false;
    least_derivative(em, sp.values);
    if (moved_derivative_floor(em, sp.values, mv, k) > sp.margin) return false;
  }
  moved_derivatives(em, sp.values, mv, k, sp.trial);
  if (sp.trial.smallest > sp.margin) return false;
  if (sp.trial.smallest < -sp.margin) return true;
  if (!trial_filled) fill_trial(wk, mv, k);
  trial_filled = true;
  sp.decided_from_scratch += 1;
  return walk_unbound(em, wk.scratch, wk.trial) == 1;
}

// The sparse step: the full step's outcome in distribution (see the head of this file).
bool sparse_step(const WindowWalk& ww, Walker& wk) {
  const EnergyModel& em = *ww.energy;
  SparseStep& sp = wk.sparse;
  IncrementalEnergy& iv = sp.values;
  wk.nsteps += 1;

  // Proposal: the moved modes (a zero drawn down stays zero, and so does not move), with the
  // energy they give.
  sp.trial.valid = false;
  ModeMove* mv = sp.moves.data();
  double dE2 = 0.0;
  const int k = propose_moves(em, *ww.moves, wk.stream, wk.current, iv, mv, dE2);

  std::int32_t* H = wk.visits.data1();
  double* g = wk.lng.data1();
  const int nold = wk.grain;
  bool out = false;
  int jnew = nold;
  double E = wk.E_current, r = 0.0;
  if (k > 0) {
    r = iv.E + (em.mode_terms.empty() ? dE2 : dE2 + high_order_change(em, iv, mv, k));
    bool trial_filled = false;
    const int j = sure_grain(ww, sp, r);
    if (j >= 0) {
      out = j == 0;
      jnew = j;
      E = guard_walk_energy(em, r);
    } else {
      fill_trial(wk, mv, k);
      trial_filled = true;
      sp.decided_from_scratch += 1;
      r = walk_energy_unguarded(em, wk.scratch, wk.trial);
      E = guard_walk_energy(em, r);
      out = E < ww.lowbound || E > ww.upbound;
      if (!out) {
        jnew = grain_index(E, ww.lowbound, ww.upbound, ww.dE);
        out = jnew < 1 || jnew > ww.npw;
      }
    }
    if (!out) out = sparse_unbound(ww, wk, mv, k, trial_filled);
  }

  if (out) {
    wk.Nout += 1;
    H[nold - 1] += 1;
    g[nold - 1] += wk.lnf;
  } else {
    // A ratio of at least 1 accepts whatever the draw, which is then left out.
    bool accept = true;
    if (k > 0 && g[nold - 1] < g[jnew - 1])
      accept = !(std::exp(g[nold - 1] - g[jnew - 1]) < uniform_deviate(wk.stream));
    if (!accept) {
      wk.Nrej += 1;
      H[nold - 1] += 1;
      g[nold - 1] += wk.lnf;
    } else {
      H[jnew - 1] += 1;
      wk.grain = jnew;
      wk.Nacc += 1;
      g[jnew - 1] += wk.lnf;
      if (k > 0) {
        for (int a = 0; a < k; ++a) wk.current(mv[a].mode) += mv[a].step;
        make_moves(em, iv, mv, k, r, iv.E2 + dE2, sp.trial);
        wk.E_current = E;
        if (ww.reaction != nullptr) {
          for (int a = 0; a < k; ++a) sp.coupling += static_cast<double>(mv[a].step) * ww.reaction->XI(mv[a].mode);
          if (wk.stage == 1) {
            wk.Ev_current = em.quartic ? guard_second_order_energy(iv.E2) : wk.E_current;
            wk.frequency_current = ww.reaction->wF - sp.coupling;
          }
        }
      }
    }
  }

  if (ww.reaction != nullptr && wk.stage == 1) {
    wk.energy_sum(wk.grain) += wk.Ev_current;
    wk.frequency_sum(wk.grain) += wk.frequency_current;
  }

  if (wk.nsteps % kFlatnessInterval != 0) return false;
  reset_sparse(ww, wk, true);
  flatness_check(ww, wk);
  return true;
}

}  // namespace

void reset_sparse(const WindowWalk& ww, Walker& wk, bool check) {
  if (ww.step != StepKind::Sparse) return;
  const EnergyModel& em = *ww.energy;
  SparseStep& sp = wk.sparse;
  const double E_updated = guard_walk_energy(em, sp.values.E);
  reset_incremental(em, wk.scratch, wk.current, sp.values);
  wk.E_current = guard_walk_energy(em, sp.values.E);
  if (ww.reaction != nullptr) sp.coupling = coupling_sum(*ww.reaction, wk.current);
  walker_current_values(ww, wk);
  // The scale of the values the updates round: the window, the zero-point sum, the largest
  // derivative and the largest harmonic term.
  double scale = std::fabs(ww.lowbound) + std::fabs(ww.upbound) + std::fabs(em.quartic ? em.Z4 : em.Z2);
  double largest = 0.0;
  for (int i = 0; i < em.n; ++i) {
    largest = std::max(largest, std::fabs(sp.values.d[static_cast<std::size_t>(i)]));
    largest = std::max(largest, std::fabs(em.wa[static_cast<std::size_t>(i)]));
  }
  scale += largest;
  if (check) {
    const double drift = std::fabs(E_updated - wk.E_current);
    sp.largest_drift = std::max(sp.largest_drift, drift);
    sp.largest_relative_drift = std::max(sp.largest_relative_drift, drift / scale);
    const double E = wk.E_current;
    bool same = E >= ww.lowbound && E <= ww.upbound && grain_index(E, ww.lowbound, ww.upbound, ww.dE) == wk.grain;
    for (int i = 0; i < em.n; ++i) same = same && sp.values.d[static_cast<std::size_t>(i)] > 0.0;
    if (!same || drift > sp.margin) throw SparseDriftTooLarge{ww.w, wk.k, drift, sp.margin};
  }
  sp.margin = 1e-8 * scale;
  sp.per_grain = 1.0 / ww.dE;
}

bool walk_step(const WindowWalk& ww, Walker& wk) {
  if (ww.step == StepKind::Sparse) return sparse_step(ww, wk);
  const EnergyModel& em = *ww.energy;
  const int n = em.n;
  int* nv = wk.trial.data1();
  const int* nvold = wk.current.data1();
  wk.nsteps += 1;

  // Proposal: every quantum number independently down (not below 0), up or unchanged.
  const double p = ww.p;
  const double p2 = 2.0 * p;
  bool changed = false;
  // Down by one when r <= p (a zero stays zero), up by one when p < r <= 2p: the two tests
  // are summed rather than branched on, as the outcome is random.
  for (int i = 0; i < n; ++i) {
    const double r = uniform_deviate(wk.stream);
    const int q = nvold[i];
    const int t = q - static_cast<int>((r <= p) & (q > 0)) + static_cast<int>((r > p) & (r <= p2));
    nv[i] = t;
    changed |= t != q;
  }

  std::int32_t* H = wk.visits.data1();
  double* g = wk.lng.data1();
  const int nold = wk.grain;
  bool out = false;
  int jnew = nold;
  double E = wk.E_current;
  if (changed) {
    E = walk_energy(em, wk.scratch, wk.trial);
    out = E < ww.lowbound || E > ww.upbound;
    if (!out) {
      jnew = grain_index(E, ww.lowbound, ww.upbound, ww.dE);
      out = jnew < 1 || jnew > ww.npw;
    }
    if (!out) out = walk_unbound(em, wk.scratch, wk.trial) == 1;
  }

  if (out) {
    wk.Nout += 1;
    H[nold - 1] += 1;
    g[nold - 1] += wk.lnf;
  } else {
    const double a = changed ? std::exp(g[nold - 1] - g[jnew - 1]) : 1.0;
    const double r = uniform_deviate(wk.stream);
    if (a < r) {
      wk.Nrej += 1;
      H[nold - 1] += 1;
      g[nold - 1] += wk.lnf;
    } else {
      H[jnew - 1] += 1;
      wk.grain = jnew;
      wk.Nacc += 1;
      g[jnew - 1] += wk.lnf;
      if (changed) {
        int* old = wk.current.data1();
        for (int i = 0; i < n; ++i) old[i] = nv[i];
        wk.E_current = E;
        walker_current_values(ww, wk);
      }
    }
  }

  if (ww.reaction != nullptr && wk.stage == 1) {
    wk.energy_sum(wk.grain) += wk.Ev_current;
    wk.frequency_sum(wk.grain) += wk.frequency_current;
  }

  if (wk.nsteps % kFlatnessInterval != 0) return false;
  flatness_check(ww, wk);
  return true;
}

namespace {

// The copy of a window's walk at its last point to go on from (every walker's arrays once more),
// by the name an allocation failure gives it.
constexpr const char* kSavedWalkName = "saved_walk";

// One window's walk as the scheduler runs it.
struct WindowRun {
  const WindowWalk* ww = nullptr;
  WindowProgress live;   // the walk as it goes
  WindowProgress saved;  // its latest point it can be continued from, as last saved
  int pending = 0;       // walkers of the stage not yet finished
  double start = 0.0;    // wall clock at which the window's walk would have begun, unstopped
  StageProgress progress;
};

// The shared state of a walk of several windows.
struct Scheduler {
  const RunContext* ctx = nullptr;
  const WalkControl* control = nullptr;
  std::vector<std::unique_ptr<WindowRun>> runs;
  std::mutex queue_lock;
  std::condition_variable ready;
  std::deque<std::pair<WindowRun*, int>> queue;  // (window, walker index) of walker-stages to run
  std::vector<std::pair<WindowRun*, int>> held;  // walker-stages stopped at a step boundary
  int windows_left = 0;
  int walking = 0;  // walker-stages being run now
  bool stopping = false;
  bool pausing = false;  // the walkers are stopping at their next step boundary
  bool interrupted = false;
  std::atomic<double> next_save{1e300};  // wall clock of the next save within stages
  std::atomic<bool> cancel{false};
  std::atomic<bool> pause{false};
  std::exception_ptr failure;
  // Every record this walk writes, to the windows' logs and the console: the job's lock of the
  // console when it has one, so that the walk's lines and the messages of a stop never mix.
  std::mutex own_output_lock;
  std::mutex* output_lock = &own_output_lock;
  std::mutex save_lock;   // the saved progress and its saving
  std::mutex watch_lock;  // the end of the walk, for the thread of the progress lines
  std::condition_variable watch_wake;
  bool walk_over = false;

  // Records of the window's log, kept in its text for a continued walk.
  void log(WindowRun& run, const std::string& text) {
    if (text.empty()) return;
    run.live.log_text += text;
    if (run.ww->log != nullptr) {
      *run.ww->log << text;
      run.ww->log->flush();
    }
  }

  void save() {
    if (control == nullptr || !control->save) return;
    std::vector<const WindowProgress*> all;
    for (const auto& r : runs) all.push_back(&r->saved);
    control->save(all);
  }

  // The walker-stages of the run's stage under way that have not finished, in walker order.
  void enqueue_stage(WindowRun& run) {
    for (int k = 0; k < run.progress.walkers; ++k) {
      run.progress.slots[static_cast<std::size_t>(k)].steps.store(0, std::memory_order_relaxed);
      run.progress.slots[static_cast<std::size_t>(k)].flatness.store(-1.0, std::memory_order_relaxed);
    }
    run.progress.began.store(wall_seconds(), std::memory_order_relaxed);
    run.progress.stage.store(run.live.stage, std::memory_order_relaxed);
    run.pending = 0;
    std::lock_guard<std::mutex> lk(queue_lock);
    for (int k = 0; k < static_cast<int>(run.live.walkers.size()); ++k) {
      if (run.live.walkers[static_cast<std::size_t>(k)].phase == WalkerPhase::finished) continue;
      run.pending += 1;
      queue.emplace_back(&run, k);
    }
    ready.notify_all();
  }

  // After walker k of the run finished its stage: its records and those of the walkers after it
  // that are finished too, in walker order; the combination when it was the last of the stage.
  void finish_walker(WindowRun& run, int k) {
    const WindowWalk& ww = *run.ww;
    WindowProgress& p = run.live;
    bool last = false;
    {
      std::lock_guard<std::mutex> lk(*output_lock);
      p.walkers[static_cast<std::size_t>(k)].phase = WalkerPhase::finished;
      while (p.next_log < static_cast<int>(p.walkers.size()) &&
             p.walkers[static_cast<std::size_t>(p.next_log)].phase == WalkerPhase::finished) {
        Walker& wk = p.walkers[static_cast<std::size_t>(p.next_log++)];
        log(run, wk.log);
        wk.log.clear();
      }
      last = --run.pending == 0;
    }
    if (!last) return;
    std::int64_t steps = 0;
    for (const Walker& wk : p.walkers) steps += stage_steps(wk);
    const double seconds = wall_seconds() - run.start;
    {
      std::lock_guard<std::mutex> lk(*output_lock);
      log(run, combine_walkers(ww, p.walkers, p.stage, p.out));
      char line[160];
      std::snprintf(line, sizeof line, " window %5d  stage %2d/%d  steps to flatness %14lld  time %12.1f s", ww.w,
                    p.stage, kStages, static_cast<long long>(steps), seconds);
      std::ostream& console = ctx->out(Channel::console);
      console << line;
      // A replica after the first is named.
      if (ww.replica > 1) console << "  replica " << ww.replica;
      console << '\n';
      console.flush();
    }
    p.out.stages.push_back({p.stage, steps, seconds});
    p.stage += 1;
    p.lnf = 0.5 * p.lnf;
    p.next_log = 0;
    for (Walker& wk : p.walkers) wk.phase = WalkerPhase::waiting;
    if (p.done()) p.out.lng = p.walkers.front().lng;
    p.seconds = seconds;
    {
      std::lock_guard<std::mutex> lk(save_lock);
      allocate_or_stop(*ctx, kSavedWalkName, [&] { run.saved = p; });
      save();
    }
    if (!p.done()) {
      enqueue_stage(run);
    } else {
      run.progress.stage.store(0, std::memory_order_relaxed);
      std::lock_guard<std::mutex> lk(queue_lock);
      windows_left -= 1;
      ready.notify_all();
    }
  }

  // With every walker stopped (queue_lock held): the progress of every window saved; then the
  // stopped walkers go on first, or the walk ends when it was interrupted.
  void save_stopped(std::unique_lock<std::mutex>&) {
    {
      std::lock_guard<std::mutex> lk(save_lock);
      const double now = wall_seconds();
      for (auto& r : runs) {
        r->live.seconds = now - r->start;
        allocate_or_stop(*ctx, kSavedWalkName, [&] { r->saved = r->live; });
      }
      save();
    }
    if (control != nullptr && control->interrupt != nullptr && control->interrupt->load()) {
      interrupted = true;
      stopping = true;
    } else {
      for (auto it = held.rbegin(); it != held.rend(); ++it) queue.push_front(*it);
      held.clear();
      pausing = false;
      pause.store(false);
      if (control != nullptr && control->save_every > 0.0) next_save.store(wall_seconds() + control->save_every);
    }
    ready.notify_all();
  }

  // The progress lines of the stages that run long, until the walk ends.
  void watch(double interval) {
    const auto tick = std::chrono::duration<double>(std::clamp(interval / 4.0, 0.01, 1.0));
    std::vector<int> stage_seen(runs.size(), 0);
    std::vector<double> last_line(runs.size(), 0.0);  // or the start of the stage
    std::unique_lock<std::mutex> lk(watch_lock);
    while (!walk_over) {
      watch_wake.wait_for(lk, tick);
      if (walk_over) return;
      const double now = wall_seconds();
      for (std::size_t i = 0; i < runs.size(); ++i) {
        const WindowRun& run = *runs[i];
        const int stage = run.progress.stage.load(std::memory_order_relaxed);
        if (stage == 0) continue;
        if (stage != stage_seen[i]) {
          stage_seen[i] = stage;
          last_line[i] = run.progress.began.load(std::memory_order_relaxed);
        }
        if (now - last_line[i] < interval) continue;
        last_line[i] = now;
        write_progress_line(run, stage, now);
      }
    }
  }

  void write_progress_line(const WindowRun& run, int stage, double now) {
    std::int64_t steps = 0;
    double least = -1.0;
    for (int k = 0; k < run.progress.walkers; ++k) {
      const StageProgress::Slot& slot = run.progress.slots[static_cast<std::size_t>(k)];
      steps += slot.steps.load(std::memory_order_relaxed);
      const double f = slot.flatness.load(std::memory_order_relaxed);
      if (f >= 0.0 && (least < 0.0 || f < least)) least = f;
    }
    char line[240];
    std::snprintf(line, sizeof line,
                  " window %5d  stage %2d/%d  walking: steps so far %14lld  flatness %7.4f of %6.4f  time %12.1f s",
                  run.ww->w, stage, kStages, static_cast<long long>(steps), least < 0.0 ? 0.0 : least, run.ww->flatness,
                  now - run.start);
    std::lock_guard<std::mutex> out(*output_lock);
    std::ostream& console = ctx->out(Channel::console);
    console << line;
    // A replica after the first is named, as on its stage lines.
    if (run.ww->replica > 1) console << "  replica " << run.ww->replica;
    console << '\n';
    console.flush();
  }

  void end_watch() {
    {
      std::lock_guard<std::mutex> lk(watch_lock);
      walk_over = true;
    }
    watch_wake.notify_all();
  }

  void work() {
    for (;;) {
      std::pair<WindowRun*, int> task;
      {
        std::unique_lock<std::mutex> lk(queue_lock);
        ready.wait(lk, [&] { return stopping || windows_left == 0 || (!pausing && !queue.empty()); });
        if (stopping || windows_left == 0) return;
        task = queue.front();
        queue.pop_front();
        walking += 1;
      }
      WindowRun& run = *task.first;
      const WindowWalk& ww = *run.ww;
      Walker& wk = run.live.walkers[static_cast<std::size_t>(task.second)];
      bool stopped = false;
      try {
        if (wk.phase == WalkerPhase::waiting) {
          begin_stage(*ctx, ww, wk, run.live.stage, run.live.lnf);
          // finish_walker reads the phases of the window's walkers under this lock.
          std::lock_guard<std::mutex> out(*output_lock);
          wk.phase = WalkerPhase::walking;
        }
        // A walker that stops at a step boundary (a save is due, or the job is being ended) has
        // every other stop too.
        stopped = !continue_stage(ww, wk);
        if (stopped) {
          std::lock_guard<std::mutex> lk(queue_lock);
          pausing = true;
          pause.store(true);
        } else {
          end_stage(ww, wk);
          finish_walker(run, task.second);
        }
      } catch (const WalkCancelled&) {
        std::lock_guard<std::mutex> lk(queue_lock);
        walking -= 1;
        ready.notify_all();
        return;
      } catch (const SparseDriftTooLarge& d) {
        std::exception_ptr stop;
        try {
          stop_this_rank(*ctx, {Channel::console},
                         {{"FATAL: window " + std::to_string(d.w) + ", walker " + std::to_string(d.k) +
                           ": the energy that STEP SPARSE updates move by move has drifted by " + show_real(d.drift) +
                           " cm-1 from its value from scratch, beyond the margin of " + show_real(d.margin) +
                           " cm-1 its tests keep"},
                          {"The walk cannot go on with STEP SPARSE; STEP FULL walks this input."}});
        } catch (...) {
          stop = std::current_exception();
        }
        std::lock_guard<std::mutex> lk(queue_lock);
        walking -= 1;
        fail(stop);
        return;
      } catch (...) {
        std::lock_guard<std::mutex> lk(queue_lock);
        walking -= 1;
        fail(std::current_exception());
        return;
      }
      std::unique_lock<std::mutex> lk(queue_lock);
      if (stopped) held.push_back(task);
      walking -= 1;
      if (pausing && walking == 0 && !stopping) {
        try {
          save_stopped(lk);
        } catch (...) {
          fail(std::current_exception());
        }
      }
      ready.notify_all();
    }
  }

  // A failure that ends the walk (queue_lock held): every thread stops and the caller gets it.
  void fail(std::exception_ptr e) {
    if (!failure) failure = e;
    stopping = true;
    cancel.store(true, std::memory_order_relaxed);
    ready.notify_all();
  }

  // work() on a thread of the pool or on the caller's: whatever escapes it ends the walk with
  // it, so that no thread waits for a walker that will never come.
  void run_worker() {
    try {
      work();
    } catch (...) {
      std::lock_guard<std::mutex> lk(queue_lock);
      fail(std::current_exception());
    }
  }
};

}  // namespace

WindowProgress start_progress(const RunContext& ctx, const WindowWalk& ww) {
  WindowProgress p;
  const int npw = ww.npw;
  allocate_or_stop(ctx, "H_check", [&] { p.out.visits.assign(npw, 0); });
  if (ww.reaction != nullptr) {
    allocate_or_stop(ctx, "TTF_ave", [&] { p.out.mean_frequency.assign(npw, 0.0); });
    allocate_or_stop(ctx, "EV_ave", [&] { p.out.mean_energy.assign(npw, 0.0); });
  }
  allocate_or_stop(ctx, "nvold_cache", [&] { p.walkers.reserve(static_cast<std::size_t>(ww.nwalkers)); });
  for (int k = 1; k <= ww.nwalkers; ++k) p.walkers.push_back(make_walker(ctx, ww, k));
  return p;
}

std::vector<WindowWalkOutput> walk_windows(const RunContext& ctx, const std::vector<WindowWalk>& windows, int threads,
                                           const WalkControl* control) {
  Scheduler sch;
  // Records written through the context (a stop's message) take the walk's own lock.
  RunContext local = ctx;
  if (local.output_lock == nullptr) local.output_lock = &sch.own_output_lock;
  sch.output_lock = local.output_lock;
  sch.ctx = &local;
  sch.control = control;
  std::vector<WindowWalk> walks = windows;
  for (WindowWalk& ww : walks) {
    ww.cancel = &sch.cancel;
    ww.pause = &sch.pause;
    ww.save_at = &sch.next_save;
    if (control != nullptr) ww.interrupt = control->interrupt;
  }
  const bool resumed = control != nullptr && control->resume != nullptr;
  const double now = wall_seconds();
  for (std::size_t i = 0; i < walks.size(); ++i) {
    auto run = std::make_unique<WindowRun>();
    run->ww = &walks[i];
    walks[i].progress = &run->progress;
    run->progress.walkers = walks[i].nwalkers;
    allocate_or_stop(ctx, "progress", [&] {
      run->progress.slots = std::make_unique<StageProgress::Slot[]>(static_cast<std::size_t>(walks[i].nwalkers));
    });
    if (resumed) {
      run->live = (*control->resume)[i];
      // Energy-model scratch is not progress: a fresh one for every walker. A walker stopped
      // inside its stage stands at a flatness test, where the sparse step's values are those
      // from scratch.
      for (Walker& wk : run->live.walkers) {
        wk.scratch = make_energy_scratch(*run->ww->energy);
        if (wk.phase == WalkerPhase::walking) reset_sparse(*run->ww, wk);
      }
    } else {
      run->live = start_progress(ctx, *run->ww);
    }
    run->start = now - run->live.seconds;
    sch.runs.push_back(std::move(run));
  }
  for (auto& run : sch.runs) {
    // The window's log from its start: its records so far, or its first records.
    const std::string text = resumed ? run->live.log_text : run->ww->prologue;
    run->live.log_text.clear();
    sch.log(*run, text);
    allocate_or_stop(ctx, kSavedWalkName, [&] { run->saved = run->live; });
  }
  if (control != nullptr && control->save_every > 0.0) sch.next_save.store(now + control->save_every);
  sch.save();
  for (auto& run : sch.runs) {
    if (run->live.done()) continue;
    sch.windows_left += 1;
  }
  for (auto& run : sch.runs) {
    if (run->live.done()) continue;
    // Records of walkers that had finished but waited for those before them are written as the
    // walk goes on; a stage whose walkers had all finished was combined before it was saved.
    sch.enqueue_stage(*run);
  }
  {
    const double every = control != nullptr ? control->progress_every : kProgressInterval;
    std::jthread watcher([&sch, every] { sch.watch(every); });
    // The watcher ends with the walk, however the walk ends.
    struct EndWatch {
      Scheduler& s;
      ~EndWatch() { s.end_watch(); }
    } end_watch{sch};
    {
      // As many threads as walkers can walk at once: a window's later stages have all its
      // walkers to share out, also when the walk goes on with few walkers left in its stage.
      int walkers = 0;
      for (const auto& run : sch.runs)
        if (!run->live.done()) walkers += static_cast<int>(run->live.walkers.size());
      const int helpers = std::min(threads, walkers) - 1;
      std::vector<std::jthread> pool;
      for (int t = 0; t < helpers; ++t) {
        try {
          pool.emplace_back([&sch] { sch.run_worker(); });
        } catch (const std::system_error&) {
          break;  // fewer threads walk the same walkers to the same bits
        }
      }
      sch.run_worker();
    }
  }
  if (sch.failure) std::rethrow_exception(sch.failure);
  if (sch.interrupted) throw WalkInterrupted{};
  std::vector<WindowWalkOutput> out;
  out.reserve(sch.runs.size());
  for (auto& run : sch.runs) {
    run->live.out.start = run->start;
    out.push_back(std::move(run->live.out));
  }
  return out;
}

WindowWalkOutput walk_window(const RunContext& ctx, const WindowWalk& ww) {
  return std::move(walk_windows(ctx, {ww}, 1).front());
}

}  // namespace tq
