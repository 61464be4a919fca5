// The cost of a rank's state file: encoding the progress of a window and writing it beside its
// name and renaming it into place, for windows of the examples' size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/context.h"
#include "modes/coupled_modes.h"
#include "modes/energy.h"
#include "modes/reaction.h"
#include "walk/walk_state.h"
#include "walk/walker.h"

namespace {

using namespace tq;

// A window of `grains` grains and `walkers` walkers of six modes, the transition state's sums on.
WindowProgress progress_of(int grains, int walkers) {
  static RunContext ctx;
  static CoupledModeSet modes;
  modes.n = 6;
  modes.wa.assign(6, 1000.0);
  modes.xa.assign(6, 6, -1.0);
  static EnergyModel energy = build_energy_model(modes);
  static ReactionCoordinate rc;
  WindowWalk ww;
  ww.npw = grains;
  ww.nwalkers = walkers;
  ww.energy = &energy;
  ww.reaction = &rc;
  WindowProgress p = start_progress(ctx, ww);
  for (Walker& wk : p.walkers)
    for (int j = 1; j <= grains; ++j) wk.lng(j) = 0.5 * j;
  return p;
}

void BM_StateFile(benchmark::State& state) {
  const WindowProgress p = progress_of(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const WalkIdentity id{
      "tallimor", 1, "BENCH", 1, 1, 1, 0, static_cast<int>(state.range(1)), 0, {1}, {static_cast<int>(state.range(0))}};
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string b = encode_walk_state(id, {&p});
    bytes = b.size();
    if (!write_state_file("bench_walk_state.state", b).empty()) state.SkipWithError("write failed");
  }
  std::remove("bench_walk_state.state");
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_StateFile)->Args({2002, 4})->Args({2002, 8})->Args({20002, 8})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
