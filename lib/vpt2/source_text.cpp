/*
 * Splits the text of an output file into lines and turns pieces of those lines into words and
 * numbers. load_source reads the whole file and hands it to source_from_text, which builds the
 * SourceText that the other helpers and the messages refer to by 1-based line. The parsers return
 * an empty optional for a word they do not accept, which leaves the decision to the caller.
 * Refusals are exceptions whose text comes from at_line.
 */
#include "vpt2/source_text.h"

#include <sys/stat.h>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace tq::vpt2 {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// A final newline adds no empty line, but empty lines inside the text are kept: "a\n\nb\n" gives
// "a", "" and "b". An empty text gives no lines.
SourceText source_from_text(std::string name, std::string_view text) {
  SourceText src;
  src.name = std::move(name);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    src.lines.emplace_back(line);
    // Without a last newline, end is text.size(), so start moves past the size and the loop ends.
    start = end + 1;
  }
  return src;
}

SourceText load_source(const std::string& path) {
  struct stat st {};
  // Opening a directory as a stream can succeed on Linux and fail only on reading, so it is
  // refused first with a clearer message.
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    throw ToolError(path + ": cannot be read: it is a directory; expected the output file of a VPT2 calculation");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError(path + ": cannot be opened (" + std::strerror(errno) + ")");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw ToolError(path + ": cannot be read (" + std::strerror(errno) + ")");
  return source_from_text(path, text.str());
}

std::vector<std::string> words_of(std::string_view line) {
  std::vector<std::string> w;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    // Trailing blanks bring the loop here with no word left, and nothing is added.
    if (i > start) w.emplace_back(line.substr(start, i - start));
  }
  return w;
}

// The result is a view into the caller's characters and must not outlive them.
std::string_view stripped(std::string_view line) {
  while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
  return line;
}

bool starts_with_text(std::string_view line, std::string_view prefix) {
  return stripped(line).substr(0, prefix.size()) == prefix;
}

// The dashes need not be adjacent: "-- --" counts 4 and passes, an empty line does not.
bool is_rule(std::string_view line) {
  int dashes = 0;
  for (char c : line) {
    if (c == '-')
      ++dashes;
    else if (!is_blank(c))
      return false;
  }
  return dashes >= 3;
}

// The form is checked by hand first, since strtod alone would also take "nan", "inf" and
// hexadecimal.
std::optional<double> number_of(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  // Counts digits on both sides of the point, so "5." and ".5" pass while "." and "-" do not.
  std::size_t digits = 0;
  while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < t.size() && (t[i] == 'E' || t[i] == 'e' || t[i] == 'D' || t[i] == 'd')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  if (i != t.size()) return std::nullopt;
  std::string s(t);
  for (char& c : s)
    if (c == 'D' || c == 'd') c = 'E';
  // strtod never clears errno, so an old ERANGE would refuse a good number. An overflow such as
  // "1E999" is refused through it.
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || errno == ERANGE) return std::nullopt;
  return v;
}

std::optional<int> integer_of(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  // Nine digits reach 999999999 at most, which fits a 32-bit int. An empty word or a lone sign
  // also ends here, so t[0] below exists.
  if (i == t.size() || t.size() - i > 9) return std::nullopt;
  for (std::size_t k = i; k < t.size(); ++k)
    if (!is_digit(t[k])) return std::nullopt;
  int v = 0;
  // std::from_chars reads a minus sign but not a plus sign, so the plus is skipped.
  const char* first = t.data() + (t[0] == '+' ? 1 : 0);
  if (std::from_chars(first, t.data() + t.size(), v).ec != std::errc()) return std::nullopt;
  return v;
}

std::string at_line(const SourceText& src, int n, std::string_view what) {
  if (n > src.count())
    return src.name + ", end of file after line " + std::to_string(src.count()) + ": " + std::string(what);
  return src.name + ", line " + std::to_string(n) + ": " + std::string(what);
}

void refuse(const SourceText& src, int n, std::string_view what) { throw ToolError(at_line(src, n, what)); }

// Throws the CutOff type, by which read_vpt2 knows that it may fall back to an earlier block.
void refuse_cut(const SourceText& src, std::string_view what) { throw CutOff(at_line(src, src.count() + 1, what)); }

std::string quoted(std::string_view word) {
  std::string q;
  q.reserve(word.size() + 2);
  q.push_back('"');
  q.append(word);
  q.push_back('"');
  return q;
}

std::string fixed_text(double v) {
  // Fixed notation needs room: the largest double has 309 digits before its point.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string s(buf, r.ptr);
  if (s == "-0") s = "0";
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

}  // namespace tq::vpt2
