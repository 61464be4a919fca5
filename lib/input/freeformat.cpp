#include "input/freeformat.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "common/format.h"
#include "common/read_file.h"
#include "common/text.h"

namespace tq {

namespace {

void split_lines(InputFile& f, std::string_view text) {
  f.lines.clear();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    f.lines.emplace_back(line);
    start = end + 1;
  }
  f.consumed = 0;
  f.is_open = true;
}

// The text of an input file starts with an optional UTF-8 byte-order mark, which is no part of
// its first record.
std::string_view without_utf8_bom(std::string_view text) {
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

// "on line <l>, byte <b> of the file" for the byte at `at`.
std::string place_of(std::string_view text, std::size_t at) {
  const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
  return "on line " + std::to_string(line) + ", byte " + std::to_string(at + 1) + " of the file";
}

// The length of the UTF-8 character that starts at `at`, or 0 when the bytes there are none
// (a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF, or cut short).
std::size_t utf8_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(at);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + n > text.size() || byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (byte(at + k) < 0x80 || byte(at + k) > 0xBF) return 0;
  return n;
}

// Empty when text without NUL bytes is UTF-8 whose lines end with LF or CR LF, otherwise the
// first byte that is not. Text in another 8-bit encoding (Latin-1, Windows-1252) would reach the
// fields, the result files and the exports, which promise UTF-8; a carriage return alone ends no
// line of the reader, so that a file of old Macintosh line ends would be one long first line.
std::string text_problem(std::string_view text, const std::string& advice) {
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))
      return "a carriage return (CR) " + place_of(text, i) +
             " is not followed by a line feed (LF); the lines of the input must end with LF or CR LF, not with CR "
             "alone";
    const std::size_t n = utf8_length(text, i);
    if (n == 0) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(text[i]));
      return std::string("it is not UTF-8 text (the byte ") + hex + " " + place_of(text, i) +
             " is no part of a UTF-8 character; Latin-1 or Windows-1252 text?)" + advice;
    }
    i += n;
  }
  return "";
}

