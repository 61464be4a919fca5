#pragma once
// The free-format reading layer of the input file.
//
// The file is a sequence of record groups, each starting on a new line. A free-format group
// takes its values from as many lines as it needs: values are separated by blanks, commas or
// line ends; r*c stands for r copies of c and r* for r empty values; an empty value between two
// commas leaves its field unchanged; a slash ends the group and leaves its remaining fields
// unchanged; whatever follows the group's last value on its last line is ignored. A text field
// takes one word (ended by a blank, a comma, a slash or the line end) or a string quoted with
// apostrophes or double quotes (a doubled quote stands for one; the string may go on over line
// ends, which add nothing to it). Integer fields need integer text; real fields take integers
// and E or D exponents. Whole-line fields take the next line as it stands.
//
// Every error of this layer names the file, the line, the group and the field and shows what
// was found; it is written by every rank to its console and stops every rank.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/context.h"

namespace tq {

// An input file held in memory, record by record.
struct InputFile {
  std::string name;                // as shown in messages, e.g. "tallimor.dat"
  std::vector<std::string> lines;  // the records, without their line ends (and without a CR)
  int consumed = 0;                // records taken so far; the next one is lines[consumed]
  bool is_open = false;
};

// The largest input file read: far above what the limits of the records let an input hold in
// practice (100 modes with every cubic and every semi-diagonal quartic constant take about
// 30 MB), and small enough for every rank to hold.
inline constexpr std::uint64_t kMaxInputBytes = std::uint64_t{64} << 20;

// Reads the whole file at `path` into `f` (name = path). False, with the reason, when the file
// cannot be opened or read, when it is not a regular file (a FIFO is never waited on, a device
// never read) or holds more than kMaxInputBytes, or when it is not ASCII or UTF-8 text (UTF-16,
// UTF-32, binary data, a byte that is no part of a UTF-8 character, or a carriage return that
// does not end a line: the reason says which was found, with its line and byte). The reason
// reads on from "the input file": "cannot be opened (<what the system says>)" or "cannot be read
// (<what was found>)". A UTF-8 byte-order mark at the start is skipped, here and by
// load_input_text.
bool load_input_file(InputFile& f, const std::string& path, std::string& reason);
// Takes `text` as the contents of a file called `name`.
void load_input_text(InputFile& f, std::string name, std::string_view text);

// A reading-layer error at `line` of `f` (the end of the file when at_eof): writes
// "<file>, line <line>: <group>, field <field>: <what>" to this rank's console and stops every
// rank. An empty field is left out of the message.
[[noreturn]] void reading_error(const RunContext& ctx, const InputFile& f, int line, bool at_eof,
                                std::string_view group, std::string_view field, std::string_view what);

// One free-format group in progress. Made by begin_group, which takes the group's first line.
struct FreeGroup {
  const RunContext* ctx = nullptr;
  InputFile* f = nullptr;
  std::string group;         // name of the group, for messages
  int line = 0;              // 1-based number of the current line
  std::size_t pos = 0;       // next character of the current line
  bool after_value = false;  // a value was read; a separator may follow
  bool ended = false;        // a slash ended the group
  int repeat_left = 0;       // copies of the last r*c item still to hand out
  bool repeat_null = false;
  bool repeat_quoted = false;
  std::string repeat_text, repeat_raw;
};

// Starts a group on the next line of the file; the end of the file there is an error that
// names the group and its first field.
FreeGroup begin_group(const RunContext& ctx, InputFile& f, std::string group, std::string_view first_field);

// The next value of the group into the field. Each returns true when it assigned a value and
// false when the value was empty (null, or after a slash), leaving the field unchanged.
bool read_int(FreeGroup& g, std::string_view field, int& v);
bool read_real(FreeGroup& g, std::string_view field, double& v);
bool read_text(FreeGroup& g, std::string_view field, int width, std::string& v);
// A text value as it is written, neither cut nor padded (for a field whose overflow is an
// error rather than a cut).
bool read_whole_text(FreeGroup& g, std::string_view field, std::string& v);

// A reading-layer error at the group's current line.
[[noreturn]] void group_error(const FreeGroup& g, std::string_view field, std::string_view what);

// A whole-line field: the next line as it stands, cut or padded to `width` characters.
std::string read_line_field(const RunContext& ctx, InputFile& f, std::string_view group, std::string_view field,
                            int width);

// A group without fields: takes exactly one line, whatever it holds.
void skip_record(const RunContext& ctx, InputFile& f, std::string_view group);

}  // namespace tq
