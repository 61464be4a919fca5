#pragma once
// The options block of the input file: optional run settings after the windows balance record.
//
// Layout. The first line after the windows balance record that holds more than blanks and a
// comment may open the block: its first word, folded to upper case, is OPTIONS (nothing else
// may follow on that line but a comment). The block then holds one setting per line,
//     KEYWORD value
// up to a line whose only word is END, or up to the end of the file. Keywords and values are
// folded to upper case, so "join fit" reads as "JOIN FIT". Words are separated by blanks or
// tabs; text from a "!" to the end of a line is a comment, as on every other input line, and
// lines that hold only blanks or a comment are skipped. A keyword may be given once.
//
// Without an OPTIONS line in that place the rest of the file is not read, as for every input
// written before the block existed; the defaults hold. Lines after END are not read either. An
// OPTIONS line further down is not read: rank 0 warns about it on its console.
//
// An unknown keyword, an unknown value, a missing or an extra word is a reading-layer error
// (freeformat.h): it names the file, the line and the word, and stops every rank.
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/context.h"
#include "input/freeformat.h"
#include "walk/chain.h"
#include "walk/walk_input.h"

namespace tq {

// The words of the block (keywords and values are folded to upper case before they are compared).
inline constexpr std::string_view kOptionsWords[] = {"OPTIONS"};
inline constexpr std::string_view kEndWords[] = {"END"};
inline constexpr std::string_view kJoinWords[] = {"JOIN"};
inline constexpr std::string_view kJoinPointWords[] = {"POINT"};
inline constexpr std::string_view kJoinFitWords[] = {"FIT"};
inline constexpr std::string_view kStepWords[] = {"STEP"};
inline constexpr std::string_view kStepFullWords[] = {"FULL"};
inline constexpr std::string_view kStepSparseWords[] = {"SPARSE"};
inline constexpr std::string_view kMassWords[] = {"MASS"};

// The bounds of MASS, amu: from a hydrogen atom's mass to far beyond any molecule whose coupled
// modes a walk can treat.
inline constexpr double kMassMin = 1.0;
inline constexpr double kMassMax = 10000.0;

// The settings of the options block, with their defaults.
struct RunOptions {
  JoinMode join = JoinMode::Point;
  // How the walkers step (the walk parameters take it when the input is read).
  StepKind step = StepKind::Full;
  // MASS: the molecule's mass in amu, for the files of other codes (MESS wants it for every
  // species it reads from a file); none by default, and the files then carry a placeholder.
  std::optional<double> mass;
  // The keywords the input set, each with the line that set it, in the order given.
  std::vector<std::pair<std::string, int>> given;
  // Where the block was: the line of its OPTIONS record (1-based), 0 when the input has none.
  int block_line = 0;
  // A line further down whose first word is OPTIONS although the block cannot start there (the
  // first line after the windows balance record holds something else); 0 when there is none.
  // Nothing of it is read.
  int ignored_options_line = 0;
};

// Reads the options block of `f`, right after the windows balance record was read (the next
// line is f.lines[f.consumed]). Takes the lines of the block, up to and including END; without
// a block takes nothing. Errors as described above; the warning about an OPTIONS line that is
// not read goes to the console of rank 0.
RunOptions read_options(const RunContext& ctx, InputFile& f);

// The options in force, for the input summary of an input with an options block: a heading
// record and one record per keyword with its value and whether it was set in the block or is the
// default. Returns whether the stream took every record.
bool write_options_in_force(std::ostream& out, const RunOptions& options);

}  // namespace tq
