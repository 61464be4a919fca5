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

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "common/clock.h"
#include "common/format.h"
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
  if (wk.nsteps == kStepWrap) {
    if (ww.integer_limit_log && ww.addwrite == 1)
      wk.log += list_record({"Integer limit exceeded! Exit from random walk."});
    wk.nsteps = 0;
    wk.nwraps += 1;
  }
}

// One walker through one stage: seeding and the start (stage 1) or the state it stands on, steps
// until its histogram is flat, its records, and in stage 1 the sums turned into means.
void walker_stage(const RunContext& ctx, const WindowWalk& ww, Walker& wk, int stage, double lnf) {
  const int npw = ww.npw;
  if (ww.before_stage != nullptr) ww.before_stage(ww.w, wk.k, stage);
  wk.stage = stage;
  wk.lnf = lnf;
  for (int j = 1; j <= npw; ++j) wk.visits(j) = 0;
  if (stage == 1) {
    seed_stream(wk.stream, walker_seed(ww.seedmod, wk.k, ww.w, ww.nwalkers));
    wk.lnf = 1.0;
    wk.E_current = find_start_state(ctx, ww, wk);
  } else {
    wk.E_current = walk_energy(*ww.energy, wk.scratch, wk.current);
  }
  walker_current_values(ww, wk);
  if (ww.addwrite == 1)
    wk.log += format_records("(' Iteration =', I3, '/', I2, 5X, 'f = ', 1P, E10.2, 5X, 'p = ', 1P, E10.3)",
                             {wk.stage, kStages, wk.lnf, ww.p});

  wk.nsteps = wk.nwraps = 0;
  wk.Nout = wk.Nrej = wk.Nacc = 0;
  wk.flat = false;
  while (!wk.flat) {
    walk_step(ww, wk);
    if (wk.nsteps % kFlatnessInterval == 0 && ww.cancel != nullptr && ww.cancel->load(std::memory_order_relaxed))
      throw WalkCancelled{};
  }

  if (ww.addwrite == 1) {
    wk.log +=
        list_record({"rank", ww.log_rank, "f", wk.stage, "Steps to flatness: ", wk.nsteps, "+ 2E+09 * ", wk.nwraps});
    wk.log += list_record({"Nout ", wk.Nout, "Nrej ", wk.Nrej, "Nacc ", wk.Nacc});
    wk.log += list_record({});
    wk.log += list_record({"Actual Flatness", flatness_ratio(histogram_stats(wk.visits.data1(), npw))});
    wk.log += list_record({});
  }

  if (ww.reaction != nullptr && stage == 1) {
    for (int j = 1; j <= npw; ++j) {
      const std::int32_t h = wk.visits(j);
      if (h > 0) {
        wk.frequency_sum(j) /= static_cast<double>(h);
        wk.energy_sum(j) /= static_cast<double>(h);
      }
    }
  }
}

// Writes the walker's records to the window's log, flushed, and empties them.
void write_walker_log(const WindowWalk& ww, Walker& wk) {
  if (!wk.log.empty() && ww.log != nullptr) {
    *ww.log << wk.log;
    ww.log->flush();
  }
  wk.log.clear();
}

