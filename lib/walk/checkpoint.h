#pragma once
// The checkpoint file: the joined curve of the walk with the title and grid fields of the run
// that wrote it, so that a later run can skip the walk.
#include <cstdint>
#include <string>

#include "common/context.h"
#include "common/run_text.h"
#include "walk/join.h"
#include "walk/walk_input.h"
#include "walk/windows.h"

namespace tq {

// True when the run restarts from the checkpoint file (restart_key "CHEKSTART").
bool restart_requested(const RestartChoice& restart);

// The checkpoint file name: the field up to its first NUL or last non-blank character.
std::string checkpoint_file_name(const RestartChoice& restart);

// Checks the name before any work is done: it must name a file in the working directory (not
// blank, no "/", not "." or ".."); on failure rank 0 writes the message to the console and the
// report and every rank stops. Then rank 0 looks at what stands at the name and tells every rank
// (a collective call of all ranks): a directory, a symbolic link or anything else that is not a
// regular file stops every rank the same way.
void check_checkpoint_name(const RunContext& ctx, const RestartChoice& restart);

// What the checkpoint file identifies its run by.
struct CheckpointHeader {
  const RunText* text = nullptr;
  const GridInput* grid = nullptr;
  const RestartChoice* restart = nullptr;
  std::string file;      // the file's name (the input's, or the name of a replica's file)
  bool announce = true;  // a restart writes " CALCULATED USING chekpoint FILE" on the result files
  // The file of replica r > 1 of a walk carries a record of the walk it belongs to: its replica
  // number and the hash of the grain records of the grid's own grains (1 .. ngrains, those a
  // restart of any layout reads) in the walk's own file (that of replica 1, `walk_file`), which a
  // restart must find the same.
  int replica = 1;
  std::string walk_file;
  std::uint64_t walk_records = 0;
};

// The checkpoint file of replica r of the walk: the input's name for r = 1, else that name with
// ".replica<r>" after it.
std::string replica_checkpoint_name(const RestartChoice& restart, int replica);

// Rank 0, ordinary runs, right after the join: writes the header records and one record per
// grain I = 1 .. L of the joined curve: I, (I-1)*dE + Emin, the count, and, where the program
// has a reaction coordinate, the mean frequency and energy. A replica's file (header.replica > 1)
// has the record of its walk right before the record of its program. The file is written beside
// its final name and renamed into place. Returns the hash of the text of the grain records of the
// grid's own grains.
std::uint64_t write_checkpoint(const RunContext& ctx, const CheckpointHeader& header, const GrainGrid& grid,
                               const JoinedCurve& curve);

// The record of the walk a replica's file belongs to (without its leading blank), e.g.
// "Replica 2 of the walk whose grain records hash to 0123456789abcdef in chekpoint file water.chk".
std::string replica_record(int replica, std::uint64_t walk_records, const std::string& walk_file);

// Rank 0, restart runs: reads the curve of the layout's length back (with the mean frequency
// and energy when the grain records carry them; a transition state's restart needs them), after
// checking the stored title and grid fields against the input (itest). A replica's file
// (header.replica > 1) must carry the record of the walk header describes; the walk's own file
// carries none. Writes " CALCULATED USING chekpoint FILE" on the two result tables and the report.
// With `records_hash`, stores the hash of the text of the grain records of the grid's own grains
// (as write_checkpoint returns it). Any failure writes its message to the console and the report and stops this rank.
JoinedCurve read_checkpoint(const RunContext& ctx, const CheckpointHeader& header, const WindowLayout& layout,
                            std::uint64_t* records_hash = nullptr);

// The itest value of a stored header against the input: 1 title, 10 dE, 100 imax1,
// 1000 Emax2, 10000 Isize (exact comparisons).
int checkpoint_itest(const std::string& title, double dE, int imax1, double Emax2, int Isize, const RunText& text,
                     const GridInput& grid);

}  // namespace tq
