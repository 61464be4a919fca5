#include "walk/window_loop.h"

#include <mpi.h>

namespace tq {

std::vector<WindowResult> run_windows(const RunContext& ctx, const WalkParameters& walk, const EnergyModel& energy,
                                      const ReactionCoordinate* reaction, const WindowLayout& layout) {
  std::vector<WindowResult> results;
  for (int w = 1; w <= layout.nwind(); ++w) {
    if (layout.window(w).owner != ctx.rank) continue;
    const double start = MPI_Wtime();
    if (walk.addwrite == 1)
      write_records(ctx, Channel::rank_log, {{"I am rank number", ctx.rank, "and I am computing window number ", w}});
    const WindowWalk ww = window_walk(ctx, walk, energy, reaction, layout, w);
    results.push_back(finish_window(ctx, walk, layout, w, walk_window(ctx, ww), start));
  }
  return results;
}

}  // namespace tq
