// tallimor: the cumulative reaction probability and the partition function of a transition
// state. One straight sequence, run by every rank up to the reductions and by rank 0 after them.
#include "../shared/run_steps.h"
#include "common/job.h"
#include "input/reader.h"
#include "modes/tunnelling.h"
#include "results/results.h"
#include "separable/convolution.h"
#include "walk/checkpoint.h"

namespace {

void run(tq::RunContext& ctx) {
  using namespace tq;
  ctx.input_name = "tallimor.dat";
  RunFiles files;
  RunState run;
  read_run_input(ctx, files, run, ".crp", ".qcrp");
  apply_vpt_order(ctx, run.in);
  set_up_walk(ctx, run);

  if (!restart_requested(run.in)) {
    if (!walk_and_join(ctx, run)) return;
  } else {
    // A restart: the other ranks have set up the windows and end here.
    if (ctx.rank != 0) return;
    read_checkpoint(ctx, run.in, run.grid, run.win, run.arr);
  }

  accumulate_crp(run.in, run.grid, run.arr);
  const double total_zpe = convolve_separable(ctx, run.modes, run.sep, run.grid, joined_grains(run), run.arr);
  write_results(ctx, run.in, run.modes, run.grid, run.arr, total_zpe);
}

}  // namespace

int main(int argc, char** argv) { return tq::run_job(argc, argv, tq::Program::Transition, run); }
