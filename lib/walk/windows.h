#pragma once
// The energy grain grid, its cut into overlapping windows (balance modes "COST", "LOW",
// "HIGH") and the window-to-rank map.
#include <string>

#include "common/arrays.h"
#include "common/context.h"
#include "walk/walk_input.h"

namespace tq {

// One window of the layout. Grain k (1-based) of the window starts at lowbound + (k-1)*dE; the
// window's grains ngrains_per_chunk + k (k <= ngrains_to_add) are the first grains of the next
// window.
struct EnergyWindow {
  int ngrains_per_chunk = 0;             // grains the window owns; the chunks tile the grid
  double half_perc_wind_overlap = 0;     // overlap percentage applied to this window
  double chunk = 0.0;                    // width of the chunk, cm-1
  int ngrains_to_add = 0;                // grains borrowed from above the chunk
  int ngrains_per_wind = 0;              // ngrains_per_chunk + ngrains_to_add
  double lowbound = 0.0, upbound = 0.0;  // energy range, cm-1
  int owner = 0;                         // its rank in a job of one window per rank, w mod nwind
};

struct WindowLayout {
  GrainGrid grid;                // the grid as the layout leaves it (possibly raised at its top)
  Array1<EnergyWindow> windows;  // 1..nwind
  int ngrains_per_wind_max = 0;  // the dimensioning (largest) window's grains
  int ngrains_to_add_max = 0;    // and its borrowed grains

  int nwind() const { return windows.size(); }
  const EnergyWindow& window(int w) const { return windows(w); }
  // Grains of the joined curve: the grid and the borrowed grains of the top window.
  int joined_grains() const { return grid.ngrains + windows(nwind()).ngrains_to_add; }
};

// Number of grains between Emin and Emax: the integer part of (Emax - Emin)/dE + 1.
int count_grains(double Emin, double Emax, double dE);

// The grain grid of the input (Emin = 0, Emax = Emax2 + dE) sized on every rank; rank 0 writes
// the record "Ngrains: " ngrains where the program's profile sends it.
GrainGrid size_grain_grid(const RunContext& ctx, const GridInput& gi);

// The balance mode as the set-up compares it: the first four characters, blank-padded and
// folded to upper case ("low" gives "LOW ").
std::string balance_mode(const std::string& windows_balance);

// The layout of ctx.nwind windows over the grid in the balance mode of the walk parameters, with
// their overlap (the grid may be raised at its top); the dimensioning window; Windows_info.txt
// on rank 0; and the rank map owner(i) = i mod nwind of one window per rank. An unknown balance mode stops every
// rank (rank 0 reports it on the console and the report).
WindowLayout set_up_windows(const RunContext& ctx, const WalkParameters& walk, const GrainGrid& grid);

// What keeps a layout of several windows from being walked and joined, or nothing: a window
// without a grain of its own, or one that borrows no grain of overlap (its reference grain,
// at least its first, must lie in the overlap for the join).
std::string window_layout_problem(const WindowLayout& layout, double overlap);

}  // namespace tq
