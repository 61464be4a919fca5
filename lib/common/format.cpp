// Record writers: a Fortran-style edit-descriptor interpreter and the list-directed records.
//
// A format text is parsed once into a small tree of items and kept in a per-thread cache keyed
// by the text, so that a table of many rows written with one format costs little more than the
// conversion of its numbers. Numbers are converted with std::to_chars, which rounds correctly
// from the exact binary value (ties to even), the same digits the Fortran run-time library
// prints.
#include "common/format.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace tq {

namespace {

// ---------------------------------------------------------------------------------------------
// Parsed format
// ---------------------------------------------------------------------------------------------

struct FmtItem {
  enum Kind { Literal, Skip, Slash, Colon, Scale, Int, Fixed, Expo, Sci, Alpha, Group } kind = Literal;
  int rep = 1;                 // repeat count (data descriptors, slashes and groups)
  int w = -1;                  // field width; -1 for A without width
  int d = 0;                   // decimals (F, E)
  int m = -1;                  // minimum digits of Iw.m; -1 when not given
  int e = -1;                  // exponent digits of Ew.dEe; -1 when not given
  int k = 0;                   // scale factor (P), blanks (X)
  std::string text;            // literal text
  std::vector<FmtItem> items;  // group contents
};

FmtItem make_item(FmtItem::Kind kind) {
  FmtItem it;
  it.kind = kind;
  return it;
}

struct ParsedFormat {
  std::vector<FmtItem> items;  // the outermost parentheses' contents
  std::size_t reversion = 0;   // index of the last top-level group, 0 when there is none
  bool has_data = false;
};

[[noreturn]] void bad_format(std::string_view fmt, std::size_t pos, const char* what) {
  throw std::invalid_argument("bad format text \"" + std::string(fmt) + "\" at " + std::to_string(pos) + ": " + what);
}

struct Parser {
  std::string_view s;
  std::size_t p = 0;
  bool has_data = false;

  void blanks() {
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) ++p;
  }
  bool digit() const { return p < s.size() && s[p] >= '0' && s[p] <= '9'; }
  int number() {
    if (!digit()) bad_format(s, p, "number expected");
    long v = 0;
    while (digit()) {
      v = v * 10 + (s[p] - '0');
      if (v > 100000000) bad_format(s, p, "number too large");
      ++p;
      blanks();
    }
    return static_cast<int>(v);
  }
  char upper() const {
    if (p >= s.size()) return '\0';
    char c = s[p];
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }

  // Items up to the closing parenthesis of the current group (consumed).
  std::vector<FmtItem> list() {
    std::vector<FmtItem> out;
    for (;;) {
      blanks();
      if (p >= s.size()) bad_format(s, p, "missing ')'");
      char c = s[p];
      if (c == ',') {
        ++p;
        continue;
      }
      if (c == ')') {
        ++p;
        return out;
      }
      if (c == '\'' || c == '"') {
        FmtItem it;
        it.kind = FmtItem::Literal;
        const char q = c;
        ++p;
        for (;;) {
          if (p >= s.size()) bad_format(s, p, "unterminated literal");
          if (s[p] == q) {
            if (p + 1 < s.size() && s[p + 1] == q) {
              it.text += q;
              p += 2;
              continue;
            }
            ++p;
            break;
          }
          it.text += s[p++];
        }
        out.push_back(std::move(it));
        continue;
      }
      if (c == '/') {
        ++p;
        out.push_back(make_item(FmtItem::Slash));
        continue;
      }
      if (c == ':') {
        ++p;
        out.push_back(make_item(FmtItem::Colon));
        continue;
      }
      // Optional (signed, for P only) count.
      bool neg = false, have = false;
      int n = 1;
      if (c == '-' || c == '+') {
        neg = c == '-';
        ++p;
        blanks();
        n = number();
        have = true;
      } else if (digit()) {
        n = number();
        have = true;
      }
      blanks();
      char u = upper();
      if (u == 'P') {
        if (!have) bad_format(s, p, "scale factor without value");
        ++p;
        FmtItem it;
        it.kind = FmtItem::Scale;
        it.k = neg ? -n : n;
        out.push_back(std::move(it));
        continue;
      }
      if (neg) bad_format(s, p, "sign outside a scale factor");
      if (have && n <= 0) bad_format(s, p, "repeat count must be positive");
      if (u == '/') {
        ++p;
        FmtItem it;
        it.kind = FmtItem::Slash;
        it.rep = n;
        out.push_back(std::move(it));
        continue;
      }
      if (u == 'X') {
        ++p;
        FmtItem it;
        it.kind = FmtItem::Skip;
        it.k = n;
        out.push_back(std::move(it));
        continue;
      }
      if (u == '(') {
        ++p;
        FmtItem it;
        it.kind = FmtItem::Group;
        it.rep = n;
        it.items = list();
        out.push_back(std::move(it));
        continue;
      }
      FmtItem it;
      it.rep = n;
      ++p;
      blanks();
      switch (u) {
        case 'I':
          it.kind = FmtItem::Int;
          it.w = number();
          blanks();
          if (p < s.size() && s[p] == '.') {
            ++p;
            blanks();
            it.m = number();
          }
          break;
        case 'F':
          it.kind = FmtItem::Fixed;
          it.w = number();
          blanks();
          if (p >= s.size() || s[p] != '.') bad_format(s, p, "'.' expected");
          ++p;
          blanks();
          it.d = number();
          break;
        case 'E':
          it.kind = FmtItem::Expo;
          if (upper() == 'S') {  // ES: one digit before the point whatever the scale factor
            it.kind = FmtItem::Sci;
            ++p;
            blanks();
          }
          it.w = number();
          blanks();
          if (p >= s.size() || s[p] != '.') bad_format(s, p, "'.' expected");
          ++p;
          blanks();
          it.d = number();
          if (upper() == 'E') {
            ++p;
            blanks();
            it.e = number();
          }
          if (it.w == 0) bad_format(s, p, "E field of width 0");
          break;
        case 'A':
          it.kind = FmtItem::Alpha;
          it.w = digit() ? number() : -1;
          if (it.w == 0) bad_format(s, p, "A field of width 0");
          break;
        default:
          bad_format(s, p - 1, "unknown edit descriptor");
      }
      has_data = true;
      out.push_back(std::move(it));
    }
  }
};

