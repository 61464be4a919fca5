/*
 * Cuts an energy grid of equal grains into overlapping windows and returns them as a WindowLayout.
 * The grid is sized first; set_up_windows then picks a layout by the balance word, fills a table
 * of parallel arrays and copies it into one record per window. A layout may enlarge the grid so
 * that its chunks hold whole grains, so later code must take the grid from the returned layout and
 * not the one passed in. window_layout_problem judges a finished layout, which set_up_windows does
 * not do itself.
 */
#include "walk/windows.h"

#include <cmath>

#include "common/format.h"
#include "common/nint.h"
#include "common/text.h"

namespace tq {

namespace {

// Ceiling of a real quotient, converted to integer.
int ceil_div(int a, int b) { return static_cast<int>(std::ceil(static_cast<double>(a) / static_cast<double>(b))); }
// The window table as parallel arrays while it is laid out.
struct Table {
  int nwind = 0;
  // Grains a window holds before overlap; the chunks lie end to end, and all arrays here are
  // indexed from 1.
  Array1<int> ngrains_per_chunk;
  // A percentage of the window's own chunk, not of the grid.
  Array1<double> half_perc_wind_overlap;
  Array1<double> chunk;
  // Overlap grains, added above the chunk only, so they reach into the next window up.
  Array1<int> ngrains_to_add;
  Array1<int> ngrains_per_wind;
  Array1<double> lowbound, upbound;
};

// Prints the grid as given, so a layout must store the new values before calling it.
void write_new_parameters(const RunContext& ctx, const GrainGrid& grid) {
  if (ctx.rank != 0 || !ctx.has(Channel::windows_info)) return;
  const std::string stars(24, '*');
  std::ostream& out = ctx.out(Channel::windows_info);
  write_list(out, {stars});
  write_list(out, {"WARNING! New parameters:"});
  write_list(out, {"ngrains: ", grid.ngrains});
  write_list(out, {"Emax: ", grid.Emax});
  write_list(out, {stars});
}

// Equal chunks over the whole grid.
void layout_cost(const RunContext& ctx, double overlap, GrainGrid& grid, Table& win) {
  const int nwind = win.nwind;
  // Rounding up keeps every grain covered: 10 grains in 4 windows give 3 each, and the grid grows
  // to 12.
  for (int i = 1; i <= nwind; ++i) win.ngrains_per_chunk(i) = ceil_div(grid.ngrains, nwind);
  const int newtotal = win.ngrains_per_chunk(1) * nwind;
  if (newtotal != grid.ngrains) {
    // Emax is the energy of the last grain, so 12 grains give 11 dE. Leaving out Emin is right
    // only because size_grain_grid starts the grid at 0.
    grid.Emax = static_cast<double>(newtotal - 1) * grid.dE;
    grid.ngrains = newtotal;
    write_new_parameters(ctx, grid);
  }
  for (int i = 1; i <= nwind; ++i) win.half_perc_wind_overlap(i) = overlap * 0.5;
  // The added dE is the width of the last grain: with Emax at 11 dE, 4 windows are each 3 dE wide.
  for (int i = 1; i <= nwind; ++i) win.chunk(i) = (grid.Emax + grid.dE - grid.Emin) / static_cast<double>(nwind);
  for (int i = 1; i <= nwind; ++i) {
    // A chunk of 3 grains with an overlap of 50 gives 3 * 25 / 100 = 0.75, rounded to 1 grain. A
    // single window has no neighbour to overlap.
    win.ngrains_to_add(i) =
        nwind == 1 ? 0
                   : nearest_int(static_cast<double>(win.ngrains_per_chunk(i)) * win.half_perc_wind_overlap(i) / 100.0);
  }
  for (int i = 1; i <= nwind; ++i) win.ngrains_per_wind(i) = win.ngrains_per_chunk(i) + win.ngrains_to_add(i);
  for (int i = 1; i <= nwind; ++i) {
    // With chunks of 3 grains and 1 added, window 2 runs from 3 dE to 7 dE and window 3 starts at
    // 6 dE, so they share one grain.
    win.lowbound(i) = static_cast<double>(i - 1) * win.chunk(i) + grid.Emin;
    win.upbound(i) =
        static_cast<double>(i) * win.chunk(i) + grid.Emin + static_cast<double>(win.ngrains_to_add(i)) * grid.dE;
  }
}

// Two half-size windows at the bottom ("LOW") or at the top ("HIGH") of the grid.
void layout_low_high(const RunContext& ctx, bool low, double overlap, GrainGrid& grid, Table& win) {
  const int nwind = win.nwind;
  if (nwind == 1) {
    win.ngrains_per_chunk(1) = ceil_div(grid.ngrains, 1);
    win.ngrains_to_add(1) = 0;
    win.half_perc_wind_overlap(1) = overlap * 0.5;
    win.chunk(1) = (grid.Emax + grid.dE - grid.Emin) / 1.0;
  } else {
    if (nwind == 2) {
      // The small window takes a quarter rounded up and the other the remainder (10 grains: 3 and
      // 7), so the grid never grows here.
      const int small = ceil_div(grid.ngrains, 4);
      if (low) {
        win.ngrains_per_chunk(1) = small;
        win.ngrains_per_chunk(2) = grid.ngrains - small;
        win.half_perc_wind_overlap(1) = overlap * 0.25;
        win.half_perc_wind_overlap(2) = overlap * 0.5;
      } else {
        win.ngrains_per_chunk(1) = grid.ngrains - small;
        win.ngrains_per_chunk(2) = small;
        win.half_perc_wind_overlap(1) = overlap * 0.5;
        win.half_perc_wind_overlap(2) = overlap * 0.25;
      }
    } else {
      // For 101 grains and 4 windows, small is 13, rest is 75 and big is 38; the two big windows
      // need 76, so the grid grows to 102.
      const int small = ceil_div(grid.ngrains, 2 * nwind);
      // Very few grains can leave nothing here: 2 grains in 3 windows make rest and big 0, which
      // window_layout_problem reports.
      const int rest = grid.ngrains - 2 * small;
      const int big = ceil_div(rest, nwind - 2);
      const int s1 = low ? 1 : nwind - 1;  // the two small windows s1, s1 + 1
      for (int i = 1; i <= nwind; ++i) win.ngrains_per_chunk(i) = big;
      win.ngrains_per_chunk(s1) = small;
      win.ngrains_per_chunk(s1 + 1) = small;
      const int newtotal = big * (nwind - 2);
      if (newtotal != rest) {
        grid.ngrains = newtotal + 2 * small;
        grid.Emax = static_cast<double>(newtotal - 1 + 2 * small) * grid.dE;
        write_new_parameters(ctx, grid);
      }
      for (int i = 1; i <= nwind; ++i) win.half_perc_wind_overlap(i) = overlap * 0.5;
      // Half the usual percentage, on a chunk that is itself about half size.
      win.half_perc_wind_overlap(s1) = overlap * 0.25;
      win.half_perc_wind_overlap(s1 + 1) = overlap * 0.25;
    }
    for (int i = 1; i <= nwind; ++i) {
      win.chunk(i) = grid.dE * static_cast<double>(win.ngrains_per_chunk(i));
      win.ngrains_to_add(i) =
          nearest_int(static_cast<double>(win.ngrains_per_chunk(i)) * win.half_perc_wind_overlap(i) / 100.0);
    }
  }
  for (int i = 1; i <= nwind; ++i) win.ngrains_per_wind(i) = win.ngrains_per_chunk(i) + win.ngrains_to_add(i);
  win.lowbound(1) = grid.Emin;
  // Chunks differ in size, so each lower bound is summed from the chunks below; overlap grains are
  // left out, or the windows would drift apart.
  for (int i = 2; i <= nwind; ++i)
    win.lowbound(i) = win.lowbound(i - 1) + static_cast<double>(win.ngrains_per_chunk(i - 1)) * grid.dE;
  for (int i = 1; i <= nwind; ++i)
    win.upbound(i) = win.lowbound(i) + static_cast<double>(win.ngrains_per_wind(i)) * grid.dE;
}

void write_layout(const RunContext& ctx, const Table& win) {
  if (ctx.rank != 0 || !ctx.has(Channel::windows_info)) return;
  std::ostream& out = ctx.out(Channel::windows_info);
  for (int i = 1; i <= win.nwind; ++i) {
    write_list(out, {"wind", i, "ngrains_per_wind", win.ngrains_per_wind(i)});
    write_list(out, {"wind", i, "ngrains_per_chunk", win.ngrains_per_chunk(i)});
  }
  write_list(out, {"Lowbound array:"});
  for (int i = 1; i <= win.nwind; ++i) write_list(out, {i, win.lowbound(i)});
  write_list(out, {"Upbound array:"});
  for (int i = 1; i <= win.nwind; ++i) write_list(out, {i, win.upbound(i)});
  out.flush();
}

}  // namespace

// The last grain counts too, and a partial one is cut off: 0 to 10.5 in steps of 1 gives 11.
int count_grains(double Emin, double Emax, double dE) { return static_cast<int>((Emax - Emin) / dE + 1.0); }

GrainGrid size_grain_grid(const RunContext& ctx, const GridInput& gi) {
  GrainGrid grid;
  grid.dE = gi.dE;
  grid.Emin = 0.0;
  // One grain beyond the requested maximum: Emax2 of 10 with dE of 1 gives Emax 11 and 12 grains.
  grid.Emax = gi.Emax2 + gi.dE;
  grid.ngrains = count_grains(grid.Emin, grid.Emax, grid.dE);
  if (ctx.rank == 0) write_records(ctx, ctx.program().grain_count_to, {{"Ngrains: ", grid.ngrains}});
  return grid;
}

std::string balance_mode(const std::string& windows_balance) {
  // Four characters are compared, hence the trailing blank in "LOW " where the mode is tested.
  std::string mode = fixed_field(windows_balance, 4);
  fold_upper(mode, 4);
  return mode;
}

WindowLayout set_up_windows(const RunContext& ctx, const WalkParameters& walk, const GrainGrid& input_grid) {
  const int nwind = ctx.nwind;
  GrainGrid grid = input_grid;
  Table win;
  win.nwind = nwind;
  allocate_or_stop(ctx, "ngrains_per_chunk", [&] { win.ngrains_per_chunk.assign(nwind, 0); });
  allocate_or_stop(ctx, "half_perc_wind_overlap", [&] { win.half_perc_wind_overlap.assign(nwind, 0.0); });
  allocate_or_stop(ctx, "chunk", [&] { win.chunk.assign(nwind, 0.0); });
  allocate_or_stop(ctx, "ngrains_to_add", [&] { win.ngrains_to_add.assign(nwind, 0); });
  allocate_or_stop(ctx, "ngrains_per_wind", [&] { win.ngrains_per_wind.assign(nwind, 0); });
  allocate_or_stop(ctx, "lowbound", [&] { win.lowbound.assign(nwind, 0.0); });
  allocate_or_stop(ctx, "upbound ", [&] { win.upbound.assign(nwind, 0.0); });
  const std::string mode = balance_mode(walk.windows_balance);
  int dim = 1;  // the dimensioning window
  if (mode == "COST") {
    layout_cost(ctx, walk.overlap, grid, win);
  } else if (mode == "LOW " || mode == "HIGH") {
    const bool low = mode == "LOW ";
    layout_low_high(ctx, low, walk.overlap, grid, win);
    // Under LOW the small windows are 1 and 2, so the last window is a large one.
    if (low) dim = nwind;
  } else {
    // No layout exists for any other word; the windows would be left undefined.
    stop_every_rank(ctx, {Channel::console, Channel::report},
                    {{"FATAL: windows balance '" + mode + "' not recognized (COST, LOW or HIGH)"}});
  }
  // The dimensioning window is the largest one; the mode names it, and a degenerate layout in
  // which another window is larger still must not leave the walker arrays too small.
  for (int i = 1; i <= nwind; ++i)
    if (win.ngrains_per_wind(i) > win.ngrains_per_wind(dim)) dim = i;
  write_layout(ctx, win);

  WindowLayout layout;
  layout.grid = grid;
  layout.ngrains_per_wind_max = win.ngrains_per_wind(dim);
  // Taken from the window with the most grains in total, not searched for separately.
  layout.ngrains_to_add_max = win.ngrains_to_add(dim);
  allocate_or_stop(ctx, "wind_rank", [&] { layout.windows.assign(nwind); });
  for (int i = 1; i <= nwind; ++i) {
    EnergyWindow& e = layout.windows(i);
    e.ngrains_per_chunk = win.ngrains_per_chunk(i);
    e.half_perc_wind_overlap = win.half_perc_wind_overlap(i);
    e.chunk = win.chunk(i);
    e.ngrains_to_add = win.ngrains_to_add(i);
    e.ngrains_per_wind = win.ngrains_per_wind(i);
    e.lowbound = win.lowbound(i);
    e.upbound = win.upbound(i);
    e.owner = i % nwind;  // one window per rank: rank 0 owns the top window
  }
  return layout;
}

std::string window_layout_problem(const WindowLayout& layout, double overlap) {
  const int W = layout.nwind();
  for (int w = 1; w <= W; ++w) {
    const EnergyWindow& e = layout.window(w);
    if (e.ngrains_per_chunk < 1)
      return "the grid of " + std::to_string(layout.grid.ngrains) + " grains cannot be cut into " + std::to_string(W) +
             " windows: window " + std::to_string(w) + " would have no grain of its own";
    // A small chunk can round its overlap to nothing: 3 grains at 1 % give 0.015, hence 0.
    if (W > 1 && e.ngrains_to_add < 1)
      return "with " + std::to_string(W) + " windows of the grid of " + std::to_string(layout.grid.ngrains) +
             " grains, an overlap of " + show_real(overlap) + " % gives window " + std::to_string(w) +
             " no grain of overlap, and the windows could not be joined; use fewer windows or a wider overlap";
  }
  return {};
}

}  // namespace tq