// Combining the walkers after a stage: the cumulative histogram, the stage-1 means and the
// common ln g.
void combine_walkers(const WindowWalk& ww, std::vector<Walker>& walkers, int stage, WindowWalkOutput& out) {
  const int npw = ww.npw;
  for (const Walker& wk : walkers)
    for (int j = 1; j <= npw; ++j) out.visits(j) += wk.visits(j);
  if (ww.log != nullptr) {
    write_list(*ww.log, {"H_flatness", flatness_ratio(histogram_stats(out.visits.data1(), npw))});
    ww.log->flush();
  }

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
  ww.flatness = walk.flatness;
  ww.addwrite = walk.addwrite;
  ww.seedmod = walk.seedmod;
  ww.nwalkers = walk.nwalkers;
  ww.energy = &energy;
  ww.reaction = reaction;
  ww.integer_limit_log = ctx.program().integer_limit_log;
  ww.log = log;
  ww.log_rank = layout.window(w).owner;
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

void walk_step(const WindowWalk& ww, Walker& wk) {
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

  if (wk.nsteps % kFlatnessInterval == 0) flatness_check(ww, wk);
}

namespace {

// One window's walk as the scheduler runs it.
struct WindowRun {
  const WindowWalk* ww = nullptr;
  std::vector<Walker> walkers;
  WindowWalkOutput out;
  int stage = 1;
  double lnf = 1.0;
  int pending = 0;         // walkers of the stage still walking
  int next_log = 0;        // the first walker whose records of this stage are not yet written
  std::vector<bool> done;  // walkers of the stage that have finished
};

// The shared state of a walk of several windows.
struct Scheduler {
  const RunContext* ctx = nullptr;
  std::vector<std::unique_ptr<WindowRun>> runs;
  std::mutex queue_lock;
  std::condition_variable ready;
  std::deque<std::pair<WindowRun*, int>> queue;  // (window, walker index) of walker-stages to run
  int windows_left = 0;
  bool stopping = false;
  std::atomic<bool> cancel{false};
  std::exception_ptr failure;
  std::mutex output_lock;  // every record this walk writes, to the windows' logs and the console

  void enqueue_stage(WindowRun& run) {
    run.pending = static_cast<int>(run.walkers.size());
    run.next_log = 0;
    run.done.assign(run.walkers.size(), false);
    std::lock_guard<std::mutex> lk(queue_lock);
    for (int k = 0; k < static_cast<int>(run.walkers.size()); ++k) queue.emplace_back(&run, k);
    ready.notify_all();
  }

  // After walker k of the run finished its stage: its records and those of the walkers after it
  // that are finished too, in walker order; the combination when it was the last of the stage.
  void finish_walker(WindowRun& run, int k) {
    const WindowWalk& ww = *run.ww;
    bool last = false;
    {
      std::lock_guard<std::mutex> lk(output_lock);
      run.done[static_cast<std::size_t>(k)] = true;
      while (run.next_log < static_cast<int>(run.walkers.size()) && run.done[static_cast<std::size_t>(run.next_log)])
        write_walker_log(ww, run.walkers[static_cast<std::size_t>(run.next_log++)]);
      last = --run.pending == 0;
    }
    if (!last) return;
    std::int64_t steps = 0;
    for (const Walker& wk : run.walkers)
      steps += static_cast<std::int64_t>(wk.nsteps) + static_cast<std::int64_t>(kStepWrap) * wk.nwraps;
    const double seconds = wall_seconds() - run.out.start;
    {
      std::lock_guard<std::mutex> lk(output_lock);
      combine_walkers(ww, run.walkers, run.stage, run.out);
      char line[160];
      std::snprintf(line, sizeof line, " window %5d  stage %2d/%d  steps to flatness %14lld  time %12.1f s\n", ww.w,
                    run.stage, kStages, static_cast<long long>(steps), seconds);
      std::ostream& console = ctx->out(Channel::console);
      console << line;
      console.flush();
    }
    run.out.stages.push_back({run.stage, steps, seconds});
    if (run.stage < kStages) {
      run.stage += 1;
      run.lnf = 0.5 * run.lnf;
      enqueue_stage(run);
    } else {
      run.out.lng = std::move(run.walkers.front().lng);
      std::lock_guard<std::mutex> lk(queue_lock);
      windows_left -= 1;
      ready.notify_all();
    }
  }

  void work() {
    for (;;) {
      std::pair<WindowRun*, int> task;
      {
        std::unique_lock<std::mutex> lk(queue_lock);
        ready.wait(lk, [&] { return stopping || windows_left == 0 || !queue.empty(); });
        if (stopping || queue.empty()) return;
        task = queue.front();
        queue.pop_front();
      }
      WindowRun& run = *task.first;
      try {
        walker_stage(*ctx, *run.ww, run.walkers[static_cast<std::size_t>(task.second)], run.stage, run.lnf);
        finish_walker(run, task.second);
      } catch (const WalkCancelled&) {
        return;
      } catch (...) {
        std::lock_guard<std::mutex> lk(queue_lock);
        if (!failure) failure = std::current_exception();
        stopping = true;
        cancel.store(true, std::memory_order_relaxed);
        ready.notify_all();
        return;
      }
    }
  }
};

}  // namespace

std::vector<WindowWalkOutput> walk_windows(const RunContext& ctx, const std::vector<WindowWalk>& windows, int threads) {
  Scheduler sch;
  // Records written through the context (a stop's message) take the walk's own lock.
  RunContext local = ctx;
  if (local.output_lock == nullptr) local.output_lock = &sch.output_lock;
  sch.ctx = &local;
  std::vector<WindowWalk> walks = windows;
  for (WindowWalk& ww : walks) ww.cancel = &sch.cancel;
  for (const WindowWalk& ww : walks) {
    auto run = std::make_unique<WindowRun>();
    run->ww = &ww;
    const int npw = ww.npw;
    allocate_or_stop(ctx, "H_check", [&] { run->out.visits.assign(npw, 0); });
    if (ww.reaction != nullptr) {
      allocate_or_stop(ctx, "TTF_ave", [&] { run->out.mean_frequency.assign(npw, 0.0); });
      allocate_or_stop(ctx, "EV_ave", [&] { run->out.mean_energy.assign(npw, 0.0); });
    }
    run->walkers.reserve(static_cast<std::size_t>(ww.nwalkers));
    for (int k = 1; k <= ww.nwalkers; ++k) run->walkers.push_back(make_walker(ctx, ww, k));
    sch.runs.push_back(std::move(run));
  }
  sch.windows_left = static_cast<int>(sch.runs.size());
  for (auto& run : sch.runs) {
    run->out.start = wall_seconds();
    sch.enqueue_stage(*run);
  }
  {
    std::vector<std::jthread> pool;
    const int helpers = std::min(threads, static_cast<int>(sch.queue.size())) - 1;
    for (int t = 0; t < helpers; ++t) pool.emplace_back([&sch] { sch.work(); });
    sch.work();
  }
  if (sch.failure) std::rethrow_exception(sch.failure);
  std::vector<WindowWalkOutput> out;
  out.reserve(sch.runs.size());
  for (auto& run : sch.runs) out.push_back(std::move(run->out));
  return out;
}

WindowWalkOutput walk_window(const RunContext& ctx, const WindowWalk& ww) {
  return std::move(walk_windows(ctx, {ww}, 1).front());
}

}  // namespace tq
