#pragma once
// From per-window ln g to one curve: the reference grain and relative counts of each window,
// the sums of the windows over the ranks onto rank 0, the load report, and the join of the
// windows through their overlaps.
#include "common/arrays.h"
#include "common/context.h"
#include "common/records.h"

namespace tq {

// Per-window finish of window w on its rank, right after its walk: ref(w) (first grain whose
// common ln g, arr.g(., 1, w), is not zero), column w of Tw, wind_time(w) = MPI_Wtime() -
// start_time, and the rank-log records when in.addwrite is 1. A reference grain that the
// overlap cannot carry (beyond the window's own borrowed grains, or beyond those of the window
// below, whose grain ngrains_per_chunk(w-1) + ref(w) the join reads) stops this rank with
// "*** Try with wider overlap ***" on the console when there is more than one window.
void finish_window(RunContext& ctx, const RunInput& in, WindowTable& win, int w, WalkArrays& arr, double start_time);

// Sum-reductions onto rank 0, in this order: ref, Tw, (transition-state program) TTF_ave and
// EV_ave, wind_time. Then grid.Emin = lowbound(1) and lowbound, upbound and g_ave are released.
void reduce_windows(RunContext& ctx, GrainGrid& grid, WindowTable& win, WalkArrays& arr);

// Rank 0: the warning box when the slowest window took more than three times the fastest
// (wind_time_red); console in the transition-state program, Windows_info.txt in the density
// program. Returns whether it was written.
bool report_window_load(RunContext& ctx, const WindowTable& win);

// Switch index of window w: the k in 1..A-1 with the smallest
//   | ln((T(C+k+1,w) - T(C+k,w))/dE)/dE - ln((T(k+1,w) - T(k,w))/dE)/dE |,
// the first of equal values winning and a not-a-number never replacing the running minimum.
// When A <= 1 no search takes place: s_prev is kept when it lies within the overlap
// (s_prev <= A), otherwise 0 (the windows meet at the chunk boundary).
int switch_index(const Array2<double>& T, int w, int C, int A, double dE, int s_prev);

// Rank 0: chains the summed windows (Tw_red) onto the scale of window 1 and concatenates them
// into arr.Ttot (and, transition-state program, arr.TTFtot / arr.EVtot from TTF_red / EV_red)
// over ngrains + ngrains_to_add(nwind) grains. Returns record_Ttot_bookmark (nwind - 1
// elements): the grains filled after each window.
Array1<int> join_windows(RunContext& ctx, const GrainGrid& grid, const WindowTable& win, WalkArrays& arr);

}  // namespace tq