// Empty when the bytes can be the text of an input file, otherwise what they hold instead. The
// reader takes ASCII or UTF-8 text: text in UTF-16 or UTF-32 (with or without a byte-order
// mark) and binary data are refused whole, as their NUL bytes and byte-order marks would
// otherwise reach the fields and the names of the result files.
std::string encoding_problem(std::string_view text) {
  const std::string advice = "; the input must be plain text, ASCII or UTF-8";
  auto starts = [&](std::string_view mark) { return text.substr(0, mark.size()) == mark; };
  using namespace std::string_view_literals;
  if (starts("\xFF\xFE\0\0"sv)) return "it is UTF-32 text (little-endian byte-order mark FF FE 00 00)" + advice;
  if (starts("\0\0\xFE\xFF"sv)) return "it is UTF-32 text (big-endian byte-order mark 00 00 FE FF)" + advice;
  if (starts("\xFF\xFE"sv)) return "it is UTF-16 text (little-endian byte-order mark FF FE)" + advice;
  if (starts("\xFE\xFF"sv)) return "it is UTF-16 text (big-endian byte-order mark FE FF)" + advice;
  const std::size_t nul = text.find('\0');
  if (nul == std::string_view::npos) return text_problem(text, advice);
  // Wide text of mostly ASCII characters leaves its NUL bytes in fixed places of every 2 or 4
  // bytes: the share of NULs at each place modulo 4 over the file's first kilobyte tells which.
  const std::size_t sample = std::min<std::size_t>(text.size(), 1024) / 4 * 4;
  if (sample >= 4) {
    std::size_t zeros[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < sample; ++i)
      if (text[i] == '\0') ++zeros[i % 4];
    const std::size_t per_place = sample / 4;
    bool high[4], low[4];
    for (int k = 0; k < 4; ++k) {
      high[k] = 4 * zeros[k] >= 3 * per_place;
      low[k] = 4 * zeros[k] < per_place;
    }
    struct Wide {
      const char* name;
      const char* nul_place;
    };
    const Wide* wide = nullptr;
    static constexpr const char* kQuarters = "NULs in three of every four bytes";
    static constexpr const char* kHalves = "a NUL in every second byte";
    static constexpr Wide kUtf32le{"UTF-32 little-endian", kQuarters}, kUtf32be{"UTF-32 big-endian", kQuarters},
        kUtf16le{"UTF-16 little-endian", kHalves}, kUtf16be{"UTF-16 big-endian", kHalves};
    if (low[0] && high[1] && high[2] && high[3])
      wide = &kUtf32le;
    else if (high[0] && high[1] && high[2] && low[3])
      wide = &kUtf32be;
    else if (low[0] && high[1] && low[2] && high[3])
      wide = &kUtf16le;
    else if (high[0] && low[1] && high[2] && low[3])
      wide = &kUtf16be;
    if (wide != nullptr)
      return std::string("it is ") + wide->name + " text without a byte-order mark (" + wide->nul_place + ")" + advice;
  }
  return "it holds binary data, not text (a NUL byte " + place_of(text, nul) + ")" + advice;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool ends_value(char c) { return is_blank(c) || c == ',' || c == '/'; }

const std::string& current(const FreeGroup& g) { return g.f->lines[static_cast<std::size_t>(g.line - 1)]; }

// Takes the next line of the file into the group; false at the end of the file.
bool next_line(FreeGroup& g) {
  if (g.f->consumed >= static_cast<int>(g.f->lines.size())) return false;
  g.line = ++g.f->consumed;
  g.pos = 0;
  return true;
}

[[noreturn]] void eof_error(const FreeGroup& g, std::string_view field, std::string_view what) {
  reading_error(*g.ctx, *g.f, static_cast<int>(g.f->lines.size()), true, g.group, field, what);
}

// Skips blanks and line ends up to the next character of a value or separator.
void skip_blanks(FreeGroup& g, std::string_view field, std::string_view expected) {
  for (;;) {
    const std::string& s = current(g);
    while (g.pos < s.size() && is_blank(s[g.pos])) ++g.pos;
    if (g.pos < s.size()) return;
    if (!next_line(g)) eof_error(g, field, "end of file inside the group, expected " + std::string(expected));
  }
}

struct Item {
  enum Kind { Value, Null, End } kind = Null;
  std::string text;  // the constant, without quotes
  std::string raw;   // as written, for messages
  bool quoted = false;
};

std::string quote_for_message(std::string_view s) {
  std::string q;
  q.reserve(s.size() + 2);
  q += '"';
  q += s;
  q += '"';
  return q;
}

// A constant starting at g.pos: a quoted string (possibly over several lines) or a word.
void read_constant(FreeGroup& g, std::string_view field, Item& it) {
  const std::string& s = current(g);
  const char q = s[g.pos];
  if (q == '\'' || q == '"') {
    const int first_line = g.line;
    it.quoted = true;
    ++g.pos;
    for (;;) {
      const std::string& t = current(g);
      if (g.pos >= t.size()) {
        if (!next_line(g))
          eof_error(g, field, "end of file inside the quoted text that starts on line " + std::to_string(first_line));
        continue;
      }
      const char c = t[g.pos++];
      if (c == q) {
        if (g.pos < t.size() && t[g.pos] == q) {
          it.text += q;
          ++g.pos;
          continue;
        }
        break;
      }
      it.text += c;
    }
    it.raw += q;
    it.raw += it.text;
    it.raw += q;
    const std::string& t = current(g);
    if (g.pos < t.size() && !ends_value(t[g.pos]))
      group_error(g, field,
                  "expected a blank, a comma or a slash after the quoted text " + quote_for_message(it.raw) +
                      ", found " + quote_for_message(t.substr(g.pos, 1)));
    return;
  }
  const std::size_t start = g.pos;
  while (g.pos < s.size() && !ends_value(s[g.pos])) ++g.pos;
  it.text = s.substr(start, g.pos - start);
  it.raw += it.text;
}

Item next_item(FreeGroup& g, std::string_view field, std::string_view expected) {
  Item it;
  if (g.ended) {
    it.kind = Item::End;
    return it;
  }
  if (g.repeat_left > 0) {
    --g.repeat_left;
    it.kind = g.repeat_null ? Item::Null : Item::Value;
    it.text = g.repeat_text;
    it.raw = g.repeat_raw;
    it.quoted = g.repeat_quoted;
    return it;
  }
  if (g.after_value) {
    // The separator after the previous value: blanks, or one comma with blanks around it.
    skip_blanks(g, field, expected);
    if (current(g)[g.pos] == ',') ++g.pos;
    g.after_value = false;
  }
  skip_blanks(g, field, expected);
  const std::string& s = current(g);
  const char c = s[g.pos];
  if (c == ',') {
    ++g.pos;  // an empty value; its comma is its separator
    it.kind = Item::Null;
    return it;
  }
  if (c == '/') {
    ++g.pos;
    g.ended = true;
    it.kind = Item::End;
    return it;
  }
  g.after_value = true;
  std::size_t p = g.pos;
  while (p < s.size() && is_digit(s[p])) ++p;
  if (p > g.pos && p < s.size() && s[p] == '*') {
    const std::string count = s.substr(g.pos, p - g.pos);
    long long r = 0;
    auto res = std::from_chars(count.data(), count.data() + count.size(), r);
    g.pos = p + 1;
    it.raw = count + "*";
    if (res.ec != std::errc() || r < 1 || r > INT_MAX)
      group_error(g, field, "the repeat count of " + quote_for_message(it.raw) + " must be a positive integer");
    if (g.pos >= s.size() || ends_value(s[g.pos])) {
      it.kind = Item::Null;
    } else {
      it.kind = Item::Value;
      read_constant(g, field, it);
    }
    g.repeat_left = static_cast<int>(r) - 1;
    g.repeat_null = it.kind == Item::Null;
    g.repeat_text = it.text;
    g.repeat_raw = it.raw;
    g.repeat_quoted = it.quoted;
    return it;
  }
  it.kind = Item::Value;
  read_constant(g, field, it);
  return it;
}

enum class Parse { Ok, Bad, Range };

Parse parse_int(std::string_view t, int& v) {
  std::size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  if (i == t.size()) return Parse::Bad;
  for (std::size_t k = i; k < t.size(); ++k)
    if (!is_digit(t[k])) return Parse::Bad;
  // Leading zeros do not count towards the range.
  while (i + 1 < t.size() && t[i] == '0') ++i;
  if (t.size() - i > 10) return Parse::Range;
  long long x = 0;
  for (std::size_t k = i; k < t.size(); ++k) x = x * 10 + (t[k] - '0');
  if (neg) x = -x;
  if (x < INT_MIN || x > INT_MAX) return Parse::Range;
  v = static_cast<int>(x);
  return Parse::Ok;
}

Parse parse_real(std::string_view t, double& v) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  }
  if (digits == 0) return Parse::Bad;
  if (i < t.size() && (t[i] == 'E' || t[i] == 'e' || t[i] == 'D' || t[i] == 'd')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t ed = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++ed;
    if (ed == 0) return Parse::Bad;
  }
  if (i != t.size()) return Parse::Bad;
  std::string s(t);
  for (char& c : s)
    if (c == 'D' || c == 'd') c = 'E';
  errno = 0;
  char* end = nullptr;
  const double x = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size()) return Parse::Bad;
  if (errno == ERANGE && (x == HUGE_VAL || x == -HUGE_VAL)) return Parse::Range;
  v = x;
  return Parse::Ok;
}

}  // namespace

