#pragma once
// The steps that the two programs' main sequences share.
#include <fstream>
#include <list>
#include <map>
#include <optional>

#include "common/command_line.h"
#include "common/context.h"
#include "input/run_input.h"
#include "modes/reaction.h"
#include "results/results.h"
#include "walk/checkpoint.h"
#include "walk/join.h"
#include "walk/windows.h"

namespace tq {

// The files of a run, owned by the driver for the whole run.
struct RunFiles {
  // The rank logs this rank keeps: its own, and those of the ranks of the layout of one window
  // per rank that it stands in for, by their rank.
  std::list<std::ofstream> log_files;
  std::map<int, std::ostream*> logs;
  std::ofstream windows_info, states_table, report, thermo_table;
};

// Creates the rank log and (rank 0) the window layout file, reads the whole input file, opens
// (rank 0) the result tables and the report named after the title, and writes their header and
// the input summary (rank 0).
// A number of windows given on the command line that the grid of the input cannot carry stops
// the job before any file is written.
RunInput read_run_input(RunContext& ctx, RunFiles& files, const CommandLine& options);

// The walk of this rank's windows, the time stamp on the report, the reductions and, on rank 0,
// the load report, the join and the checkpoint file. Returns the joined curve on rank 0 and
// nothing on the ranks that end after the reductions. `reaction` is null in the density program.
//
// The walk keeps each rank's state file (see walk/walk_state.h): with options.resume it goes on
// from them; without, it removes stale ones of its checkpoint name first; after the checkpoint
// file is written they are removed. SIGTERM or SIGINT during the walk saves every rank's state
// and ends the job with kInterruptedStatus and the command that resumes it.
std::optional<JoinedCurve> walk_and_join(RunContext& ctx, RunFiles& files, const RunInput& in,
                                         const ReactionCoordinate* reaction, const WindowLayout& layout,
                                         const CommandLine& options);

// A restart: the joined curve read back from the checkpoint file on rank 0; nothing on the other
// ranks, which have set up the windows and end.
std::optional<JoinedCurve> restore_joined_curve(const RunContext& ctx, const RunInput& in, const WindowLayout& layout,
                                                const CommandLine& options);

// What the checkpoint file and the result tables show of the input.
CheckpointHeader checkpoint_header(const RunInput& in);
ResultContext result_context(const RunInput& in, const ReactionCoordinate* reaction, double total_zpe);

}  // namespace tq
