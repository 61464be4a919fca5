#pragma once
// The message-passing lifecycle of one program run.
#include <atomic>
#include <string>

#include "common/command_line.h"
#include "common/context.h"

namespace tq {

// Starts the message-passing layer, reads the command line, fills ctx (program, rank, nprocs,
// nwind, threads), runs body and ends the job: a normal end finalises and returns 0; a stop met
// by every rank finalises and returns the stop's status; a stop met by one rank, or any
// unexpected error, aborts the whole job so that no rank is left waiting. After a normal end,
// the work the body left in ctx.after_job runs once the layer is finalised and gives the status.
// --help and --version print on rank 0 and end the job at once with 0, a bad option with a
// non-zero status, before any file is written; so does a job of more ranks than windows. Before
// the body, rank 0 takes the lock of the working directory (common/job_lock.h), and holds it
// until the work after the job is done; a directory another job holds stops every rank with a
// message naming it, before any file is created.
int run_job(int argc, char** argv, Program program, void (*body)(RunContext& ctx, const CommandLine& options));

// Waits until every rank has come here without keeping a processor busy, as the reductions of
// the message-passing layer would while they wait: a rank that has finished its windows sleeps
// between short polls of a barrier. Once `interrupt` is set it waits at most `grace` seconds
// more; false when the others did not come by then.
bool wait_for_every_rank(const std::atomic<bool>* interrupt = nullptr, double grace = 0.0);

// True on every rank when `flag` is true on some rank.
bool any_rank(bool flag);

}  // namespace tq