std::shared_ptr<const ParsedFormat> parse_format(std::string_view fmt) {
  Parser ps{fmt};
  ps.blanks();
  if (ps.p >= fmt.size() || fmt[ps.p] != '(') bad_format(fmt, ps.p, "'(' expected");
  ++ps.p;
  auto pf = std::make_shared<ParsedFormat>();
  pf->items = ps.list();
  ps.blanks();
  if (ps.p != fmt.size()) bad_format(fmt, ps.p, "text after the closing ')'");
  pf->has_data = ps.has_data;
  for (std::size_t j = 0; j < pf->items.size(); ++j)
    if (pf->items[j].kind == FmtItem::Group) pf->reversion = j;
  return pf;
}

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view v) const { return std::hash<std::string_view>{}(v); }
};

const ParsedFormat& cached_format(std::string_view fmt) {
  thread_local std::unordered_map<std::string, std::shared_ptr<const ParsedFormat>, TextHash, std::equal_to<>> cache;
  // Tables write row after row with one format: the last text used is checked first.
  thread_local const std::string* last_text = nullptr;
  thread_local const ParsedFormat* last_format = nullptr;
  if (last_text != nullptr && *last_text == fmt) return *last_format;
  auto hit = cache.find(fmt);
  if (hit == cache.end()) hit = cache.emplace(std::string(fmt), parse_format(fmt)).first;
  last_text = &hit->first;
  last_format = hit->second.get();
  return *last_format;
}

// ---------------------------------------------------------------------------------------------
// Field conversions
// ---------------------------------------------------------------------------------------------

void stars(std::string& out, int w) { out.append(static_cast<std::size_t>(w > 0 ? w : 1), '*'); }

void right_justify(std::string& out, const char* p, std::size_t len, int w) {
  if (w == 0) {  // minimal width
    out.append(p, len);
    return;
  }
  if (len > static_cast<std::size_t>(w)) {
    stars(out, w);
    return;
  }
  out.append(static_cast<std::size_t>(w) - len, ' ');
  out.append(p, len);
}

void put_int(std::string& out, std::int64_t v, int w, int m) {
  if (m > 40) {  // no sensible field holds that many digits
    stars(out, w);
    return;
  }
  char buf[48];
  char* q = buf;
  unsigned long long mag = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  if (v < 0) *q++ = '-';
  char dig[24];
  int nd = 0;
  if (!(mag == 0 && m == 0)) {
    auto r = std::to_chars(dig, dig + sizeof dig, mag);
    nd = static_cast<int>(r.ptr - dig);
  }
  for (int z = nd; z < m; ++z) *q++ = '0';
  for (int j = 0; j < nd; ++j) *q++ = dig[j];
  right_justify(out, buf, static_cast<std::size_t>(q - buf), w);
}

