#pragma once
// Header and input summary of the report and the result files.
#include <ostream>

#include "common/context.h"
#include "common/records.h"

namespace tq {

// The program's banner records (program name, version and date texts, credits).
void write_banner(std::ostream& out, const RunContext& ctx);
// The block of suggested literature citations.
void write_citations(std::ostream& out, const RunContext& ctx);

// Header on units 8, 9 and 10 (rank 0), after the comments are read.
void write_report_header(RunContext& ctx, const RunInput& in);
// Input summary on units 8, 9 and 10 (rank 0), after the input is derived; the driver fills
// modes.D (Morse energies) before the call.
void write_input_summary(RunContext& ctx, const RunInput& in, const CoupledModeSet& modes,
                         const SeparableDofs& sep);

}  // namespace tq
