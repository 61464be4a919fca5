#pragma once
// The input file of both programs ("tallimor.dat" / "quorvelant.dat"), read group by group.
//
// The drivers call, on every rank and in this order: open_input (or open_input_text),
// read_title, read_comments, read_coupled_modes, read_separable, read_run_parameters,
// close_input, derive_input_values and, in the transition-state program after the summary,
// apply_vpt_order. ctx.program selects the layout. Reading-layer errors (missing file,
// malformed value, end of file inside a group) are written by every rank to its console; the
// input checks are reported by rank 0 alone, to its console and then its report (ctx.u9) and,
// where said, the first result file (ctx.u8). Either way every rank then stops (RunStop).
#include <string>
#include <string_view>

#include "common/context.h"
#include "common/records.h"
#include "input/freeformat.h"

namespace tq {

// Opens the input file at `path` (its name in messages is `path`); a file that cannot be read
// is a reading-layer error.
void open_input(RunContext& ctx, InputFile& f, const std::string& path);
// Takes an in-memory text as the input file called `name`.
void open_input_text(InputFile& f, std::string name, std::string_view text);

// Group 1: the 10-character title. A stem (the title up to lentrim) holding "/" would name a
// file outside the working directory and is refused.
void read_title(RunContext& ctx, InputFile& f, RunInput& in);
// The stem of the result file names: the first lentrim(title, 10) characters of the title.
std::string title_stem(const RunInput& in);

// Groups 2 and 3: the two 100-character comment lines.
void read_comments(RunContext& ctx, InputFile& f, RunInput& in);

// Groups 4 to 9: mode header, frequencies, triangle keyword and anharmonicity rows, cubic and
// quartic constants. Allocates the coupled modes; Wtype ends in its canonical spelling; the
// constants end as canonical lists (each index set once, i >= j >= k >= l, the last record of a
// set winning, sorted ascending).
void read_coupled_modes(RunContext& ctx, InputFile& f, CoupledModeSet& modes);

// Groups 10 and 11: the separable header and the separable degrees of freedom with their
// follow-on groups. Allocates the separable arrays (n = modes.n).
void read_separable(RunContext& ctx, InputFile& f, const CoupledModeSet& modes, SeparableDofs& sep);

// Groups 12 to 24 (12, 13, 18 to 24 in the density program), with the grain-grid, energy-unit
// and walk-parameter checks. The couplings of group 17 go to modes.XI.
void read_run_parameters(RunContext& ctx, InputFile& f, RunInput& in, CoupledModeSet& modes);

// Releases the file; it is not read again.
void close_input(InputFile& f);

// Grain grid (dE, Emin = 0, Emax = Emax2 + dE; ngrains is left to the window set-up), the
// result-table spacing Efine and dEcoarse, and the derived frequency sets of the coupled modes.
void derive_input_values(RunInput& in, CoupledModeSet& modes, GrainGrid& grid);

// Transition-state program, after the summary: wF = f * wF_read with f = 1 ("VPT2"),
// sqrt(1 - (xFF/wF)**2) ("VPT4A") or 1 - (xFF/wF)**2 / 2 ("VPT4B"). An unknown key is reported
// by rank 0 on its console only; every rank stops.
void apply_vpt_order(RunContext& ctx, RunInput& in);

}  // namespace tq
