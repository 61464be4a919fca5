// Starting-point search of a walker.
#include "walk/start_state.h"

#include <cmath>

#include "common/clock.h"
#include "common/format.h"

namespace tq {

namespace {

[[noreturn]] void start_not_found(const RunContext& ctx) {
  stop_this_rank(ctx, {Channel::console}, {{"Starting point not found"}});
}

}  // namespace

double find_start_state(const RunContext& ctx, const WindowWalk& ww, Walker& wk, int max_attempts) {
  const EnergyModel& em = *ww.energy;
  const int n = em.n;
  Array1<int>& nv = wk.trial;
  for (int i = 1; i <= n; ++i) nv(i) = 0;
  const double t = wall_seconds();
  // Without a mode to excite only the zero-point state exists, and it is never a start.
  if (n < 1) start_not_found(ctx);

  double E = 0.0;
  for (int a = 1;; ++a) {
    const double r = uniform_deviate(wk.stream);
    const int i = static_cast<int>(std::ceil(static_cast<double>(n) * r));
    nv(i) += 1;
    E = walk_energy(em, wk.scratch, nv);
    const int u = walk_unbound(em, wk.scratch, nv);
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

  wk.log += list_record({"Starting point selection time:", wall_seconds() - t});
  for (int i = 1; i <= n; ++i) wk.current(i) = nv(i);
  wk.grain = grain_index(E, ww.lowbound, ww.upbound, ww.dE);
  if (ww.addwrite == 1) {
    wk.log += list_record({"window ", ww.w, "walker ", wk.k});
    wk.log += list_record({"Emin - Emax ", ww.lowbound, " - ", ww.upbound});
    wk.log += list_record({"energy ", E});
    std::vector<FmtValue> q{"quantum numbers "};
    for (int i = 1; i <= n; ++i) q.emplace_back(wk.current(i));
    wk.log += list_record(q);
    wk.log += list_record({"nold ", wk.grain});
  }
  return E;
}

}  // namespace tq
