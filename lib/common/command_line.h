#pragma once
// The programs' command line. A program run without options behaves as the input alone says;
// every option is opt-in.
#include <string>
#include <string_view>
#include <vector>

#include "common/profile.h"

namespace tq {

// The files for other codes that --export asks for.
struct ExportFormats {
  bool csv = false, mess = false, mesmer = false;
  bool any() const { return csv || mess || mesmer; }
};

struct CommandLine {
  int windows = 0;        // energy windows; 0: one per rank
  int threads = 1;        // threads per rank that run walkers
  int replicas = 1;       // independent replicas of the whole walk (1: the walk alone)
  bool resume = false;    // go on with the walk from the state files of a job that was stopped
  bool fresh = false;     // walk afresh, discarding the saved state of a stopped walk of this input
  bool check = false;     // read and check the input, say what the run would do, and end; writes no file
  ExportFormats exports;  // --export: files for other codes, written after the result tables
  bool plot = false;      // --plot: pictures of the results, drawn after the job
};

// The outcome of reading the command line: run with the options, or end at once (after --help
// or --version, with status 0; after a bad option or value, with a non-zero status), writing
// `text` to the console first.
struct CommandLineOutcome {
  enum Kind { run, exit_success, exit_failure } kind = run;
  CommandLine options;
  std::string text;
};

// Reads the arguments after the program name. omp_num_threads is the value of OMP_NUM_THREADS,
// or null when it is not set; it gives the default number of threads.
CommandLineOutcome parse_command_line(const ProgramProfile& program, const std::vector<std::string>& args,
                                      const char* omp_num_threads);

// The formats of one --export value: a comma-separated list of "csv", "mess", "mesmer", "all"
// (in any case; blanks around a word are ignored, repeats are harmless), added to `formats`.
// Returns "" or, for an empty list, an empty word or an unknown word, the message naming the
// option and the word.
std::string parse_export_list(std::string_view value, ExportFormats& formats);

}  // namespace tq
