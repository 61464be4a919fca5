#pragma once
// The run context: which program, which rank, and the output channels of the run. It is set up
// by the driver and passed to every routine that writes; nothing here is global.
//
// Failures. A routine that meets a fatal condition states its message records and where they
// go, and calls one of two functions:
//  - stop_every_rank: every rank meets the condition the same way (an input check, a reading
//    error), so every rank stops and leaves the message-passing layer in order; the records are
//    written by rank 0 alone or, where each rank reports for itself, by every rank;
//  - stop_this_rank: one rank met it alone (no start state, an overlap too narrow, a problem
//    with the checkpoint file on rank 0): this rank writes the records and the whole job is
//    aborted, so that no rank waits in a reduction.
// Both end in a RunStop that the job lifecycle (common/job.h) catches at the top.
#include <array>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/format.h"
#include "common/profile.h"

namespace tq {

struct RunContext {
  const ProgramProfile* profile = &program_profile(Program::Transition);
  int rank = 0;
  int nprocs = 1;
  int nwind = 1;     // energy windows
  int threads = 1;   // threads of this rank that walk
  int replicas = 1;  // independent replicas of the whole walk
  // Null where this rank holds no such file (rank 0 alone holds the layout file, the result
  // tables and the report). An unset console is standard output.
  std::array<std::ostream*, kChannelCount> channels{};
  // Held while records are written, where several threads write (null: one thread).
  std::mutex* output_lock = nullptr;
  // Work of this rank for after the message-passing layer has been finalised (such as drawing
  // pictures in child processes), run when the job ended normally; its result is the status
  // the program ends with.
  std::function<int()> after_job;
  // Set on rank 0 once the other ranks have ended their part of the job: a stop of this rank then
  // needs no abort of the job, as no rank waits for it in a reduction.
  bool alone = false;

  const ProgramProfile& program() const { return *profile; }
  bool has(Channel c) const { return channels[static_cast<std::size_t>(c)] != nullptr; }
  // The channel's stream; one that this rank does not hold drops what is written to it.
  std::ostream& out(Channel c) const;
  void attach(Channel c, std::ostream* stream) { channels[static_cast<std::size_t>(c)] = stream; }
};

// A copy of the context whose channels, the console among them, write nowhere: for a pass over
// the input that must leave no trace.
RunContext quiet_context(const RunContext& ctx);

// The result files in their fixed order: every block of the header and the input summary visits
// them in this order.
inline constexpr std::array<Channel, 3> kResultFiles = {Channel::states_table, Channel::report, Channel::thermo_table};

// One record of a message, written list-directed.
using Record = std::vector<FmtValue>;

// Writes the records to the channel (when this rank holds it) and flushes it.
void write_records(const RunContext& ctx, Channel to, const std::vector<Record>& records);

struct RunStop {
  bool every_rank = false;
  int status = 1;
};

// Who writes the records of a stop met by every rank.
enum class Reporter { rank0, every_rank };

[[noreturn]] void stop_every_rank(const RunContext& ctx, std::initializer_list<Channel> to,
                                  const std::vector<Record>& records, Reporter reporter = Reporter::rank0,
                                  int status = 1);
[[noreturn]] void stop_this_rank(const RunContext& ctx, std::initializer_list<Channel> to,
                                 const std::vector<Record>& records, int status = 1);

// Runs an allocation; a request the allocator cannot meet (or one beyond any container's size
// limit) stops this rank with "*** Not enough memory <name>***" on the console (the name as the
// message carries it, with any blank before the stars, e.g. "H " or "upbound ").
template <class Allocate>
void allocate_or_stop(const RunContext& ctx, const char* name, Allocate&& allocate) {
  bool failed = false;
  try {
    allocate();
  } catch (const std::bad_alloc&) {
    failed = true;
  } catch (const std::length_error&) {
    failed = true;
  }
  if (failed) stop_this_rank(ctx, {Channel::console}, {{std::string("*** Not enough memory ") + name + "***"}});
}

}  // namespace tq
