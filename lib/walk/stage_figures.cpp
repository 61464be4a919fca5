/*
 * Gathers the step counts and times of the walk stages on rank 0 by summing flat arrays that are
 * zero except in a rank's own windows. All ranks must call it with the same layout, and a window
 * may come from one rank only, or its figures would be added together.
 */
#include "walk/stage_figures.h"

#include <mpi.h>

#include <cstddef>
#include <cstdint>

namespace tq {

std::vector<WindowStages> reduce_stage_figures(const RunContext& ctx, const WindowLayout& layout,
                                               const std::vector<WindowResult>& mine) {
  const int nwind = layout.nwind();
  const std::size_t cells = static_cast<std::size_t>(nwind) * kStages;
  std::vector<int> count(static_cast<std::size_t>(nwind), 0), count_red;
  std::vector<std::int64_t> steps(cells, 0), steps_red;
  std::vector<double> seconds(cells, 0.0), seconds_red;
  if (ctx.rank == 0) {
    count_red.assign(count.size(), 0);
    steps_red.assign(cells, 0);
    seconds_red.assign(cells, 0.0);
  }
  for (const WindowResult& r : mine) {
    const std::size_t w = static_cast<std::size_t>(r.w - 1);
    int n = 0;
    for (const StageFigure& f : r.stages) {
      if (f.stage < 1 || f.stage > kStages) continue;
      // Cells run stage by stage within a window, so window 2 starts at cell kStages. Rank 0
      // unpacks with the same formula.
      const std::size_t cell = w * kStages + static_cast<std::size_t>(f.stage - 1);
      steps[cell] = f.steps;
      seconds[cell] = f.seconds;
      n = f.stage > n ? f.stage : n;
    }
    // This is the highest stage number seen, not the number of entries, so a skipped lower stage
    // would be returned with zero figures.
    count[w] = n;
  }
  // MPI reads the receive buffer only on the root, so the other ranks may pass a null pointer.
  MPI_Reduce(count.data(), ctx.rank == 0 ? count_red.data() : nullptr, nwind, MPI_INT, MPI_SUM, 0, MPI_COMM_WORLD);
  MPI_Reduce(steps.data(), ctx.rank == 0 ? steps_red.data() : nullptr, static_cast<int>(cells), MPI_INT64_T, MPI_SUM, 0,
             MPI_COMM_WORLD);
  MPI_Reduce(seconds.data(), ctx.rank == 0 ? seconds_red.data() : nullptr, static_cast<int>(cells), MPI_DOUBLE, MPI_SUM,
             0, MPI_COMM_WORLD);
  std::vector<WindowStages> all;
  if (ctx.rank != 0) return all;
  for (int w = 1; w <= nwind; ++w) {
    WindowStages ws;
    ws.w = w;
    const std::size_t base = static_cast<std::size_t>(w - 1) * kStages;
    for (int s = 1; s <= count_red[static_cast<std::size_t>(w - 1)] && s <= kStages; ++s) {
      const std::size_t cell = base + static_cast<std::size_t>(s - 1);
      ws.stages.push_back({s, steps_red[cell], seconds_red[cell]});
    }
    all.push_back(std::move(ws));
  }
  return all;
}

}  // namespace tq
