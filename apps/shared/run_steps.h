#pragma once
// The steps that the two programs' main sequences share.
#include <fstream>

#include "common/context.h"
#include "common/records.h"

namespace tq {

// The files of a run, owned by the driver for the whole run.
struct RunFiles {
  std::ofstream rank_log, windows_info, first, report, second;
};

// Everything a run computes, on every rank.
struct RunState {
  RunInput in;
  CoupledModeSet modes;
  SeparableDofs sep;
  GrainGrid grid;
  WindowTable win;
  WalkArrays arr;
};

// Creates the rank log and (rank 0) the window layout file, reads the whole input file, opens
// the result files and the report named after the title (rank 0) and writes their header and
// the input summary (rank 0). `first` and `second` are the extensions of the result files.
void read_run_input(RunContext& ctx, RunFiles& files, RunState& run, const char* first, const char* second);

// Sizes the grain grid, sets up the windows and allocates the walk arrays.
void set_up_walk(RunContext& ctx, RunState& run);

// The walk of this rank's window, the time stamp, the reductions and, on rank 0, the load report,
// the join and the checkpoint file. Returns false on the ranks that end after the reductions.
bool walk_and_join(RunContext& ctx, RunState& run);

// Number of grains of the joined curve.
int joined_grains(const RunState& run);

}  // namespace tq
