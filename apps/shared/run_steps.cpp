#include "run_steps.h"

#include <string>

#include "common/job.h"
#include "common/timestamp.h"
#include "input/reader.h"
#include "input/summary.h"
#include "modes/energy.h"
#include "walk/window_loop.h"

namespace tq {

namespace {

// The windows asked for on the command line against the grid of the input, before any file is
// written. An input that cannot be read is left to the run, which reports it.
void check_window_count(const RunContext& ctx) {
  InputFile file;
  std::string reason;
  if (!load_input_file(file, std::string(ctx.program().input_file), reason)) return;
  const std::optional<RunInput> in = read_quietly(ctx, file);
  if (!in) return;
  const RunContext quiet = quiet_context(ctx);
  std::string problem;
  try {
    problem =
        window_layout_problem(set_up_windows(quiet, in->walk, size_grain_grid(quiet, in->grid)), in->walk.overlap);
  } catch (const RunStop&) {
    return;
  }
  if (!problem.empty())
    stop_every_rank(ctx, {Channel::console},
                    {{std::string(ctx.program().name) + ": --windows " + std::to_string(ctx.nwind) + ": " + problem}});
}

}  // namespace

RunInput read_run_input(RunContext& ctx, RunFiles& files, const CommandLine& options) {
  const ProgramProfile& program = ctx.program();
  const bool root = ctx.rank == 0;
  if (options.windows > 0) check_window_count(ctx);
  for (int owner : stood_in_owners(ctx.nwind, ctx.rank, ctx.nprocs)) {
    std::ofstream& log = files.log_files.emplace_back();
    open_output(ctx, log, "Rank" + std::to_string(owner) + ".txt");
    files.logs[owner] = &log;
  }
  ctx.attach(Channel::rank_log, files.logs.at(ctx.rank));
  if (root) {
    open_output(ctx, files.windows_info, "Windows_info.txt");
    ctx.attach(Channel::windows_info, &files.windows_info);
  }

  RunInput in;
  InputFile file;
  open_input(ctx, file, std::string(program.input_file));
  read_title(ctx, file, in.text);
  if (root) {
    const std::string stem = title_stem(in.text);
    open_output(ctx, files.states_table, stem + std::string(program.states_extension));
    open_output(ctx, files.report, std::string(program.report_file));
    open_output(ctx, files.thermo_table, stem + std::string(program.thermo_extension));
    ctx.attach(Channel::states_table, &files.states_table);
    ctx.attach(Channel::report, &files.report);
    ctx.attach(Channel::thermo_table, &files.thermo_table);
  }
  read_comments(ctx, file, in.text);
  if (root) write_report_header(ctx, in.text);
  read_coupled_modes(ctx, file, in.modes);
  read_separable(ctx, file, in.modes.n, in.separable);
  read_run_parameters(ctx, file, in);
  close_input(file);
  derive_input_values(in);
  if (root) write_input_summary(ctx, in);
  return in;
}

std::optional<JoinedCurve> walk_and_join(RunContext& ctx, RunFiles& files, const RunInput& in,
                                         const ReactionCoordinate* reaction, const WindowLayout& layout) {
  check_checkpoint_name(ctx, in.restart);
  const EnergyModel energy = build_energy_model(in.modes);
  const std::vector<WindowResult> mine = run_windows(ctx, in.walk, energy, reaction, layout, files.logs, ctx.threads);
  // The rank logs end with the rank's windows.
  for (std::ofstream& log : files.log_files) log.close();
  files.logs.clear();
  ctx.attach(Channel::rank_log, nullptr);
  if (ctx.rank == 0) write_time_stamp(ctx.out(Channel::report));
  wait_for_every_rank();
  const std::vector<WindowResult> windows = reduce_windows(ctx, layout, mine);
  if (ctx.rank != 0) return std::nullopt;
  report_window_load(ctx, windows);
  JoinedCurve joined = join_windows(ctx, layout, windows);
  write_checkpoint(ctx, checkpoint_header(in), layout.grid, joined);
  return joined;
}

std::optional<JoinedCurve> restore_joined_curve(const RunContext& ctx, const RunInput& in, const WindowLayout& layout) {
  if (ctx.rank != 0) return std::nullopt;
  return read_checkpoint(ctx, checkpoint_header(in), layout);
}

CheckpointHeader checkpoint_header(const RunInput& in) { return {&in.text, &in.grid, &in.restart}; }

ResultContext result_context(const RunInput& in, const ReactionCoordinate* reaction, double total_zpe) {
  return {&in.text, &in.grid, &in.modes, reaction, total_zpe};
}

}  // namespace tq
