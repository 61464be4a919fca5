#pragma once
// What identifies a run at the top of every file it writes: the program's banner, the block of
// suggested citations, and the line that opens the input summary.
#include <ostream>
#include <string>

#include "common/profile.h"

namespace tq {

// The line that opens the input summary of every result file and of the checkpoint file.
inline constexpr const char* kSummaryLine = "**************INPUT DATA SUMMARY**************";

// Release texts shown in the banner and the citation block: 7 and 8 characters.
inline constexpr const char* kProgramVersion = "1.0.0  ";
inline constexpr const char* kProgramDate = "21Dec26 ";

// The version text without its padding, as --version shows it.
inline std::string version_text() {
  std::string v(kProgramVersion);
  while (!v.empty() && v.back() == ' ') v.pop_back();
  return v;
}

// The program's banner records (program name, version and date texts, credits).
void write_banner(std::ostream& out, const ProgramProfile& program);
// The block of suggested literature citations.
void write_citations(std::ostream& out, const ProgramProfile& program);

}  // namespace tq
