#pragma once
// Header and input summary of the report and the result files.
#include <ostream>

#include "common/context.h"
#include "common/records.h"

namespace tq {

// The line that opens the input summary of every result file and of the checkpoint file.
inline constexpr const char* kSummaryLine = "**************INPUT DATA SUMMARY**************";

// Release texts shown in the banner and the citation block: 7 and 8 characters.
inline constexpr const char* kProgramVersion = "1.0.0  ";
inline constexpr const char* kProgramDate = "21Dec26 ";

// The program's banner records (program name, version and date texts, credits).
void write_banner(std::ostream& out, const RunContext& ctx);
// The block of suggested literature citations.
void write_citations(std::ostream& out, const RunContext& ctx);

// Header on units 8, 9 and 10 (rank 0), after the comments are read.
void write_report_header(RunContext& ctx, const RunInput& in);
// Input summary on units 8, 9 and 10 (rank 0), after the input is derived; the driver fills
// modes.D (Morse energies) before the call.
void write_input_summary(RunContext& ctx, const RunInput& in, const CoupledModeSet& modes, const SeparableDofs& sep);

// The records of separable degree of freedom V (n+1 .. n+nsep) as the summary shows them; an
// unknown type writes nothing.
void write_separable_summary(std::ostream& out, const SeparableDofs& sep, int V);

}  // namespace tq
