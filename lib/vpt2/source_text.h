#pragma once
// The text of a quantum-chemistry output, line by line, and the pieces its readers share: the
// words of a line, numbers in the F, E and D notations of the programs, and the refusals that
// name the file, the line and what was expected there.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/tool_error.h"

namespace tq::vpt2 {

struct SourceText {
  std::string name;                // as shown in messages: the path as given
  std::vector<std::string> lines;  // without their line ends (and without a CR)
  int count() const { return static_cast<int>(lines.size()); }
  // Line `number`, 1-based.
  const std::string& line(int number) const { return lines[static_cast<std::size_t>(number - 1)]; }
};

// Reads the file at `path`; a file that cannot be opened or read is a ToolError naming it.
SourceText load_source(const std::string& path);
// Takes `text` as the contents of a file called `name`.
SourceText source_from_text(std::string name, std::string_view text);

// The words of a line: runs of characters other than blanks and tabs.
std::vector<std::string> words_of(std::string_view line);
// The line without its leading and trailing blanks.
std::string_view stripped(std::string_view line);
// Whether the stripped line starts with `prefix`.
bool starts_with_text(std::string_view line, std::string_view prefix);
// Whether the line holds nothing but dashes (at least three) and blanks, such as the rules the
// programs draw under a heading.
bool is_rule(std::string_view line);

// A whole word as a number: digits with an optional sign, decimal point and exponent, the
// exponent letter E or D in either case ("-0.816918D+02", "1.5e3", "-92.753"). Nothing else: no
// "nan", "inf", hexadecimal or trailing characters.
std::optional<double> number_of(std::string_view word);
// A whole word as an integer of at most nine digits with an optional sign.
std::optional<int> integer_of(std::string_view word);

// "<file>, line <n>: <what>", or "<file>, end of file after line <last>: <what>" for n beyond the
// last line. The refusals of the readers are ToolErrors of this text.
std::string at_line(const SourceText& src, int n, std::string_view what);
[[noreturn]] void refuse(const SourceText& src, int n, std::string_view what);

// A refusal met because the file ends inside a block: the readers tell a block cut off by the end
// of the file (a job still running, or killed) from one damaged within the file.
struct CutOff : ToolError {
  using ToolError::ToolError;
};
[[noreturn]] void refuse_cut(const SourceText& src, std::string_view what);

// A word in double quotes, for messages.
std::string quoted(std::string_view word);
// A real as the shortest text that reads back to the same value, in fixed notation
// ("3755.2028", "-81.6918", "0.0460125").
std::string fixed_text(double v);

}  // namespace tq::vpt2
