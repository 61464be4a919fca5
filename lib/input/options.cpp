/*
 * Reads the optional settings block into RunOptions and prints the settings in force. Both
 * directions run off one table, kKeywords: read_options looks up each line's first word there and
 * lets the entry's setter store the value, and write_options_in_force walks the same table for the
 * summary. The position in the file is f.consumed, which moves only once a block has been found.
 * The list of given keywords links the two: it exposes a repeated keyword while reading and
 * supplies the source line of each value when printing.
 */
#include "input/options.h"

#include <charconv>
#include <cstddef>
#include <system_error>

#include "common/format.h"
#include "common/text.h"
#include "input/keywords.h"

namespace tq {

namespace {

constexpr std::string_view kGroup = "options";

// One keyword of the block: its word, the values it accepts (for messages), how a value sets
// it, and how the summary shows and explains the value in force. A new keyword is one entry.
struct OptionKeyword {
  // Must be in upper case, because find_keyword compares it exactly with the folded word of the
  // line.
  std::string_view word;
  std::string_view accepted;
  bool (*set)(RunOptions& options, std::string_view value);  // value folded; false: not accepted
  std::string (*show)(const RunOptions& options);
  std::string (*meaning)(const RunOptions& options);
  // Whether the summary lists the keyword; null: always (with its default when not given).
  bool (*listed)(const RunOptions& options) = nullptr;
};

// The setters change the options only when they return true, so a refused value leaves the earlier
// setting in place.
bool set_join(RunOptions& o, std::string_view v) {
  if (spelled_as(v, kJoinPointWords)) {
    o.join = JoinMode::Point;
    return true;
  }
  if (spelled_as(v, kJoinFitWords)) {
    o.join = JoinMode::Fit;
    return true;
  }
  return false;
}

std::string show_join(const RunOptions& o) { return join_mode_word(o.join); }

std::string join_meaning(const RunOptions& o) {
  return o.join == JoinMode::Point ? "windows chained at the upper window's first populated grain"
                                   : "windows chained by the mean log ratio over their whole overlap";
}

bool set_step(RunOptions& o, std::string_view v) {
  if (spelled_as(v, kStepFullWords)) {
    o.step = StepKind::Full;
    return true;
  }
  if (spelled_as(v, kStepSparseWords)) {
    o.step = StepKind::Sparse;
    return true;
  }
  return false;
}

std::string show_step(const RunOptions& o) { return step_kind_word(o.step); }

std::string step_meaning(const RunOptions& o) {
  return o.step == StepKind::Full ? "every mode drawn and the energy evaluated from scratch at every step"
                                  : "only the moved modes drawn, the energy updated from them";
}

// MASS takes a plain decimal number (an exponent with E or D allowed) within its bounds.
bool set_mass(RunOptions& o, std::string_view v) {
  // Works on a copy in which D becomes E, since std::from_chars knows only the E exponent: "1.8D1"
  // is read as "1.8E1", which is 18. A lower-case d has already been folded by the caller.
  std::string s(v);
  for (char& c : s)
    if (c == 'D') c = 'E';
  // std::from_chars takes no leading plus, so one is removed; a second sign, as in "+-5", is
  // refused on the next line.
  if (!s.empty() && s.front() == '+') s.erase(0, 1);
  if (s.empty() || s.front() == '-' || s.front() == '+') return false;
  double m = 0.0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), m);
  // The number must use up the whole word, so "18amu" fails. The bounds are written as a negated
  // range so that a NaN, which compares false with everything, is refused too.
  if (ec != std::errc() || end != s.data() + s.size() || !(m >= kMassMin && m <= kMassMax)) return false;
  o.mass = m;
  return true;
}

std::string show_mass(const RunOptions& o) { return o.mass ? show_real(*o.mass) : ""; }

std::string mass_meaning(const RunOptions&) { return "the molecule's mass in amu, for the MESS and MESMER files"; }

bool mass_listed(const RunOptions& o) { return o.mass.has_value(); }

// The order here is the order of the summary and of the keyword list in the error message. Entries
// without a last member are listed whether or not the input gave them.
const OptionKeyword kKeywords[] = {
    {kJoinWords[0], "POINT or FIT", set_join, show_join, join_meaning},
    {kStepWords[0], "FULL or SPARSE", set_step, show_step, step_meaning},
    {kMassWords[0], "a mass in amu from 1 to 10000", set_mass, show_mass, mass_meaning, mass_listed},
};

// The pointer refers to the static table and stays valid; null means the word is unknown.
const OptionKeyword* find_keyword(std::string_view folded) {
  for (const OptionKeyword& k : kKeywords)
    if (k.word == folded) return &k;
  return nullptr;
}

