// quorvelant: the density and sum of vibrational states and the vibrational partition function
// of a stable molecule. The transition-state sequence without the reaction coordinate.
#include "../shared/run_steps.h"
#include "common/job.h"
#include "results/results.h"
#include "separable/convolution.h"
#include "walk/checkpoint.h"

namespace {

void run(tq::RunContext& ctx) {
  using namespace tq;
  ctx.input_name = "quorvelant.dat";
  RunFiles files;
  RunState run;
  read_run_input(ctx, files, run, ".dens", ".qvib");
  set_up_walk(ctx, run);

  if (restart_requested(run.in)) {
    // A restart: only rank 0 has anything left to do.
    if (ctx.rank != 0) return;
    read_checkpoint(ctx, run.in, run.grid, run.win, run.arr);
  } else if (!walk_and_join(ctx, run)) {
    return;
  }

  // The joined counts of the coupled modes go straight into the convolution.
  const double total_zpe = convolve_separable(ctx, run.modes, run.sep, run.grid, joined_grains(run), run.arr);
  write_results(ctx, run.in, run.modes, run.grid, run.arr, total_zpe);
}

}  // namespace

int main(int argc, char** argv) { return tq::run_job(argc, argv, tq::Program::Density, run); }