// Infinity and NaN as the Fortran run-time library prints them under F and E.
void put_nonfinite(std::string& out, double x, int w) {
  const char* t;
  if (std::isnan(x)) {
    t = w >= 3 || w == 0 ? "NaN" : nullptr;
  } else if (x > 0) {
    t = (w >= 8 || w == 0) ? "Infinity" : (w >= 3 ? "Inf" : nullptr);
  } else {
    t = (w >= 9 || w == 0) ? "-Infinity" : (w >= 4 ? "-Inf" : nullptr);
  }
  if (t == nullptr) {
    stars(out, w);
    return;
  }
  right_justify(out, t, std::char_traits<char>::length(t), w);
}

// Digits of round(|x| * 10^q) (ties to even on the exact binary value), without leading
// zeros ("" for zero). Used for q < 0, a rare case handled on the exact decimal expansion.
std::string rounded_digits_negative_q(double ax, int q) {
  // The exact value: every double has a finite expansion of at most 1074 decimals.
  std::string buf(1500, '\0');
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), ax, std::chars_format::fixed, 1074);
  buf.resize(static_cast<std::size_t>(r.ptr - buf.data()));
  std::size_t dot = buf.find('.');
  std::string ip = buf.substr(0, dot);
  std::string frac = dot == std::string::npos ? std::string() : buf.substr(dot + 1);
  std::size_t drop = static_cast<std::size_t>(-q);
  while (ip.size() < drop + 1) ip.insert(ip.begin(), '0');
  std::string keep = ip.substr(0, ip.size() - drop);
  std::string rest = ip.substr(ip.size() - drop) + frac;
  // Compare the dropped part against one half.
  int cmp;
  if (rest.empty() || rest[0] < '5') {
    cmp = -1;
  } else if (rest[0] > '5') {
    cmp = 1;
  } else {
    cmp = rest.find_first_not_of('0', 1) == std::string::npos ? 0 : 1;
  }
  bool up = cmp > 0 || (cmp == 0 && ((keep.back() - '0') % 2 == 1));
  if (up) {
    int j = static_cast<int>(keep.size()) - 1;
    while (j >= 0 && keep[static_cast<std::size_t>(j)] == '9') keep[static_cast<std::size_t>(j--)] = '0';
    if (j < 0)
      keep.insert(keep.begin(), '1');
    else
      ++keep[static_cast<std::size_t>(j)];
  }
  std::size_t nz = keep.find_first_not_of('0');
  return nz == std::string::npos ? std::string() : keep.substr(nz);
}

// Fw.d under scale factor k: the value times 10^k, rounded to d decimals.
void put_fixed(std::string& out, double x, int w, int d, int k) {
  if (!std::isfinite(x)) {
    put_nonfinite(out, x, w);
    return;
  }
  const bool neg = std::signbit(x);
  const double ax = std::fabs(x);
  const int q = d + k;  // decimals of |x| that are kept
  // N = round(|x| * 10^q) as a digit string without leading zeros.
  char nb[400];
  std::size_t nlen = 0;
  std::string slow;
  const char* nd = nb;
  if (q >= 0) {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, ax, std::chars_format::fixed, q);
    if (r.ec != std::errc()) {
      stars(out, w);
      return;
    }
    for (char* c = buf; c < r.ptr; ++c)
      if (*c != '.') {
        if (nlen == 0 && *c == '0') continue;
        nb[nlen++] = *c;
      }
  } else {
    slow = rounded_digits_negative_q(ax, q);
    nd = slow.data();
    nlen = slow.size();
  }
  // Integer part: all but the last d digits; fraction: the last d digits.
  const std::size_t ud = static_cast<std::size_t>(d);
  const std::size_t ilen = nlen > ud ? nlen - ud : 0;
  char field[512];
  std::size_t len = 0;
  const std::size_t need = (neg ? 1 : 0) + (ilen ? ilen : 0) + 1 + ud;
  if (need + 1 > sizeof field) {
    stars(out, w);
    return;
  }
  if (neg) field[len++] = '-';
  if (ilen > 0) {
    for (std::size_t j = 0; j < ilen; ++j) field[len++] = nd[j];
  } else {
    // A leading zero when there is room for it; it is required when there are no decimals.
    bool zero = d == 0 || (w > 0 && static_cast<int>(need) + 1 <= w);
    if (zero) field[len++] = '0';
  }
  field[len++] = '.';
  for (std::size_t j = nlen; j < ud; ++j) field[len++] = '0';  // leading zeros of the fraction
  for (std::size_t j = ilen; j < nlen; ++j) field[len++] = nd[j];
  right_justify(out, field, len, w);
}