bool load_input_file(InputFile& f, const std::string& path, std::string& reason) {
  f = InputFile();
  f.name = path;
  const FileBytes file = read_regular_file(path, kMaxInputBytes);
  switch (file.outcome) {
    case FileBytes::read:
      break;
    case FileBytes::cannot_open:
      reason = std::string("cannot be opened (") + std::strerror(file.error) + ")";
      return false;
    case FileBytes::not_regular:
      reason = file.kind == "a directory"
                   ? "cannot be opened (it is a directory)"
                   : "cannot be read (it is " + file.kind + "; the input must be a regular file)";
      return false;
    case FileBytes::too_large:
      reason = "cannot be read (it holds " + std::to_string(file.size) + " bytes, more than the " +
               std::to_string(kMaxInputBytes) + " (64 MiB) an input file may hold)";
      return false;
    case FileBytes::cannot_read:
      reason = std::string("cannot be read (") + std::strerror(file.error) + ")";
      return false;
  }
  const std::string problem = encoding_problem(file.bytes);
  if (!problem.empty()) {
    reason = "cannot be read (" + problem + ")";
    return false;
  }
  split_lines(f, without_utf8_bom(file.bytes));
  return true;
}

void load_input_text(InputFile& f, std::string name, std::string_view text) {
  f = InputFile();
  f.name = std::move(name);
  split_lines(f, without_utf8_bom(text));
}