std::string known_keywords() {
  std::string s;
  for (const OptionKeyword& k : kKeywords) {
    if (!s.empty()) s += ", ";
    s += k.word;
  }
  return s;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The words of a line before its comment.
std::vector<std::string_view> words_of(std::string_view line) {
  // The comment goes first, so "JOIN FIT!x" gives two words and a line that starts with "!" gives
  // none.
  const std::size_t bang = line.find('!');
  if (bang != std::string_view::npos) line = line.substr(0, bang);
  // The words are views into the caller's line and must not outlive its text.
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    // After trailing blanks the start equals the end of the line, and no empty word is added.
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Returns a copy, so that error messages can still quote the word as it was written.
std::string folded(std::string_view word) {
  std::string s(word);
  fold_upper(s, static_cast<int>(s.size()));
  return s;
}

std::string quoted(std::string_view word) {
  std::string s(1, '"');
  s.append(word);
  s.push_back('"');
  return s;
}

// The text padded with blanks to at least `width` characters.
std::string padded(std::string_view text, std::size_t width) {
  std::string s(text);
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// 1-based number of the first line at or after index `from` that holds a word; 0 when none.
int next_content_line(const InputFile& f, int from) {
  for (int i = from; i < static_cast<int>(f.lines.size()); ++i)
    if (!words_of(f.lines[static_cast<std::size_t>(i)]).empty()) return i + 1;
  return 0;
}

// Looks at the first word only; read_options refuses further words on that line.
bool opens_block(std::string_view line) {
  const std::vector<std::string_view> w = words_of(line);
  return !w.empty() && spelled_as(folded(w[0]), kOptionsWords);
}

}  // namespace

RunOptions read_options(const RunContext& ctx, InputFile& f) {
  RunOptions o;
  // Only looks ahead: f.consumed stays put until the line proves to open a block.
  const int first = next_content_line(f, f.consumed);
  if (first == 0) return o;
  auto line_text = [&](int line) { return std::string_view(f.lines[static_cast<std::size_t>(line - 1)]); };
  if (!opens_block(line_text(first))) {
    // Not a block: the rest of the file is not read. An OPTIONS line further down is only noted.
    for (int line = first + 1; line <= static_cast<int>(f.lines.size()); ++line) {
      if (opens_block(line_text(line))) {
        // Kept on every rank, though rank 0 alone prints the warning; the search ends at the first
        // such line.
        o.ignored_options_line = line;
        break;
      }
    }
    if (o.ignored_options_line > 0 && ctx.rank == 0) {
      const std::string stars(78, '*');
      write_records(ctx, Channel::console,
                    {{stars},
                     {"WARNING: " + f.name + ", line " + std::to_string(o.ignored_options_line) +
                      ": this OPTIONS line is not read."},
                     {"The options block must start on the first line after the windows balance record"},
                     {"that holds more than a comment; every option keeps its default."},
                     {stars}});
    }
    return o;
  }
  {
    const std::vector<std::string_view> w = words_of(line_text(first));
    if (w.size() > 1)
      reading_error(ctx, f, first, false, kGroup, "",
                    "unexpected " + quoted(w[1]) + " after OPTIONS; the settings follow on the next lines");
  }
  o.block_line = first;
  f.consumed = first;
  while (f.consumed < static_cast<int>(f.lines.size())) {
    // The increment comes first, so the new count is the number of the line being taken, and an
    // END line counts as consumed.
    const int line = ++f.consumed;
    const std::vector<std::string_view> w = words_of(line_text(line));
    if (w.empty()) continue;
    const std::string key = folded(w[0]);
    // END is no table entry and has to be caught before the keyword lookup, which would call it
    // unknown.
    if (spelled_as(key, kEndWords)) {
      if (w.size() > 1) reading_error(ctx, f, line, false, kGroup, "", "unexpected " + quoted(w[1]) + " after END");
      return o;
    }
    const OptionKeyword* k = find_keyword(key);
    if (k == nullptr)
      reading_error(
          ctx, f, line, false, kGroup, "keyword",
          "unknown keyword " + quoted(w[0]) + "; known keywords: " + known_keywords() + ", and END to close the block");
    // Runs before the setter, so a repeat cannot replace the first value, and the message can name
    // the line that set it.
    for (const auto& [word, at] : o.given)
      if (word == k->word)
        reading_error(ctx, f, line, false, kGroup, k->word,
                      std::string(k->word) + " is given a second time; line " + std::to_string(at) + " set it");
    // Ensures that w[1] exists before the value is used below.
    if (w.size() < 2)
      reading_error(ctx, f, line, false, kGroup, k->word, "the value is missing; use " + std::string(k->accepted));
    if (w.size() > 2)
      reading_error(
          ctx, f, line, false, kGroup, k->word,
          "unexpected " + quoted(w[2]) + " after the value " + quoted(w[1]) + "; one keyword and one value per line");
    if (!k->set(o, folded(w[1])))
      reading_error(ctx, f, line, false, kGroup, k->word,
                    "unknown value " + quoted(w[1]) + "; use " + std::string(k->accepted));
    // Recorded only after the setter accepted the value, under the table's own spelling, which the
    // repeat check and the summary compare with.
    o.given.emplace_back(std::string(k->word), line);
  }
  return o;  // the end of the file ends the block
}

bool write_options_in_force(std::ostream& out, const RunOptions& options) {
  const std::string where = options.block_line > 0
                                ? "(options block at line " + std::to_string(options.block_line) + ")"
                                : "(no options block in the input)";
  write_formatted(out, "(/, ' Options in force ', A)", {where});
  for (const OptionKeyword& k : kKeywords) {
    // The null test must come first, as most entries have no listed function; MASS drops out of
    // the summary when it was not given.
    if (k.listed != nullptr && !k.listed(options)) continue;
    // Line numbers start at 1, so 0 can stand for a keyword the block did not set.
    int at = 0;
    for (const auto& [word, line] : options.given)
      if (word == k.word) at = line;
    const std::string source = at > 0 ? "line " + std::to_string(at) : "default";
    write_formatted(out, "(3X, A, 1X, A, 1X, A, ': ', A)",
                    {padded(k.word, 8), padded(k.show(options), 8), padded(source, 9), k.meaning(options)});
  }
  // Flushed before the state is tested, so that a failure to write out buffered text shows in the
  // result.
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace tq
