#pragma once
// The steps that the two programs' main sequences share.
#include <list>
#include <map>
#include <optional>

#include "common/command_line.h"
#include "common/context.h"
#include "common/output_file.h"
#include "input/run_input.h"
#include "modes/reaction.h"
#include "results/results.h"
#include "walk/checkpoint.h"
#include "walk/join.h"
#include "walk/stage_figures.h"
#include "walk/windows.h"

namespace tq {

// The files of a run, owned by the driver for the whole run. Every write is checked. The rank
// logs, the window layout and the report are written in place; the two result tables beside
// their names, renamed into place by close_run_files at the successful end of the run, so that a
// run that stops leaves the results of an earlier run as they were (and no temporary: a file that
// is not closed removes its temporary when the run unwinds).
struct RunFiles {
  // The rank logs this rank keeps: its own, and those of the ranks of the layout of one window
  // per rank that it stands in for, by their rank.
  std::list<OutputFile> log_files;
  std::map<int, std::ostream*> logs;
  OutputFile windows_info, states_table, report, thermo_table;
};

// Creates the rank log and (rank 0) the window layout file, reads the whole input file, opens
// (rank 0) the result tables and the report named after the title, and writes their header and
// the input summary (rank 0).
// Whatever refuses the job before its walk stops it before any file is written, so that the
// files of an earlier run stay as they were: an input file that cannot be read (said once), an
// input that a check refuses, an unknown VPT order, a number of windows given on the command line
// that the grid of the input cannot carry, a title that cannot name the files of --export and
// --plot, a chekpoint name that cannot be used, a --resume whose state files are missing or
// belong to another job, and a restart whose chekpoint files cannot be used.
RunInput read_run_input(RunContext& ctx, RunFiles& files, const CommandLine& options);

// --check: the input read and checked exactly as a run reads and checks it (the same messages and
// exit status), its summary on the console, and what the run would do: the grain grid, the window
// layout, the memory of each rank and the least number of walk steps. Nothing is walked and no
// file is created or changed.
void check_input_only(RunContext& ctx, const CommandLine& options);

// The end of the run on this rank: every file still open is closed, the result tables first
// (renamed onto their names) and the report last. A file that cannot be completed stops the job
// with its name and the reason, on the console and, while it is open, the report.
void close_run_files(const RunContext& ctx, RunFiles& files);

// The joined curves of the walk and of its replicas, the walk itself first.
using JoinedCurves = std::vector<JoinedCurve>;

// The walk of this rank's windows (of every replica), the time stamp on the report, the
// reductions and, on rank 0, the load report, the join and the checkpoint file of each replica.
// Returns the joined curves on rank 0 and nothing on the ranks that end after the reductions.
// `reaction` is null in the density program.
//
// The walk keeps each rank's state file (see walk/walk_state.h): with options.resume it goes on
// from them; without, it removes stale ones of its checkpoint name first; after the checkpoint
// file is written they are removed, and so are the files an earlier walk of more replicas left
// under the chekpoint name and the title (the replicas' chekpoint files and logs beyond this
// job's replicas, and without replicas the combined tables). SIGTERM or SIGINT during the walk saves every rank's state
// and ends the job with kInterruptedStatus and the command that resumes it.
//
// When the options ask for exports or pictures that show the walk, the stage figures of the walk
// itself (the first replica) are reduced too, right after its windows' results, and rank 0 keeps
// them in `figures` with the walk's reduced window results.
std::optional<JoinedCurves> walk_and_join(RunContext& ctx, RunFiles& files, const RunInput& in,
                                          const ReactionCoordinate* reaction, const WindowLayout& layout,
                                          const CommandLine& options, WalkFigures* figures = nullptr);

// Rank 0, after the result files: the join's figures after every other record of
// Windows_info.txt and of the report, once the files written so far are checked. The report
// first gets the chain's warnings (the console had them at the join); then both files get the
// join's error block, or, on a restart, which joins nothing, the record that the counts were
// read from the checkpoint file.
void write_join_figures(const RunContext& ctx, RunFiles& files, const RunInput& in, const WindowLayout& layout,
                        const JoinedCurve& joined);

// A restart: the joined curves read back from the checkpoint files on rank 0; nothing on the other
// ranks, which have set up the windows and end.
std::optional<JoinedCurves> restore_joined_curves(const RunContext& ctx, const RunInput& in, const WindowLayout& layout,
                                                  const CommandLine& options);

// Rank 0, with replicas of the walk: each replica after the first through the same steps as the
// walk's curve (quietly), the statistics over all of them at the end of the report, and the
// combined curve (their geometric mean) in <title>.mean.<extension> copies of the two result
// tables. `first` holds the walk's own tables. Returns the result tables of every replica, the
// walk's first.
std::vector<StateTables> write_replica_results(const RunContext& ctx, const RunInput& in,
                                               const ReactionCoordinate* reaction, const GrainGrid& grid,
                                               const JoinedCurves& joined, const StateTables& first, double total_zpe);

// What the checkpoint file and the result tables show of the input: the file of replica
// `replica` of the walk whose own file's grain records hash to `walk_records`.
CheckpointHeader checkpoint_header(const RunInput& in, int replica = 1, std::uint64_t walk_records = 0);
ResultContext result_context(const RunInput& in, const ReactionCoordinate* reaction, double total_zpe);

}  // namespace tq
