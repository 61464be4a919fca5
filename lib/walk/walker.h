#pragma once
// The Wang-Landau walkers of one energy window.
#include <cstdint>

#include "common/context.h"
#include "common/records.h"
#include "modes/energy.h"
#include "modes/random.h"

namespace tq {

inline constexpr int kStages = 21;                     // stages per window, ln f halved after each
inline constexpr int kFlatnessInterval = 10000;        // steps between flatness tests
inline constexpr std::int32_t kStepWrap = 2000000000;  // the step counter restarts here

// What the walk of window w reads from the window table and the input.
struct WindowWalk {
  int w = 0;
  double lowbound = 0.0, upbound = 0.0;  // energy range, both ends inclusive
  double dE = 0.0;                       // grain size
  int npw = 0;                           // ngrains_per_wind(w): the window's own grains
  double p = 0.0;                        // move probability of one quantum number
  double flatness = 0.0;
  int addwrite = 0;
  bool transition = true;  // stage-1 per-grain means (transition-state program)
};

WindowWalk window_walk(const RunContext& ctx, const RunInput& in, const CoupledModeSet& modes, const WindowTable& win,
                       int w);

// The live state of one walker during a stage. E_old, Ev_old and TTF_old belong to the current
// vector nvold (its energy by the selection rule, its second-order energy and the effective
// frequency of the reaction coordinate); they change only when a move is accepted.
struct WalkerState {
  int k = 0;  // walker number
  int stage = 1;
  double lnf = 1.0;
  int nold = 0;  // current grain
  std::int32_t Nout = 0, Nrej = 0, Nacc = 0;
  std::int32_t nsteps = 0, nwraps = 0;
  bool flat = false;
  double E_old = 0.0, Ev_old = 0.0, TTF_old = 0.0;
};

// min(0.25, 1/n), 1/n formed in single precision.
double move_probability(int n);

// Grain of energy E in a window: floor((E - lowbound)/dE) + 1, without the + 1 when E equals
// upbound exactly.
int grain_index(double E, double lowbound, double upbound, double dE);

// Histogram statistics over grains 1..G as the flatness test takes them: the smallest visited
// count (starting from `start`), the sum of the visited counts (as a double) and their number.
struct HistogramStats {
  std::int64_t hmin = 0;
  double hsum = 0.0;
  int hcount = 0;
};
HistogramStats histogram_stats(const std::int32_t* H, int G);
HistogramStats histogram_stats(const std::int64_t* H, int G);
// Hmin / (Hsum / Hcount), the figure of the "Actual Flatness" and "H_flatness" records.
double flatness_ratio(const HistogramStats& h);

// Fills the walker's derived values for its current vector modes.nvold (after the start-state
// search or after restoring a saved state): E_old and, for stage-1 means, Ev_old and TTF_old.
void walker_current_values(const RunInput& in, const WindowWalk& ww, EnergyModel& em, const CoupledModeSet& modes,
                           WalkerState& st);

// One Wang-Landau step of walker st.k on window ww.w: proposal, window, grain and unbound tests,
// acceptance, the one histogram and ln g raise of the grain stood on, the stage-1 sums
// (transition-state program), and every 10000 steps the flatness test and the step wrap.
// A state whose grain would lie beyond the window's ngrains_per_wind grains counts as outside.
void walk_step(RunContext& ctx, const RunInput& in, const WindowWalk& ww, EnergyModel& em, CoupledModeSet& modes,
               RandomStream& rng, WalkArrays& arr, WalkerState& st);

// Runs the 21 stages of every walker of window w (bounds lowbound(w)..upbound(w) of `win`,
// grain count ngrains_per_wind(w)) and clears the walker caches at the end. On return the
// window's common ln g is in arr.g(., 1, w) and, in the transition-state program, the per-grain
// means in columns w of arr.TTF_ave and arr.EV_ave. Writes the rank-log lines to ctx.rank_log
// and one progress line per finished stage to the console.
void walk_window(RunContext& ctx, const RunInput& in, CoupledModeSet& modes, const WindowTable& win, int w,
                 WalkArrays& arr);

}  // namespace tq