// Ew.d[Ee] under scale factor k.
void put_expo(std::string& out, double x, int w, int d, int e, int k) {
  if (!std::isfinite(x)) {
    put_nonfinite(out, x, w);
    return;
  }
  if (k <= -d || k >= d + 2 || d > 300) {  // no valid digit layout for this field
    stars(out, w);
    return;
  }
  const bool neg = std::signbit(x);
  const double ax = std::fabs(x);
  const int sig = k <= 0 ? d + k : d + 1;  // significant digits shown
  char dig[400];
  int expo = 0;
  if (ax == 0.0) {
    for (int j = 0; j < sig; ++j) dig[j] = '0';
  } else {
    char buf[420];
    auto r = std::to_chars(buf, buf + sizeof buf, ax, std::chars_format::scientific, sig - 1);
    if (r.ec != std::errc()) {
      stars(out, w);
      return;
    }
    int nd = 0;
    char* c = buf;
    for (; c < r.ptr && *c != 'e'; ++c)
      if (*c != '.') dig[nd++] = *c;
    // Exponent after the 'e': sign, then digits ("e+05" -> 5).
    int e10 = 0;
    const bool eneg = c + 1 < r.ptr && c[1] == '-';
    for (const char* t = c + 2; t < r.ptr; ++t) e10 = e10 * 10 + (*t - '0');
    if (eneg) e10 = -e10;
    expo = e10 + 1 - k;
  }
  char field[512];
  std::size_t len = 0;
  // Exponent text.
  char ex[16];
  std::size_t exlen = 0;
  const int aexp = expo < 0 ? -expo : expo;
  if (e < 0) {
    if (aexp <= 99) {
      ex[exlen++] = 'E';
      ex[exlen++] = expo < 0 ? '-' : '+';
      ex[exlen++] = static_cast<char>('0' + aexp / 10);
      ex[exlen++] = static_cast<char>('0' + aexp % 10);
    } else if (aexp <= 999) {
      ex[exlen++] = expo < 0 ? '-' : '+';
      ex[exlen++] = static_cast<char>('0' + aexp / 100);
      ex[exlen++] = static_cast<char>('0' + aexp / 10 % 10);
      ex[exlen++] = static_cast<char>('0' + aexp % 10);
    } else {
      stars(out, w);
      return;
    }
  } else {
    char eb[16];
    auto r = std::to_chars(eb, eb + sizeof eb, aexp);
    int n = static_cast<int>(r.ptr - eb);
    if (n > e || e > 10) {
      stars(out, w);
      return;
    }
    ex[exlen++] = 'E';
    ex[exlen++] = expo < 0 ? '-' : '+';
    for (int j = n; j < e; ++j) ex[exlen++] = '0';
    for (int j = 0; j < n; ++j) ex[exlen++] = eb[j];
  }
  // Mantissa without an optional leading zero: k digits, '.', the rest; or '.', zeros, digits.
  const std::size_t mant = static_cast<std::size_t>(d) + (k > 0 ? 2 : 1);
  std::size_t need = (neg ? 1 : 0) + mant + exlen;  // without an optional leading zero
  if (need + 2 > sizeof field) {
    stars(out, w);
    return;
  }
  if (neg) field[len++] = '-';
  if (k > 0) {
    for (int j = 0; j < k; ++j) field[len++] = dig[j];
    field[len++] = '.';
    for (int j = k; j < sig; ++j) field[len++] = dig[j];
  } else {
    if (static_cast<int>(need) + 1 <= w) field[len++] = '0';
    field[len++] = '.';
    for (int j = 0; j < -k; ++j) field[len++] = '0';
    for (int j = 0; j < sig; ++j) field[len++] = dig[j];
  }
  for (std::size_t j = 0; j < exlen; ++j) field[len++] = ex[j];
  right_justify(out, field, len, w);
}

void put_alpha(std::string& out, const std::string& s, int w) {
  if (w < 0) {
    out += s;
  } else if (s.size() >= static_cast<std::size_t>(w)) {
    out.append(s, 0, static_cast<std::size_t>(w));
  } else {
    out.append(static_cast<std::size_t>(w) - s.size(), ' ');
    out += s;
  }
}

// ---------------------------------------------------------------------------------------------
// Format execution
// ---------------------------------------------------------------------------------------------

struct Run {
  const std::vector<FmtValue>& vals;
  std::string& out;
  std::size_t next = 0;
  int scale = 0;
  int pending = 0;  // blanks of X not yet written: they appear only before further output
  bool stop = false;

  void flush_blanks() {
    if (pending > 0) out.append(static_cast<std::size_t>(pending), ' ');
    pending = 0;
  }

