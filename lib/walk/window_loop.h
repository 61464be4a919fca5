#pragma once
// The loop over the windows of this rank.
//
// The layout of W windows is that of a job of one window per rank: window w belongs to rank
// owner(w) = w mod W of that layout, whose log (Rank<owner>.txt) receives the window's records.
// A job of P <= W ranks walks window w on rank owner(w) mod P, which therefore keeps the logs of
// the owners it stands in for; each of its threads walks walkers of any of its windows.
#include <atomic>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "common/context.h"
#include "modes/energy.h"
#include "modes/reaction.h"
#include "walk/join.h"
#include "walk/walk_input.h"
#include "walk/walk_state.h"
#include "walk/windows.h"

namespace tq {

//
// With R replicas of the walk, replica r's window w stands for rank (r - 1) W + owner(w) of a
// layout of one window per rank over all replicas, and is walked by that rank modulo P; its
// records go to Rank<owner>.txt for the walk itself (r = 1) and to Rank<owner>.replica<r>.txt
// for the other replicas.

// One window of one replica, and its place in the layout of one window per rank over all replicas.
struct WalkUnit {
  int replica = 1;
  int w = 0;
};
inline int unit_rank(const WindowLayout& layout, const WalkUnit& u) {
  return (u.replica - 1) * layout.nwind() + layout.window(u.w).owner;
}

// The rank of a job of nprocs ranks that walks window w of replica r.
int walking_rank(const WindowLayout& layout, const WalkUnit& u, int nprocs);

// The ranks of the layout of one window per rank over R replicas (0 .. R W - 1) that rank
// `rank` of a job of nprocs ranks stands in for, ascending; the first is the rank itself.
std::vector<int> stood_in_ranks(int nwind, int replicas, int rank, int nprocs);

// The name of the log of rank v of that layout: Rank<owner>.txt, or Rank<owner>.replica<r>.txt.
std::string walk_log_name(int nwind, int v);

// The windows rank `rank` of a job of nprocs ranks walks, by replica, then window.
std::vector<WalkUnit> walked_units(const WindowLayout& layout, int replicas, int rank, int nprocs);

// How the walk of a rank's windows keeps its state file.
struct WalkSaving {
  std::string file;                              // the rank's state file
  WalkIdentity identity;                         // of the job (its windows are filled in by run_windows)
  bool resume = false;                           // go on from the file's state
  const std::atomic<bool>* interrupt = nullptr;  // ends the walk after saving
  double save_every = 0.0;                       // seconds between saves within stages (0: only at the ends of stages)
};

// The reason the rank's state file cannot be resumed from, judged by its identity alone (before
// the layout is known), or "": a missing file, a damaged one, or one of another job.
std::string state_file_identity_problem(const WalkSaving& saving);

// The reason the rank's state file cannot be resumed by the walk of `layout`, judged as the walk
// judges it when it goes on (its windows, walkers and states against the layout and the input),
// or "": for a check before any file of the job is opened. The state is decoded and dropped.
std::string resumable_state_problem(const RunContext& ctx, const WalkParameters& walk, const EnergyModel& energy,
                                    const ReactionCoordinate* reaction, const WindowLayout& layout,
                                    const WalkSaving& saving, int replicas);

// What a job that starts its walk afresh finds at this rank's state file: none (nor anything
// that is not a regular file, which is never read); one it could resume; one of this input
// (program, input text and title) that another layout of the job wrote; or one of something else
// (another input, a damaged file), with the reason it cannot be resumed.
struct SavedState {
  enum Kind { none, resumable, this_input, other } kind = none;
  std::string reason;
};
SavedState saved_state_of(const WalkSaving& saving);

// With `why` the reason this rank's state file cannot be used ("" when it can): the rank names
// its file on the console, and when any rank's cannot be used every rank stops, nothing walked.
void stop_unless_every_rank_can_resume(const RunContext& ctx, const std::string& file, const std::string& why);

// Walks every window of every replica this rank walks on `threads` threads and finishes each
// (finish_window), by replica, then window. `logs` maps each rank of the layout over all replicas
// that this rank stands in for to its log; `replica_seeds` seeds the replicas after the first. With `saving`, the
// walk writes the rank's state file and, when asked, goes on from it: every rank first reads and
// checks its own, and when any rank's cannot be used, every rank stops before walking (the rank
// names its file and what is wrong with it). Returns the windows' results in window order; throws
// WalkInterrupted when the interrupt ended the walk (the state file then holds where it stood).
std::vector<WindowResult> run_windows(const RunContext& ctx, const WalkParameters& walk, const EnergyModel& energy,
                                      const ReactionCoordinate* reaction, const WindowLayout& layout,
                                      const std::map<int, std::ostream*>& logs, int threads,
                                      WalkSaving* saving = nullptr, int replicas = 1,
                                      const std::vector<std::int32_t>* replica_seeds = nullptr);

}  // namespace tq
