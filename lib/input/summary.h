#pragma once
// Header and input summary of the report and the result tables.
#include <ostream>

#include "common/context.h"
#include "input/run_input.h"

namespace tq {

// Header on the two result tables and the report (rank 0), after the comments are read.
void write_report_header(const RunContext& ctx, const RunText& text);
// Input summary on the two result tables and the report (rank 0), after the input is derived.
void write_input_summary(const RunContext& ctx, const RunInput& in);

// The records of a separable degree of freedom as the summary shows them.
void write_separable_summary(std::ostream& out, const SeparableDof& dof);

}  // namespace tq