  void data(const FmtItem& it) {
    const FmtValue& v = vals[next++];
    flush_blanks();
    switch (it.kind) {
      case FmtItem::Int:
        if (v.kind == FmtValue::Int)
          put_int(out, v.i, it.w, it.m);
        else
          stars(out, it.w);
        break;
      case FmtItem::Fixed:
      case FmtItem::Expo:
      case FmtItem::Sci: {
        if (v.kind == FmtValue::Text) {
          stars(out, it.w);
          break;
        }
        double x = v.kind == FmtValue::Real ? v.r : static_cast<double>(v.i);
        if (it.kind == FmtItem::Fixed)
          put_fixed(out, x, it.w, it.d, scale);
        else
          put_expo(out, x, it.w, it.d, it.e, it.kind == FmtItem::Sci ? 1 : scale);
        break;
      }
      case FmtItem::Alpha:
        if (v.kind == FmtValue::Text)
          put_alpha(out, v.s, it.w);
        else if (it.w > 0)
          stars(out, it.w);
        break;
      default:
        break;
    }
  }

  void items(const std::vector<FmtItem>& list, std::size_t from) {
    for (std::size_t j = from; j < list.size(); ++j) {
      const FmtItem& it = list[j];
      switch (it.kind) {
        case FmtItem::Literal:
          flush_blanks();
          out += it.text;
          break;
        case FmtItem::Skip:
          pending += it.k;
          break;
        case FmtItem::Slash:
          for (int r = 0; r < it.rep; ++r) out += '\n';
          pending = 0;
          break;
        case FmtItem::Colon:
          if (next >= vals.size()) {
            stop = true;
            return;
          }
          break;
        case FmtItem::Scale:
          scale = it.k;
          break;
        case FmtItem::Group:
          for (int r = 0; r < it.rep; ++r) {
            items(it.items, 0);
            if (stop) return;
          }
          break;
        default:
          for (int r = 0; r < it.rep; ++r) {
            if (next >= vals.size()) {
              stop = true;
              return;
            }
            data(it);
          }
          break;
      }
    }
  }
};

void append_records(std::string& out, std::string_view fmt, const std::vector<FmtValue>& values) {
  const ParsedFormat& pf = cached_format(fmt);
  Run run{values, out};
  run.items(pf.items, 0);
  // Values outlasting the format: a new record, and the format again from its last top-level
  // group. A format without data descriptors is written once whatever the values.
  // A reverted part without data descriptors would never finish: it is written once.
  while (!run.stop && pf.has_data && run.next < values.size()) {
    const std::size_t before = run.next;
    out += '\n';
    run.pending = 0;
    run.items(pf.items, pf.reversion);
    if (run.next == before) break;
  }
  out += '\n';
}

void append_list_item(std::string& out, const FmtValue& v) {
  out += ' ';
  switch (v.kind) {
    case FmtValue::Text:
      out += v.s;
      break;
    case FmtValue::Int: {
      char b[24];
      auto r = std::to_chars(b, b + sizeof b, v.i);
      out.append(b, r.ptr);
      break;
    }
    case FmtValue::Real:
      out += list_real(v.r);
      break;
  }
}

}  // namespace

std::string format_records(std::string_view fmt, const std::vector<FmtValue>& values) {
  std::string out;
  append_records(out, fmt, values);
  return out;
}

void write_formatted(std::ostream& out, std::string_view fmt, const std::vector<FmtValue>& values) {
  thread_local std::string buf;
  buf.clear();
  append_records(buf, fmt, values);
  out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
}

std::string list_record(const std::vector<FmtValue>& items) {
  std::string out;
  for (const FmtValue& v : items) append_list_item(out, v);
  out += '\n';
  return out;
}

void write_list(std::ostream& out, const std::vector<FmtValue>& items) {
  thread_local std::string buf;
  buf.clear();
  for (const FmtValue& v : items) append_list_item(buf, v);
  buf += '\n';
  out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
}

std::string list_real(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  // The shortest digits that read back to the same double (at most 17), written as one digit,
  // the point and 16 decimals padded with zeros, then the exponent: d.dddddddddddddddE+xx.
  char b[40];
  auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::scientific);
  const char* e = b;
  while (e < r.ptr && *e != 'e') ++e;
  std::string s(b, static_cast<std::size_t>(e - b));
  std::size_t dot = s.find('.');
  std::size_t decimals = dot == std::string::npos ? 0 : s.size() - dot - 1;
  if (dot == std::string::npos) s += '.';
  s.append(16 - decimals, '0');
  s += 'E';
  s.append(e + 1, static_cast<std::size_t>(r.ptr - (e + 1)));
  return s;
}

}  // namespace tq
