// Starting-point search of a walker.
#include "walk/start_state.h"

#include <mpi.h>

#include <cmath>

#include "common/format.h"

namespace tq {

namespace {

[[noreturn]] void start_not_found(RunContext& ctx) {
  if (ctx.console != nullptr) {
    write_list(*ctx.console, {"Starting point not found"});
    ctx.console->flush();
  }
  stop_this_rank();
}

}  // namespace

double find_start_state(RunContext& ctx, const WindowWalk& ww, EnergyModel& em, CoupledModeSet& modes,
                        RandomStream& rng, int k, int& nold, int max_attempts) {
  const int n = em.n;
  Array1<int>& nv = modes.nv;
  for (int i = 1; i <= n; ++i) nv(i) = 0;
  const double t = MPI_Wtime();
  // Without a mode to excite only the zero-point state exists, and it is never a start.
  if (n < 1) start_not_found(ctx);

  double E = 0.0;
  for (int a = 1;; ++a) {
    const double r = uniform_deviate(rng);
    const int i = static_cast<int>(std::ceil(static_cast<double>(n) * r));
    nv(i) += 1;
    E = walk_energy(em, nv);
    const int u = walk_unbound(em, nv);
    if (u == 1) {
      nv(i) -= 1;
    } else if (ww.lowbound <= E && E <= ww.upbound) {
      const int j = grain_index(E, ww.lowbound, ww.upbound, ww.dE);
      if (j >= 1 && j <= ww.npw) break;
      nv(i) -= 1;  // the top of the window lies beyond its last grain: an overshoot
    } else if (E > ww.upbound) {
      nv(i) -= 1;
    }
    if (a >= max_attempts) start_not_found(ctx);
  }

  if (ctx.rank_log != nullptr) {
    write_list(*ctx.rank_log, {"Starting point selection time:", MPI_Wtime() - t});
    ctx.rank_log->flush();
  }
  for (int i = 1; i <= n; ++i) modes.nvold(i) = nv(i);
  nold = grain_index(E, ww.lowbound, ww.upbound, ww.dE);
  if (ww.addwrite == 1 && ctx.rank_log != nullptr) {
    std::ostream& log = *ctx.rank_log;
    write_list(log, {"window ", ww.w, "walker ", k});
    write_list(log, {"Emin - Emax ", ww.lowbound, " - ", ww.upbound});
    write_list(log, {"energy ", E});
    std::vector<FmtValue> q{"quantum numbers "};
    for (int i = 1; i <= n; ++i) q.emplace_back(modes.nvold(i));
    write_list(log, q);
    write_list(log, {"nold ", nold});
    log.flush();
  }
  return E;
}

}  // namespace tq
