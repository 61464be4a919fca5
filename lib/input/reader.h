#pragma once
// The input file of both programs ("tallimor.dat" / "quorvelant.dat"), read record by record.
//
// The drivers call, on every rank and in this order: open_input (or open_input_text; the run
// drivers load the file themselves, so that a file that cannot be read is named once),
// read_title, read_comments, read_coupled_modes, read_separable, read_run_parameters,
// close_input and derive_input_values. The program's profile selects the layout.
// Reading-layer errors (missing file, malformed value, end of file inside a record) are written
// by every rank to its console; the input checks are reported by rank 0 alone, to its console
// and then the report and, where said, the states table (a run reads its input once before any
// of them is open, so that its messages reach the console alone). Either way every rank then
// stops.
#include <optional>
#include <string>
#include <string_view>

#include "common/context.h"
#include "input/freeformat.h"
#include "input/run_input.h"

namespace tq {

// Opens the input file at `path` (its name in messages is `path`); a file that cannot be read
// is a reading-layer error.
void open_input(const RunContext& ctx, InputFile& f, const std::string& path);
// Takes an in-memory text as the input file called `name`.
void open_input_text(InputFile& f, std::string name, std::string_view text);

// The 10-character title. A stem (the title up to lentrim) holding "/" would name a file outside
// the working directory and is refused.
void read_title(const RunContext& ctx, InputFile& f, RunText& text);

// The two 100-character comment lines.
void read_comments(const RunContext& ctx, InputFile& f, RunText& text);

// The mode header, the frequencies, the triangle keyword and the anharmonicity rows, the cubic
// and quartic constants. Allocates the coupled modes; Wtype ends in its canonical spelling; the
// constants end as canonical lists (each index set once, i >= j >= k >= l, the last record of a
// set winning, sorted ascending).
void read_coupled_modes(const RunContext& ctx, InputFile& f, CoupledModeSet& modes);

// The separable header and the separable degrees of freedom with their follow-on records, one
// typed record each, numbered on from the n coupled modes.
void read_separable(const RunContext& ctx, InputFile& f, int n, SeparableSet& separable);

// The grain grid, the restart record, (transition-state program) the reaction coordinate, the
// walk parameters, with the grain-grid, energy-unit and walk-parameter checks, and the options
// block that may follow them (input/options.h). The couplings of the modes with the reaction
// coordinate go to in.reaction.XI.
void read_run_parameters(const RunContext& ctx, InputFile& f, RunInput& in);

// Releases the file; it is not read again.
void close_input(InputFile& f);

// The whole read sequence on a copy of the file, writing nothing: the input, or nothing when the
// reading or a check would stop the run (the run then meets the same stop with its messages).
std::optional<RunInput> read_quietly(const RunContext& ctx, const InputFile& file);

// The spacing of the coarse rows of the result tables and the derived frequency sets of the
// coupled modes.
void derive_input_values(RunInput& in);

}  // namespace tq
