#pragma once
// From per-window ln g to one curve: the reference grain and relative counts of each window,
// the sums of the windows over the ranks onto rank 0, the load report, and the join of the
// windows through their overlaps.
#include <vector>

#include "common/arrays.h"
#include "common/context.h"
#include "walk/chain.h"
#include "walk/walk_input.h"
#include "walk/walker.h"
#include "walk/windows.h"

namespace tq {

// One window's result, made on the rank that walked it.
struct WindowResult {
  int w = 0;
  int replica = 1;                 // the replica of the walk it belongs to
  int ref = 0;                     // the reference grain: the first grain the walk populated
  Array1<double> relative_counts;  // exp(ln g - ln g(ref)) per grain, 0 where never visited
  Array1<double> mean_frequency;   // stage-1 mean effective frequency per grain (transition state)
  Array1<double> mean_energy;      // stage-1 mean second-order energy per grain (transition state)
  double seconds = 0.0;            // wall-clock time of the window on its rank
  // The window's finished stages, on the rank that walked it (reduce_windows does not carry them;
  // reduce_stage_figures gathers them).
  std::vector<StageFigure> stages;
};

// Per-window finish of window w on its rank, right after its walk: the reference grain (first
// grain whose common ln g is not zero), the relative counts, the time since start_time, and the
// window's log records when walk.addwrite is 1. A reference grain that the overlap cannot carry
// (beyond the window's own borrowed grains, or beyond those of the window below, whose grain
// ngrains_per_chunk(w-1) + ref the join reads) stops this rank with
// "*** Try with wider overlap ***" on the console when there is more than one window, followed
// by a record that names the window, the grain's energy and the overlap it lies beyond.
WindowResult finish_window(const RunContext& ctx, const WalkParameters& walk, const WindowLayout& layout, int w,
                           std::ostream* log, WindowWalkOutput&& walked, double start_time);

// Sum-reductions of the windows' results onto rank 0, in this order: the reference grains, the
// relative counts, (transition state) the mean frequencies and energies, the times. Every rank
// holds only its own windows; rank 0 receives every window, in window order (the other ranks
// receive nothing).
std::vector<WindowResult> reduce_windows(const RunContext& ctx, const WindowLayout& layout,
                                         const std::vector<WindowResult>& mine);

// Rank 0: the warning box when the slowest window took more than three times the fastest, where
// the program's profile sends it. Returns whether it was written.
bool report_window_load(const RunContext& ctx, const std::vector<WindowResult>& windows);

// Switch index of a window of relative counts T with C own grains and A borrowed ones: the k in
// 1..A-1 with the smallest
//   | ln((T(C+k+1) - T(C+k))/dE)/dE - ln((T(k+1) - T(k))/dE)/dE |,
// the first of equal values winning and a not-a-number never replacing the running minimum.
// When A <= 1 no search takes place: s_prev is kept when it lies within the overlap
// (s_prev <= A), otherwise 0 (the windows meet at the chunk boundary).
int switch_index(const Array1<double>& T, int C, int A, double dE, int s_prev);

// The joined per-grain curves of the coupled modes over ngrains + ngrains_to_add(nwind) grains.
struct JoinedCurve {
  Array1<double> counts;          // states per grain, on the scale of window 1
  Array1<double> mean_frequency;  // mean effective frequency of the reaction coordinate per grain
  Array1<double> mean_energy;     // mean second-order energy per grain
  Array1<int> splice_ends;        // grains filled after each window but the last (nwind - 1)
  ChainResult chain;              // how the windows were chained; no windows when read from a checkpoint
};

// A curve of the layout's length, all zero.
JoinedCurve make_joined_curve(const RunContext& ctx, const WindowLayout& layout);

// Rank 0: chains the windows onto the scale of window 1 in the given mode, checked
// (chain_windows), and splices them into one curve (splice_windows). The warnings of the chain go
// to the console (the caller has them in the curve's chain for the report); a fatal finding
// stops this rank with the warnings and its message on the console and the report. The records
// of a replica after the first begin with one that names it.
JoinedCurve join_windows(const RunContext& ctx, const WindowLayout& layout, std::vector<WindowResult> windows,
                         JoinMode mode = JoinMode::Point);

// Concatenates windows that are already on the scale of window 1: window w gives its grains
// p+1 .. C+s, where s is its switch index (switch_index) and p that of the window below.
JoinedCurve splice_windows(const RunContext& ctx, const WindowLayout& layout, const std::vector<WindowResult>& windows);

}  // namespace tq
