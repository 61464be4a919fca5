#pragma once
// Text pieces that every export shares: the description of the run for the header blocks, the
// energy of a grain, and the cleaning of free text before it enters a header or a comment.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "export/export.h"

namespace tq {

// Energy of grain i (from 0) on the grain scale, computed as the result tables compute it.
inline double grain_energy(const ExportRun& run, std::size_t i) { return static_cast<double>(i) * run.dE; }

// Free text made safe for one header line: control characters become blanks, trailing blanks go.
std::string clean_text(std::string_view s);

// The text of a value for a reader that may not take subnormal numbers: those are written as 0.
std::string reader_value(double v);

// "" when every value is finite and not negative, otherwise "<reader> export: the <what> of
// grain i is <value>, which the reader cannot take" for the first one that is not.
std::string unreadable_value(const std::vector<double>& values, std::string_view reader, std::string_view what);

// Paragraphs of notes as lines of at most `width` characters (a longer word stands alone), broken
// at blanks, each paragraph's lines after its first indented by two blanks.
std::vector<std::string> wrapped(const std::vector<std::string>& paragraphs, std::size_t width = 110);

// "7 ROT sigma=2, 8 KRO sigma=1", or "none" when the counts carry no symmetry number.
std::string symmetry_text(const ExportRun& run);

// The lines (without a comment prefix) that describe the run in every header: program and
// version, title, comment, species, energy zero and threshold, zero-point energies, symmetry
// numbers, what the counts leave out.
std::vector<std::string> run_description(const ExportRun& run);

}  // namespace tq
