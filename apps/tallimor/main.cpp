// tallimor: the cumulative reaction probability and the partition function of a transition
// state. One straight sequence, run by every rank up to the reductions and by rank 0 after them:
// input -> window layout -> walk of each window -> joined curve of the coupled modes ->
// cumulative reaction probability -> convolution with the separable degrees of freedom ->
// microcanonical tables -> result files (-> with replicas, their statistics) -> the join's
// figures, renamed into place at the end (-> when asked for, files for other codes and pictures).
#include <optional>

#include "../shared/export_steps.h"
#include "../shared/run_steps.h"
#include "common/job.h"
#include "modes/tunnelling.h"
#include "results/results.h"
#include "separable/convolution.h"

namespace {

void run(tq::RunContext& ctx, const tq::CommandLine& options) {
  using namespace tq;
  if (options.check) return check_input_only(ctx, options);
  RunFiles files;
  const RunInput input = read_run_input(ctx, files, options);
  const ReactionCoordinate reaction = apply_vpt_order(ctx, input.reaction);
  const WindowLayout layout = set_up_windows(ctx, input.walk, size_grain_grid(ctx, input.grid));
  const GrainGrid& grid = layout.grid;

  WalkFigures figures;  // the walk's own figures, gathered when the exports or pictures show them
  const std::optional<JoinedCurves> joined =
      restart_requested(input.restart) ? restore_joined_curves(ctx, input, layout, options)
                                       : walk_and_join(ctx, files, input, &reaction, layout, options, &figures);
  if (!joined) {  // the ranks other than 0 end here
    close_run_files(ctx, files);
    return;
  }
  ctx.alone = ctx.rank == 0;
  const JoinedCurve& walk = joined->front();  // the result files hold the walk itself

  const CrpCurve crp =
      accumulate_crp(ctx, reaction, grid.dE, grid.ngrains, walk.counts, walk.mean_frequency, walk.mean_energy);
  const ConvolvedCounts convolved =
      convolve_separable(ctx, input.separable, input.modes.zpe, grid.dE, grid.ngrains, crp.increments);
  write_total_zpe(ctx, convolved.total_zpe);
  const StateTables tables = state_tables(ctx, grid.dE, grid.ngrains, convolved.counts);
  check_finite_results(ctx, grid, tables, &reaction);
  write_results(ctx, result_context(input, &reaction, convolved.total_zpe), grid, tables);
  std::vector<StateTables> replicas;  // the result tables of every replica, the walk's first
  if (joined->size() > 1)
    replicas = write_replica_results(ctx, input, &reaction, grid, *joined, tables, convolved.total_zpe);
  write_join_figures(ctx, files, input, layout, walk);
  close_run_files(ctx, files);
  write_exports(ctx, options, {&input, &reaction, &layout, &walk, &crp, &convolved, &tables, &figures, &replicas});
}

}  // namespace

int main(int argc, char** argv) { return tq::run_job(argc, argv, tq::Program::Transition, run); }
