// quorvelant: the density and sum of vibrational states and the vibrational partition function
// of a stable molecule. The transition-state sequence without the reaction coordinate.
#include <fstream>
#include <string>

#include "common/context.h"
#include "common/job.h"
#include "common/records.h"
#include "common/timestamp.h"
#include "input/reader.h"
#include "input/summary.h"
#include "modes/mode_set.h"
#include "results/results.h"
#include "separable/convolution.h"
#include "walk/checkpoint.h"
#include "walk/join.h"
#include "walk/walk_arrays.h"
#include "walk/windows.h"

namespace {

void run(tq::RunContext& ctx) {
  using namespace tq;
  const bool root = ctx.rank == 0;
  ctx.input_name = "quorvelant.dat";

  std::ofstream rank_log, windows_info, dens, report, qvib;
  open_output(ctx, rank_log, "Rank" + std::to_string(ctx.rank) + ".txt");
  ctx.rank_log = &rank_log;
  if (root) {
    open_output(ctx, windows_info, "Windows_info.txt");
    ctx.windows_info = &windows_info;
  }

  RunInput in;
  CoupledModeSet modes;
  SeparableDofs sep;
  GrainGrid grid;
  WindowTable win;
  WalkArrays arr;

  InputFile file;
  open_input(ctx, file, ctx.input_name);
  read_title(ctx, file, in);
  if (root) {
    const std::string stem = title_stem(in);
    open_output(ctx, dens, stem + ".dens");
    open_output(ctx, report, "quorvelant.out");
    open_output(ctx, qvib, stem + ".qvib");
    ctx.u8 = &dens;
    ctx.u9 = &report;
    ctx.u10 = &qvib;
  }
  read_comments(ctx, file, in);
  if (root) write_report_header(ctx, in);
  read_coupled_modes(ctx, file, modes);
  read_separable(ctx, file, modes, sep);
  read_run_parameters(ctx, file, in, modes);
  close_input(file);
  derive_input_values(in, modes, grid);
  if (root) {
    compute_morse_energies(modes);
    write_input_summary(ctx, in, modes, sep);
  }

  size_grain_grid(ctx, grid);
  set_up_windows(ctx, in, grid, win);
  allocate_walk_arrays(ctx, grid.ngrains, win.ngrains_to_add_max, win.ngrains_per_wind_max, in.nwalkers, win.nwind,
                       modes.n, arr);

  if (restart_requested(in)) {
    // A restart: only rank 0 has anything left to do.
    if (!root) return;
    read_checkpoint(ctx, in, grid, win, arr);
  } else {
    check_checkpoint_name(ctx, in);
    run_windows(ctx, in, modes, grid, win, arr);
    if (root) write_time_stamp(*ctx.u9);
    reduce_windows(ctx, grid, win, arr);
    if (!root) return;
    report_window_load(ctx, win);
    join_windows(ctx, grid, win, arr);
    write_checkpoint(ctx, in, grid, win, arr);
  }

  const int N = grid.ngrains + win.ngrains_to_add(win.nwind);
  const double total_zpe = convolve_separable(ctx, modes, sep, grid, N, arr);
  write_results(ctx, in, modes, grid, arr, total_zpe);
}

}  // namespace

int main(int argc, char** argv) { return tq::run_job(argc, argv, tq::Program::Density, run); }
