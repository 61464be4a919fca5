#pragma once
// The run context: which program, which rank, and the output channels of the run. It is set up
// by the driver and passed to every routine that writes; nothing here is global.
#include <ostream>
#include <string>

#include "common/records.h"

namespace tq {

struct RunContext {
  Program program = Program::Transition;
  int rank = 0;
  int nprocs = 1;
  int nwind = 1;
  std::string input_name;  // "tallimor.dat" or "quorvelant.dat"
  // Channels. Null where this rank has no such file (only rank 0 holds 601, 8, 9 and 10).
  std::ostream* console = nullptr;       // standard output
  std::ostream* rank_log = nullptr;      // unit 20 + rank, "Rank<r>.txt"
  std::ostream* windows_info = nullptr;  // unit 601, "Windows_info.txt"
  std::ostream* u8 = nullptr;            // first result file (.crp / .dens)
  std::ostream* u9 = nullptr;            // report (tallimor.out / quorvelant.out)
  std::ostream* u10 = nullptr;           // second result file (.qcrp / .qvib)

  bool transition() const { return program == Program::Transition; }
  const char* program_name() const { return transition() ? "tallimor" : "quorvelant"; }
};

// The console of the run (standard output when the context names none).
std::ostream& console_of(const RunContext& ctx);

// Flushes and closes the rank log (it is closed after the rank's window); later writes to it
// are dropped.
void close_rank_log(RunContext& ctx);

// A stop of the run. Thrown by the routine that meets a fatal condition after it has written its
// message records; the driver catches it at the top and ends the job.
//  - every_rank: all ranks meet the condition the same way (input checks, reading errors), so
//    each rank leaves the message-passing layer in order and exits with a failure status.
//  - otherwise one rank met it alone (no start state, an overlap too narrow, a checkpoint
//    problem on rank 0): the whole job is aborted so that no rank waits in a reduction.
struct RunStop {
  bool every_rank = false;
  int status = 1;
};

[[noreturn]] void stop_every_rank();  // throw RunStop{true, 1}
[[noreturn]] void stop_this_rank();   // throw RunStop{false, 1}

// Stop for a failed allocation: writes "*** Not enough memory <name>***" to the console
// (name given with any blanks the message carries, e.g. "H " or "upbound ") and stops this rank.
[[noreturn]] void stop_not_enough_memory(RunContext& ctx, const char* name);

}  // namespace tq
