#pragma once
// The Wang-Landau walkers of one energy window.
#include "common/context.h"
#include "common/records.h"

namespace tq {

// Runs the 21 stages of every walker of window w (bounds lowbound(w)..upbound(w) of `win`,
// grain count ngrains_per_wind(w)) and clears the walker caches at the end. On return the
// window's common ln g is in arr.g(., 1, w) and, in the transition-state program, the per-grain
// means in columns w of arr.TTF_ave and arr.EV_ave. Writes the rank-log lines to ctx.rank_log
// and one progress line per finished stage to the console.
void walk_window(RunContext& ctx, const RunInput& in, CoupledModeSet& modes, const WindowTable& win, int w,
                 WalkArrays& arr);

}  // namespace tq
