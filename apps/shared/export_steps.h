#pragma once
// Files for other codes and pictures of a finished run (--export, --plot). Rank 0 gathers what
// the run computed into one export record after the result tables and writes its files; the
// pictures are drawn once the job has ended.
#include <string>
#include <vector>

#include "common/command_line.h"
#include "common/context.h"
#include "input/run_input.h"
#include "modes/reaction.h"
#include "modes/tunnelling.h"
#include "results/results.h"
#include "separable/convolution.h"
#include "walk/join.h"
#include "walk/stage_figures.h"
#include "walk/windows.h"

namespace tq {

// Whether the walk's own figures (each window's ln g, the stages) are gathered for the files.
bool wants_walk_figures(const CommandLine& options);

// Before any file is written: a title stem that cannot name the files --export and --plot ask
// for stops every rank, rank 0 saying why on the console.
void check_export_title(const RunContext& ctx, const std::string& stem, const CommandLine& options);

// What a finished run holds for the exports, on rank 0. Null where the run has none: the
// reaction coordinate and the cumulative reaction probability in the density program, the
// walk's figures in a run restarted from its checkpoint.
struct ExportSources {
  const RunInput* input = nullptr;
  const ReactionCoordinate* reaction = nullptr;
  const WindowLayout* layout = nullptr;
  const JoinedCurve* joined = nullptr;
  const CrpCurve* crp = nullptr;
  const ConvolvedCounts* convolved = nullptr;
  const StateTables* tables = nullptr;
  const WalkFigures* figures = nullptr;
  // The result tables of every replica of the walk, the walk itself first; null or one table
  // without replicas.
  const std::vector<StateTables>* replicas = nullptr;
};

// Rank 0, once the result files are complete (so that a failure here leaves them in place):
// writes the files of --export and the data and scripts of --plot (in "<stem>.plot/"), and
// leaves the drawing of the pictures to ctx.after_job. Does nothing when neither is asked for. A
// file that cannot be made or written stops this rank with the reasons on the console, after
// every other file has been written.
void write_exports(RunContext& ctx, const CommandLine& options, const ExportSources& sources);

}  // namespace tq
