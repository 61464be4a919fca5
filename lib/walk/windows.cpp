#include "walk/windows.h"

#include <mpi.h>

#include <cmath>
#include <new>

#include "common/format.h"
#include "common/nint.h"
#include "input/keywords.h"
#include "walk/join.h"
#include "walk/walker.h"

namespace tq {

namespace {

// Ceiling of a real quotient, converted to integer.
int ceil_div(int a, int b) { return static_cast<int>(std::ceil(static_cast<double>(a) / static_cast<double>(b))); }

template <class T>
void alloc1(RunContext& ctx, Array1<T>& a, int n, const char* name) {
  try {
    a.assign(n, T());
  } catch (const std::bad_alloc&) {
    stop_not_enough_memory(ctx, name);
  }
}

std::ostream* info_channel(RunContext& ctx) { return ctx.rank == 0 ? ctx.windows_info : nullptr; }

void write_new_parameters(RunContext& ctx, const GrainGrid& grid) {
  std::ostream* out = info_channel(ctx);
  if (out == nullptr) return;
  const std::string stars(24, '*');
  write_list(*out, {stars});
  write_list(*out, {"WARNING! New parameters:"});
  write_list(*out, {"ngrains: ", grid.ngrains});
  write_list(*out, {"Emax: ", grid.Emax});
  write_list(*out, {stars});
}

// Equal chunks over the whole grid.
void layout_cost(RunContext& ctx, double overlap, GrainGrid& grid, WindowTable& win) {
  const int nwind = win.nwind;
  for (int i = 1; i <= nwind; ++i) win.ngrains_per_chunk(i) = ceil_div(grid.ngrains, nwind);
  const int newtotal = win.ngrains_per_chunk(1) * nwind;
  if (newtotal != grid.ngrains) {
    grid.Emax = static_cast<double>(newtotal - 1) * grid.dE;
    grid.ngrains = newtotal;
    write_new_parameters(ctx, grid);
  }
  for (int i = 1; i <= nwind; ++i) win.half_perc_wind_overlap(i) = overlap * 0.5;
  for (int i = 1; i <= nwind; ++i) win.chunk(i) = (grid.Emax + grid.dE - grid.Emin) / static_cast<double>(nwind);
  for (int i = 1; i <= nwind; ++i) {
    win.ngrains_to_add(i) =
        nwind == 1 ? 0
                   : nearest_int(static_cast<double>(win.ngrains_per_chunk(i)) * win.half_perc_wind_overlap(i) / 100.0);
  }
  for (int i = 1; i <= nwind; ++i) win.ngrains_per_wind(i) = win.ngrains_per_chunk(i) + win.ngrains_to_add(i);
  for (int i = 1; i <= nwind; ++i) {
    win.lowbound(i) = static_cast<double>(i - 1) * win.chunk(i) + grid.Emin;
    win.upbound(i) =
        static_cast<double>(i) * win.chunk(i) + grid.Emin + static_cast<double>(win.ngrains_to_add(i)) * grid.dE;
  }
}

// Two half-size windows at the bottom ("LOW") or at the top ("HIGH") of the grid.
void layout_low_high(RunContext& ctx, bool low, double overlap, GrainGrid& grid, WindowTable& win) {
  const int nwind = win.nwind;
  if (nwind == 1) {
    win.ngrains_per_chunk(1) = ceil_div(grid.ngrains, 1);
    win.ngrains_to_add(1) = 0;
    win.half_perc_wind_overlap(1) = overlap * 0.5;
    win.chunk(1) = (grid.Emax + grid.dE - grid.Emin) / 1.0;
  } else {
    if (nwind == 2) {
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
      const int small = ceil_div(grid.ngrains, 2 * nwind);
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
  for (int i = 2; i <= nwind; ++i)
    win.lowbound(i) = win.lowbound(i - 1) + static_cast<double>(win.ngrains_per_chunk(i - 1)) * grid.dE;
  for (int i = 1; i <= nwind; ++i)
    win.upbound(i) = win.lowbound(i) + static_cast<double>(win.ngrains_per_wind(i)) * grid.dE;
}

void write_layout(RunContext& ctx, const WindowTable& win) {
  std::ostream* out = info_channel(ctx);
  if (out == nullptr) return;
  for (int i = 1; i <= win.nwind; ++i) {
    write_list(*out, {"wind", i, "ngrains_per_wind", win.ngrains_per_wind(i)});
    write_list(*out, {"wind", i, "ngrains_per_chunk", win.ngrains_per_chunk(i)});
  }
  write_list(*out, {"Lowbound array:"});
  for (int i = 1; i <= win.nwind; ++i) write_list(*out, {i, win.lowbound(i)});
  write_list(*out, {"Upbound array:"});
  for (int i = 1; i <= win.nwind; ++i) write_list(*out, {i, win.upbound(i)});
  out->flush();
}

}  // namespace

int count_grains(double Emin, double Emax, double dE) { return static_cast<int>((Emax - Emin) / dE + 1.0); }

void size_grain_grid(RunContext& ctx, GrainGrid& grid) {
  grid.ngrains = count_grains(grid.Emin, grid.Emax, grid.dE);
  if (ctx.rank != 0) return;
  std::ostream* out = ctx.transition() ? ctx.console : ctx.windows_info;
  if (out != nullptr) {
    write_list(*out, {"Ngrains: ", grid.ngrains});
    out->flush();
  }
}

void allocate_windows(RunContext& ctx, int nwind, WindowTable& win) {
  win.nwind = nwind;
  alloc1(ctx, win.ngrains_per_chunk, nwind, "ngrains_per_chunk");
  alloc1(ctx, win.half_perc_wind_overlap, nwind, "half_perc_wind_overlap");
  alloc1(ctx, win.chunk, nwind, "chunk");
  alloc1(ctx, win.ngrains_to_add, nwind, "ngrains_to_add");
  alloc1(ctx, win.ngrains_per_wind, nwind, "ngrains_per_wind");
  alloc1(ctx, win.lowbound, nwind, "lowbound");
  alloc1(ctx, win.upbound, nwind, "upbound ");
  alloc1(ctx, win.wind_time, nwind, "wind_time ");
  alloc1(ctx, win.wind_time_red, nwind, "wind_time ");
  alloc1(ctx, win.wind_rank, nwind, "wind_rank");
}

std::string balance_mode(const std::string& windows_balance) {
  std::string mode = fixed_field(windows_balance, 4);
  fold_upper(mode, 4);
  return mode;
}

void set_up_windows(RunContext& ctx, const RunInput& in, GrainGrid& grid, WindowTable& win) {
  const int nwind = ctx.nwind;
  allocate_windows(ctx, nwind, win);
  const std::string mode = balance_mode(in.windows_balance);
  int dim = 1;  // the dimensioning window
  if (mode == "COST") {
    layout_cost(ctx, in.overlap, grid, win);
  } else if (mode == "LOW " || mode == "HIGH") {
    const bool low = mode == "LOW ";
    layout_low_high(ctx, low, in.overlap, grid, win);
    if (low) dim = nwind;
  } else {
    // No layout exists for any other word; the windows would be left undefined.
    if (ctx.rank == 0) {
      const std::vector<FmtValue> msg = {"FATAL: windows balance '" + mode + "' not recognized (COST, LOW or HIGH)"};
      if (ctx.console) write_list(*ctx.console, msg);
      if (ctx.u9) write_list(*ctx.u9, msg);
    }
    stop_every_rank();
  }
  // The dimensioning window is the largest one; the mode names it, and a degenerate layout in
  // which another window is larger still must not leave the walker arrays too small.
  for (int i = 1; i <= nwind; ++i)
    if (win.ngrains_per_wind(i) > win.ngrains_per_wind(dim)) dim = i;
  win.ngrains_per_wind_max = win.ngrains_per_wind(dim);
  win.ngrains_to_add_max = win.ngrains_to_add(dim);
  write_layout(ctx, win);
  const int nprocs = ctx.nprocs > 0 ? ctx.nprocs : 1;
  for (int i = 1; i <= nwind; ++i) win.wind_rank(i) = i % nprocs;
}

void run_windows(RunContext& ctx, const RunInput& in, CoupledModeSet& modes, GrainGrid& grid, WindowTable& win,
                 WalkArrays& arr) {
  for (int w = 1; w <= win.nwind; ++w) {
    if (win.wind_rank(w) != ctx.rank) continue;
    const double start = MPI_Wtime();
    if (in.addwrite == 1 && ctx.rank_log != nullptr) {
      write_list(*ctx.rank_log, {"I am rank number", ctx.rank, "and I am computing window number ", w});
      ctx.rank_log->flush();
    }
    grid.Emin = win.lowbound(w);
    grid.Emax = win.upbound(w);
    walk_window(ctx, in, modes, win, w, arr);
    finish_window(ctx, in, win, w, arr, start);
  }
  close_rank_log(ctx);
}

}  // namespace tq
