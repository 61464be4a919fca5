#pragma once
// The message-passing lifecycle of one program run.
#include <fstream>
#include <string>

#include "common/context.h"

namespace tq {

// Starts the message-passing layer, fills ctx (program, rank, nprocs, nwind), runs body and ends
// the job: a normal end finalises and returns 0; a stop met by every rank finalises and returns
// the stop's status; a stop met by one rank, or any unexpected error, aborts the whole job so
// that no rank is left waiting.
int run_job(int argc, char** argv, Program program, void (*body)(RunContext& ctx));

// Creates (or replaces) a file of the run in the working directory; a file that cannot be
// created stops this rank with a message naming it.
void open_output(const RunContext& ctx, std::ofstream& file, const std::string& name);

}  // namespace tq
