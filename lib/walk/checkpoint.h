#pragma once
// The checkpoint file: the joined curve of the walk with the title and grid fields of the run
// that wrote it, so that a later run can skip the walk.
#include <string>

#include "common/context.h"
#include "common/records.h"

namespace tq {

// True when the run restarts from the checkpoint file (restart_key "CHEKSTART").
bool restart_requested(const RunInput& in);

// The checkpoint file name: in.chekpoint_file up to its first NUL or last non-blank character.
std::string checkpoint_file_name(const RunInput& in);

// Checks the name before any work is done: it must name a file in the working directory (not
// blank, no "/"). On failure rank 0 writes the message to the console and the report and every
// rank stops.
void check_checkpoint_name(RunContext& ctx, const RunInput& in);

// Rank 0, ordinary runs, right after the join: writes the header records and one record per
// grain I = 1 .. ngrains + ngrains_to_add(nwind): I, (I-1)*dE + Emin, Ttot(I), and in the
// transition-state program also TTFtot(I) and EVtot(I). The file is written beside its final
// name and renamed into place.
void write_checkpoint(RunContext& ctx, const RunInput& in, const GrainGrid& grid, const WindowTable& win,
                      const WalkArrays& arr);

// Rank 0, restart runs: reads the curve back into arr.Ttot (and TTFtot / EVtot when the grain
// records carry them), after checking the stored title and grid fields against the input
// (itest). Writes " CALCULATED USING chekpoint FILE" on units 8, 9 and 10. Any failure writes
// its message to the console and the report and stops this rank.
void read_checkpoint(RunContext& ctx, const RunInput& in, const GrainGrid& grid, const WindowTable& win,
                     WalkArrays& arr);

// The itest value of a stored header against the input: 1 title, 10 dE, 100 imax1,
// 1000 Emax2, 10000 Isize (exact comparisons).
int checkpoint_itest(const std::string& title, double dE, int imax1, double Emax2, int Isize, const RunInput& in);

}  // namespace tq
