// Starting-point search of a walker.
#include "walk/start_state.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "common/clock.h"
#include "common/format.h"

namespace tq {

namespace {

std::string cm1(double E) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", E);
  return b;
}

// "Starting point not found", then the window, the walker and why, and what can be done.
[[noreturn]] void start_not_found(const RunContext& ctx, const WindowWalk& ww, const Walker& wk,
                                  const std::string& why) {
  std::string which = "window " + std::to_string(ww.w) + " of " + std::to_string(ww.nwind);
  if (ww.replica > 1) which += ", replica " + std::to_string(ww.replica);
  which += ", walker " + std::to_string(wk.k);
  stop_this_rank(ctx, {Channel::console},
                 {{"Starting point not found"},
                  {which + ": " + why},
                  {"Each window needs a state of the coupled modes above their zero-point level: use fewer, wider "
                   "windows (--windows) or a larger Emax2, or check the frequencies and the anharmonicity matrix"}});
}

// The lowest bound state of one quantum above the zero-point level, or a negative value when no
// such state is bound: when it lies above the window, the window holds no start at all.
double lowest_one_quantum_state(const EnergyModel& em, Walker& wk) {
  Array1<int>& nv = wk.trial;
  double lowest = -1.0;
  for (int i = 1; i <= em.n; ++i) {
    for (int j = 1; j <= em.n; ++j) nv(j) = j == i ? 1 : 0;
    const double E = walk_energy(em, wk.scratch, nv);
    if (walk_unbound(em, wk.scratch, nv) != 1 && (lowest < 0.0 || E < lowest)) lowest = E;
  }
  return lowest;
}

}  // namespace

double find_start_state(const RunContext& ctx, const WindowWalk& ww, Walker& wk, int max_attempts) {
  const EnergyModel& em = *ww.energy;
  const int n = em.n;
  Array1<int>& nv = wk.trial;
  for (int i = 1; i <= n; ++i) nv(i) = 0;
  const double t = wall_seconds();
  // Without a mode to excite only the zero-point state exists, and it is never a start.
  if (n < 1) start_not_found(ctx, ww, wk, "there is no coupled mode to excite");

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
    if (a >= max_attempts) {
      const double lowest = lowest_one_quantum_state(em, wk);
      start_not_found(ctx, ww, wk,
                      "no bound state between " + cm1(ww.lowbound) + " and " + cm1(ww.upbound) + " cm-1 was met in " +
                          std::to_string(max_attempts) + " attempts of the climb from the zero-point level" +
                          (lowest > ww.upbound ? " (the lowest state one quantum above it lies at " + cm1(lowest) +
                                                     " cm-1, above the window)"
                                               : std::string()));
    }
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
