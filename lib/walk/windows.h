#pragma once
// The energy grain grid, its cut into overlapping windows (balance modes "COST", "LOW",
// "HIGH"), the window-to-rank map and the loop over the windows of this rank.
#include <string>

#include "common/context.h"
#include "common/records.h"

namespace tq {

// Number of grains between Emin and Emax: the integer part of (Emax - Emin)/dE + 1.
int count_grains(double Emin, double Emax, double dE);

// Sizes the grid (grid.ngrains from grid.Emin, grid.Emax, grid.dE) on every rank; rank 0 writes
// the record "Ngrains: " ngrains to the console (transition-state program) or to
// Windows_info.txt (density program).
void size_grain_grid(RunContext& ctx, GrainGrid& grid);

// Allocates the nine window arrays (and wind_rank) with nwind elements, all zero; a failure
// stops the run with the array's "*** Not enough memory ...***" message.
void allocate_windows(RunContext& ctx, int nwind, WindowTable& win);

// The balance mode as the set-up compares it: the first four characters, blank-padded and
// folded to upper case ("low" gives "LOW ").
std::string balance_mode(const std::string& windows_balance);

// Window set-up for ctx.nwind windows: allocation, the layout of the balance mode
// in.windows_balance with in.overlap (may raise grid.ngrains and move grid.Emax), the
// dimensioning window (ngrains_per_wind_max, ngrains_to_add_max), Windows_info.txt on rank 0,
// and the rank map wind_rank(i) = i mod ctx.nprocs. An unknown balance mode stops every rank
// (rank 0 reports it on the console and the report).
void set_up_windows(RunContext& ctx, const RunInput& in, GrainGrid& grid, WindowTable& win);

// The window loop: every window owned by this rank is walked (walk_window) and finished
// (finish_window, join.h); the working grid.Emin/Emax hold the window's bounds while it runs.
// The rank log is closed at the end.
void run_windows(RunContext& ctx, const RunInput& in, CoupledModeSet& modes, GrainGrid& grid, WindowTable& win,
                 WalkArrays& arr);

}  // namespace tq
