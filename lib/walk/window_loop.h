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

// The rank of a job of nprocs ranks that walks window w.
int walking_rank(const WindowLayout& layout, int w, int nprocs);

// The owners (ranks of the layout of one window per rank, 0 .. nwind-1) that rank `rank` of a
// job of nprocs ranks stands in for, ascending; the first is the rank itself.
std::vector<int> stood_in_owners(int nwind, int rank, int nprocs);

// The windows rank `rank` of a job of nprocs ranks walks, ascending.
std::vector<int> walked_windows(const WindowLayout& layout, int rank, int nprocs);

// How the walk of a rank's windows keeps its state file.
struct WalkSaving {
  std::string file;                              // the rank's state file
  WalkIdentity identity;                         // of the job (its windows are filled in by run_windows)
  bool resume = false;                           // go on from the file's state
  const std::atomic<bool>* interrupt = nullptr;  // ends the walk after saving
  double save_every = 0.0;                       // seconds between saves within stages (0: only at the ends of stages)
};

// Walks every window this rank walks on `threads` threads and finishes each (finish_window), in
// window order. `logs` maps each owner this rank stands in for to its log. With `saving`, the
// walk writes the rank's state file and, when asked, goes on from it: every rank first reads and
// checks its own, and when any rank's cannot be used, every rank stops before walking (the rank
// names its file and what is wrong with it). Returns the windows' results in window order; throws
// WalkInterrupted when the interrupt ended the walk (the state file then holds where it stood).
std::vector<WindowResult> run_windows(const RunContext& ctx, const WalkParameters& walk, const EnergyModel& energy,
                                      const ReactionCoordinate* reaction, const WindowLayout& layout,
                                      const std::map<int, std::ostream*>& logs, int threads,
                                      WalkSaving* saving = nullptr);

}  // namespace tq