void reading_error(const RunContext& ctx, const InputFile& f, int line, bool at_eof, std::string_view group,
                   std::string_view field, std::string_view what) {
  std::string msg = f.name;
  if (at_eof)
    msg += ", end of file after line " + std::to_string(line) + ": ";
  else
    msg += ", line " + std::to_string(line) + ": ";
  msg += group;
  if (!field.empty()) {
    msg += ", field ";
    msg += field;
  }
  msg += ": ";
  msg += what;
  stop_every_rank(ctx, {Channel::console}, {{msg}}, Reporter::every_rank);
}

FreeGroup begin_group(const RunContext& ctx, InputFile& f, std::string group, std::string_view first_field) {
  FreeGroup g;
  g.ctx = &ctx;
  g.f = &f;
  g.group = std::move(group);
  if (!next_line(g)) eof_error(g, first_field, "end of file, the group is missing");
  return g;
}

void group_error(const FreeGroup& g, std::string_view field, std::string_view what) {
  reading_error(*g.ctx, *g.f, g.line, false, g.group, field, what);
}

bool read_int(FreeGroup& g, std::string_view field, int& v) {
  Item it = next_item(g, field, "an integer");
  if (it.kind != Item::Value) return false;
  Parse p = it.quoted ? Parse::Bad : parse_int(it.text, v);
  if (p == Parse::Bad) group_error(g, field, "expected an integer, found " + quote_for_message(it.raw));
  if (p == Parse::Range)
    group_error(g, field, "the integer " + quote_for_message(it.raw) + " does not fit a 32-bit integer");
  return true;
}

bool read_real(FreeGroup& g, std::string_view field, double& v) {
  Item it = next_item(g, field, "a real number");
  if (it.kind != Item::Value) return false;
  Parse p = it.quoted ? Parse::Bad : parse_real(it.text, v);
  if (p == Parse::Bad) group_error(g, field, "expected a real number, found " + quote_for_message(it.raw));
  if (p == Parse::Range) group_error(g, field, "the real number " + quote_for_message(it.raw) + " is out of range");
  return true;
}

bool read_text(FreeGroup& g, std::string_view field, int width, std::string& v) {
  Item it = next_item(g, field, "a text");
  if (it.kind != Item::Value) return false;
  v = fixed_field(it.text, width);
  return true;
}

bool read_whole_text(FreeGroup& g, std::string_view field, std::string& v) {
  Item it = next_item(g, field, "a text");
  if (it.kind != Item::Value) return false;
  v = it.text;
  return true;
}

std::string read_line_field(const RunContext& ctx, InputFile& f, std::string_view group, std::string_view field,
                            int width) {
  if (f.consumed >= static_cast<int>(f.lines.size()))
    reading_error(ctx, f, static_cast<int>(f.lines.size()), true, group, field, "end of file, the line is missing");
  return fixed_field(f.lines[static_cast<std::size_t>(f.consumed++)], width);
}

void skip_record(const RunContext& ctx, InputFile& f, std::string_view group) {
  if (f.consumed >= static_cast<int>(f.lines.size()))
    reading_error(ctx, f, static_cast<int>(f.lines.size()), true, group, "", "end of file, the line is missing");
  ++f.consumed;
}

}  // namespace tq
