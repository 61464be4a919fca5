#include "run_steps.h"

#include <string>

#include "common/job.h"
#include "common/timestamp.h"
#include "input/reader.h"
#include "input/summary.h"
#include "modes/mode_set.h"
#include "walk/checkpoint.h"
#include "walk/join.h"
#include "walk/walk_arrays.h"
#include "walk/windows.h"

namespace tq {

void read_run_input(RunContext& ctx, RunFiles& files, RunState& run, const char* first, const char* second) {
  const bool root = ctx.rank == 0;
  open_output(ctx, files.rank_log, "Rank" + std::to_string(ctx.rank) + ".txt");
  ctx.rank_log = &files.rank_log;
  if (root) {
    open_output(ctx, files.windows_info, "Windows_info.txt");
    ctx.windows_info = &files.windows_info;
  }

  InputFile file;
  open_input(ctx, file, ctx.input_name);
  read_title(ctx, file, run.in);
  if (root) {
    const std::string stem = title_stem(run.in);
    open_output(ctx, files.first, stem + first);
    open_output(ctx, files.report, std::string(ctx.program_name()) + ".out");
    open_output(ctx, files.second, stem + second);
    ctx.u8 = &files.first;
    ctx.u9 = &files.report;
    ctx.u10 = &files.second;
  }
  read_comments(ctx, file, run.in);
  if (root) write_report_header(ctx, run.in);
  read_coupled_modes(ctx, file, run.modes);
  read_separable(ctx, file, run.modes, run.sep);
  read_run_parameters(ctx, file, run.in, run.modes);
  close_input(file);
  derive_input_values(run.in, run.modes, run.grid);
  if (root) {
    compute_morse_energies(run.modes);
    write_input_summary(ctx, run.in, run.modes, run.sep);
  }
}

void set_up_walk(RunContext& ctx, RunState& run) {
  size_grain_grid(ctx, run.grid);
  set_up_windows(ctx, run.in, run.grid, run.win);
  allocate_walk_arrays(ctx, run.grid.ngrains, run.win.ngrains_to_add_max, run.win.ngrains_per_wind_max, run.in.nwalkers,
                       run.win.nwind, run.modes.n, run.arr);
}

bool walk_and_join(RunContext& ctx, RunState& run) {
  check_checkpoint_name(ctx, run.in);
  run_windows(ctx, run.in, run.modes, run.grid, run.win, run.arr);
  if (ctx.rank == 0) write_time_stamp(*ctx.u9);
  reduce_windows(ctx, run.grid, run.win, run.arr);
  if (ctx.rank != 0) return false;
  report_window_load(ctx, run.win);
  join_windows(ctx, run.grid, run.win, run.arr);
  write_checkpoint(ctx, run.in, run.grid, run.win, run.arr);
  return true;
}

int joined_grains(const RunState& run) { return run.grid.ngrains + run.win.ngrains_to_add(run.win.nwind); }

}  // namespace tq
