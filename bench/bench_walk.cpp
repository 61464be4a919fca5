// Cost of one Wang-Landau step, with the full step and the sparse one (STEP FULL, STEP SPARSE), for
// second-order systems of 6 to 100 coupled modes, for 12 modes with 20 cubic and 40 quartic
// constants and for 60 modes with 50 cubic and 100 quartic ones; the energy and unbound test
// alone; the moves of a sparse proposal and one draw of the generator; the walk of a whole window
// with either step, for 60 modes with 100 quartic constants (with the process's peak resident
// memory) and for 6, 30 and 60 second-order modes; the quartic energies of two states, one after
// the other or interleaved; and a window of four walkers on one thread and on four.
#include <benchmark/benchmark.h>
#include <mpi.h>
#include <sys/resource.h>

#include <memory>
#include <random>
#include <sstream>

#include "common/context.h"
#include "modes/coupled_modes.h"
#include "modes/energy.h"
#include "modes/move_sampler.h"
#include "modes/random.h"
#include "modes/reaction.h"
#include "walk/start_state.h"
#include "walk/walk_input.h"
#include "walk/walker.h"
#include "walk/windows.h"

namespace {

using namespace tq;

struct Bench {
  std::ostringstream console, log;
  RunContext ctx;
  CoupledModeSet modes;
  ReactionCoordinate reaction;
  EnergyModel energy;
  WalkParameters walk;
  WindowLayout layout;
  WindowWalk ww;
};

// n modes of 300..3300 cm-1 with diagonal anharmonicities of -2..-12 and couplings of -2..2;
// ncubic and nquartic random constants of a few cm-1 and a few tenths; one window [low, up].
std::unique_ptr<Bench> make_bench(int n, int ncubic, int nquartic, double low, double up, double dE, int nwalkers,
                                  StepKind step = StepKind::Full) {
  auto b = std::make_unique<Bench>();
  b->ctx.attach(Channel::console, &b->console);
  b->ctx.attach(Channel::rank_log, &b->log);
  std::mt19937_64 gen(12345 + n);
  std::uniform_real_distribution<double> U(0.0, 1.0);
  CoupledModeSet& m = b->modes;
  ReactionCoordinate& rc = b->reaction;
  m.n = n;
  m.wa.assign(n, 0.0);
  m.xa.assign(n, n, 0.0);
  rc.XI.assign(n, 0.0);
  for (int i = 1; i <= n; ++i) {
    m.wa(i) = 300.0 + 3000.0 * U(gen);
    rc.XI(i) = 10.0 * U(gen) - 5.0;
    for (int j = 1; j <= i; ++j) m.xa(i, j) = m.xa(j, i) = i == j ? -2.0 - 10.0 * U(gen) : 4.0 * U(gen) - 2.0;
  }
  auto idx = [&] { return 1 + static_cast<int>(U(gen) * n); };
  for (int c = 0; c < ncubic; ++c) m.cubic.push_back({idx(), idx(), idx(), 6.0 * U(gen) - 3.0});
  for (int c = 0; c < nquartic; ++c) m.quartic.push_back({idx(), idx(), idx(), idx(), 0.4 * U(gen) - 0.2});
  m.ncubic = ncubic;
  m.nquartic = nquartic;
  rc.wF = 1500.0;
  b->energy = build_energy_model(m);
  b->walk.nwalkers = nwalkers;
  b->walk.flatness = 0.8;
  b->walk.step = step;
  const int npw = static_cast<int>((up - low) / dE);
  WindowLayout& layout = b->layout;
  layout.grid.dE = dE;
  layout.grid.Emin = low;
  layout.grid.Emax = up;
  layout.grid.ngrains = npw;
  layout.windows.assign(1);
  EnergyWindow& win = layout.windows(1);
  win.ngrains_per_chunk = npw;
  win.ngrains_per_wind = npw;
  win.lowbound = low;
  win.upbound = up;
  layout.ngrains_per_wind_max = npw;
  b->ww = window_walk(b->ctx, b->walk, b->energy, &b->reaction, layout, 1, nullptr);
  return b;
}

// Steps of one walker in a later stage (ln f = 2^-10, no per-grain means), after a warm-up, with
// the full step or the sparse one. The sparse step's counters: the moved modes per proposal and
// the deviates a proposal draws (the full step draws n, and one more for the acceptance unless the
// move goes out), the share of its proposals decided from scratch, and the largest drift of its
// updated energy from the one from scratch at the recomputations (cm-1, and relative to the scale
// of its margin).
void walk_steps(benchmark::State& state, int n, int ncubic, int nquartic, StepKind step) {
  auto b = make_bench(n, ncubic, nquartic, 5000.0, 15000.0, 10.0, 1, step);
  WindowWalk& ww = b->ww;
  ww.flatness = 2.0;  // never flat: the walk goes on for as long as it is timed
  Walker wk = make_walker(b->ctx, ww, 1);
  seed_stream(wk.stream, walker_seed(0, 1, 1, 1));
  wk.stage = 2;
  wk.lnf = 1.0 / 1024;
  wk.E_current = find_start_state(b->ctx, ww, wk);
  reset_sparse(ww, wk);
  for (int t = 0; t < 200000; ++t) walk_step(ww, wk);
  const std::int64_t scratch0 = wk.sparse.decided_from_scratch;
  const double steps0 = static_cast<double>(wk.Nout) + wk.Nrej + wk.Nacc;
  for (auto _ : state) walk_step(ww, wk);
  const double steps = static_cast<double>(wk.Nout) + wk.Nrej + wk.Nacc;
  state.counters["out"] = wk.Nout / steps;
  state.counters["accepted"] = wk.Nacc / steps;
  if (step == StepKind::Sparse) {
    state.counters["from_scratch"] = static_cast<double>(wk.sparse.decided_from_scratch - scratch0) / (steps - steps0);
    state.counters["drift_rel"] = wk.sparse.largest_relative_drift;
    state.counters["drift_cm"] = wk.sparse.largest_drift;
    // The deviates and moved modes of as many proposals again, drawn from a copy of the stream.
    RandomStream mirror = wk.stream, counted = wk.stream;
    std::vector<ModeMove> moves(static_cast<std::size_t>(n));
    double moved = 0.0;
    const int draws = 100000;
    for (int t = 0; t < draws; ++t) moved += draw_moves(*ww.moves, mirror, moves.data());
    long long deviates = 0;
    while (counted.idum != mirror.idum || counted.iy != mirror.iy) {
      (void)uniform_deviate(counted);
      ++deviates;
    }
    state.counters["moved"] = moved / draws;
    state.counters["proposal_deviates"] = static_cast<double>(deviates) / draws;
  }
}

// Second order, n coupled modes.
void BM_WalkStep(benchmark::State& state) {
  walk_steps(state, static_cast<int>(state.range(0)), 0, 0, static_cast<StepKind>(state.range(1)));
}
BENCHMARK(BM_WalkStep)->ArgNames({"n", "sparse"})->ArgsProduct({{6, 10, 15, 20, 30, 45, 60, 80, 100}, {0, 1}});

void BM_WalkStepQuartic12(benchmark::State& state) {
  walk_steps(state, 12, 20, 40, static_cast<StepKind>(state.range(0)));
}
BENCHMARK(BM_WalkStepQuartic12)->ArgName("sparse")->Arg(0)->Arg(1);

// 60 modes with 50 cubic and 100 quartic constants.
void BM_WalkStepN60Cubic50Quartic100(benchmark::State& state) {
  walk_steps(state, 60, 50, 100, static_cast<StepKind>(state.range(0)));
}
BENCHMARK(BM_WalkStepN60Cubic50Quartic100)->ArgName("sparse")->Arg(0)->Arg(1);

// The energy and unbound test of one state, for comparison with the step.
void BM_EnergyAndUnbound(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool quartic = state.range(1) != 0;
  auto b = make_bench(n, quartic ? 20 : 0, quartic ? 40 : 0, 0.0, 10.0, 10.0, 1);
  EnergyScratch scratch = make_energy_scratch(b->energy);
  Array1<int> q;
  q.assign(n, 0);
  for (int i = 1; i <= n; ++i) q(i) = i % 3;
  const int what = static_cast<int>(state.range(2));
  for (auto _ : state) {
    if (what != 2) benchmark::DoNotOptimize(walk_energy(b->energy, scratch, q));
    if (what != 1) benchmark::DoNotOptimize(walk_unbound(b->energy, scratch, q));
  }
}
// Third argument: 0 both, 1 energy only, 2 unbound test only.
BENCHMARK(BM_EnergyAndUnbound)->ArgsProduct({{6, 15, 30}, {0}, {0, 1, 2}})->ArgsProduct({{12}, {1}, {0, 1, 2}});

// The quartic energy sums of two states (two walkers' proposals): one after the other, as every
// walker runs today, or interleaved in one loop with an accumulator each, which hides part of the
// latency of the ordered additions. Each sum keeps its order, so both forms give the same bits.
void BM_QuarticEnergyOfTwoStates(benchmark::State& state) {
  const int n = 20;
  auto b = make_bench(n, 20, 200, 0.0, 10.0, 10.0, 1);
  const std::vector<EnergyTerm4>& terms = b->energy.e4;
  std::vector<double> v(n + 1), w(n + 1);
  v[0] = w[0] = 1.0;
  for (int i = 1; i <= n; ++i) {
    v[static_cast<std::size_t>(i)] = (i % 3) + 0.5;
    w[static_cast<std::size_t>(i)] = (i % 4) + 0.5;
  }
  const bool interleaved = state.range(0) != 0;
  auto at = [](const std::vector<double>& x, int k) { return x[static_cast<std::size_t>(k)]; };
  double E = 0.0, F = 0.0;
  for (auto _ : state) {
    E = 0.0;
    F = 0.0;
    if (interleaved) {
      for (const EnergyTerm4& t : terms) {
        E += (((at(v, t.a) * at(v, t.b)) * at(v, t.c)) * at(v, t.d)) * t.coef;
        F += (((at(w, t.a) * at(w, t.b)) * at(w, t.c)) * at(w, t.d)) * t.coef;
      }
    } else {
      for (const EnergyTerm4& t : terms) E += (((at(v, t.a) * at(v, t.b)) * at(v, t.c)) * at(v, t.d)) * t.coef;
      for (const EnergyTerm4& t : terms) F += (((at(w, t.a) * at(w, t.b)) * at(w, t.c)) * at(w, t.d)) * t.coef;
    }
    benchmark::DoNotOptimize(E);
    benchmark::DoNotOptimize(F);
  }
  state.counters["terms"] = static_cast<double>(terms.size());
}
// Argument: 0 one sum after the other, 1 interleaved.
BENCHMARK(BM_QuarticEnergyOfTwoStates)->Arg(0)->Arg(1);

// The moves of one sparse proposal of n modes.
void BM_DrawMoves(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const MoveSampler sampler = make_move_sampler(n, move_probability(n));
  RandomStream rng;
  seed_stream(rng, walker_seed(0, 1, 1, 1));
  std::vector<ModeMove> moves(static_cast<std::size_t>(n));
  for (auto _ : state) benchmark::DoNotOptimize(draw_moves(sampler, rng, moves.data()));
}
BENCHMARK(BM_DrawMoves)->Arg(6)->Arg(30)->Arg(100);

// One draw of the generator.
void BM_UniformDeviate(benchmark::State& state) {
  RandomStream rng;
  seed_stream(rng, walker_seed(0, 1, 1, 1));
  for (auto _ : state) benchmark::DoNotOptimize(uniform_deviate(rng));
}
BENCHMARK(BM_UniformDeviate);

// A whole window (21 stages, two walkers) at 60 modes with 100 quartic constants, with the full
// step and the sparse one; the steps differ between the two (another stream), so the figure to
// compare is the time per step.
void BM_WalkWindowN60Quartic100(benchmark::State& state) {
  const StepKind step = static_cast<StepKind>(state.range(0));
  double steps = 0.0;
  for (auto _ : state) {
    auto b = make_bench(60, 0, 100, 0.0, 1500.0, 50.0, 2, step);
    const WindowWalkOutput out = walk_window(b->ctx, b->ww);
    for (int j = 1; j <= out.visits.size(); ++j) steps += static_cast<double>(out.visits(j));
  }
  state.counters["steps"] = steps / static_cast<double>(state.iterations());
  state.counters["time_per_step"] =
      benchmark::Counter(steps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["peak_rss_MB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_WalkWindowN60Quartic100)->ArgName("sparse")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

// A whole window (21 stages, two walkers) of n second-order modes, over the lowest 3000 cm-1
// above the zero-point level in grains of 50 cm-1.
void BM_WalkWindow(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const StepKind step = static_cast<StepKind>(state.range(1));
  double steps = 0.0;
  for (auto _ : state) {
    auto b = make_bench(n, 0, 0, 0.0, 3000.0, 50.0, 2, step);
    const WindowWalkOutput out = walk_window(b->ctx, b->ww);
    for (int j = 1; j <= out.visits.size(); ++j) steps += static_cast<double>(out.visits(j));
  }
  state.counters["steps"] = steps / static_cast<double>(state.iterations());
  state.counters["time_per_step"] =
      benchmark::Counter(steps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WalkWindow)
    ->ArgNames({"n", "sparse"})
    ->ArgsProduct({{6, 30, 60}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// A whole window of 6 modes (21 stages, four walkers) on 1 and on 4 threads: the walkers of a
// stage run at once, so the stage lasts as long as its slowest walker. The CPU time against the
// one-thread walk shows what the threads cost beyond the walk itself (cache lines shared
// between walkers show up here).
void BM_WindowOfFourWalkersOnThreads(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    auto b = make_bench(6, 0, 0, 0.0, 12000.0, 50.0, 4);
    const std::vector<WindowWalkOutput> out = walk_windows(b->ctx, {b->ww}, threads);
    benchmark::DoNotOptimize(out.front().lng.data1());
  }
}
BENCHMARK(BM_WindowOfFourWalkersOnThreads)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  MPI_Finalize();
  return 0;
}
