#include "walk/window_loop.h"

#include "common/clock.h"
#include "common/format.h"

namespace tq {

int walking_rank(const WindowLayout& layout, int w, int nprocs) {
  return nprocs > 0 ? layout.window(w).owner % nprocs : 0;
}

std::vector<int> stood_in_owners(int nwind, int rank, int nprocs) {
  std::vector<int> owners;
  for (int v = rank; v < nwind; v += (nprocs > 0 ? nprocs : 1)) owners.push_back(v);
  return owners;
}

std::vector<WindowResult> run_windows(const RunContext& ctx, const WalkParameters& walk, const EnergyModel& energy,
                                      const ReactionCoordinate* reaction, const WindowLayout& layout,
                                      const std::map<int, std::ostream*>& logs, int threads) {
  std::vector<WindowWalk> walks;
  for (int w = 1; w <= layout.nwind(); ++w) {
    if (walking_rank(layout, w, ctx.nprocs) != ctx.rank) continue;
    const auto log = logs.find(layout.window(w).owner);
    std::ostream* out = log != logs.end() ? log->second : nullptr;
    if (walk.addwrite == 1 && out != nullptr) {
      write_list(*out, {"I am rank number", layout.window(w).owner, "and I am computing window number ", w});
      out->flush();
    }
    walks.push_back(window_walk(ctx, walk, energy, reaction, layout, w, out));
  }
  std::vector<WindowWalkOutput> walked = walk_windows(ctx, walks, threads);
  std::vector<WindowResult> results;
  for (std::size_t i = 0; i < walks.size(); ++i) {
    const double start = walked[i].start;
    results.push_back(finish_window(ctx, walk, layout, walks[i].w, walks[i].log, std::move(walked[i]), start));
  }
  return results;
}

}  // namespace tq
