// Gaussian's VPT2 printout (Freq=Anharmonic).
//
// The anharmonic section numbers the modes in its own order: 09 A.02 in descending harmonic
// frequency without saying so; 09 E.01 and 16 print the order with an equivalency table "(H) |
// 1| 2| ..." / "(A) | 12| 11| ...", the imaginary mode of a transition state being the last (A)
// mode. Everything of the block is read in that order: the x matrix (a lower triangle in blocks
// of five columns), the table "Fundamental Bands" (E(harm), E(anharm)), the deperturbed energies
// of the modes in resonance ("Vibrational Energies", E(depert.)) and the zero-point energy. The
// harmonic section before the block gives the frequencies a fourth decimal, when its order maps
// onto the anharmonic one value for value.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "vpt2/readers.h"

namespace tq::vpt2 {

namespace {

// The lines of one block: the heading, and the region the block's tables may lie in.
struct Region {
  const SourceText& src;
  int begin, heading, end;  // 1-based, inclusive
  bool runs_to_end_of_file() const { return end >= src.count(); }
};

// A refusal at `line`, or, when the line lies beyond the region, the block ends too early: cut
// off by the end of the file, or followed by the next block.
[[noreturn]] void missing(const Region& r, int line, const std::string& what) {
  if (line <= r.end) refuse(r.src, line, what);
  if (r.runs_to_end_of_file()) refuse_cut(r.src, what);
  refuse(r.src, r.end + 1, what + " before the next VPT2 block");
}

// "12(1)" -> 12: a mode with its quantum, as the tables of the anharmonic section print it.
std::optional<std::pair<int, int>> mode_quanta(const std::string& w) {
  const std::size_t open = w.find('(');
  if (open == std::string::npos || open == 0 || w.back() != ')') return std::nullopt;
  const auto mode = integer_of(std::string_view(w).substr(0, open));
  const auto quanta = integer_of(std::string_view(w).substr(open + 1, w.size() - open - 2));
  if (!mode || !quanta) return std::nullopt;
  return std::make_pair(*mode, *quanta);
}

bool all_integers(const std::vector<std::string>& w) {
  if (w.empty()) return false;
  for (const auto& t : w)
    if (!integer_of(t)) return false;
  return true;
}

std::string column_range(int first, int last) {
  return first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last);
}

struct Triangle {
  SymmetricMatrix x;
  int last_line = 0;  // the last line of the matrix
};

// A lower triangle in blocks of columns: a line of column numbers, then rows "i x(i,c0) ...
// x(i,min(i,c1))" for i = c0 ... n; n is the number of rows of the first block.
Triangle read_lower_triangle(const Region& r, int from, const std::string& what) {
  const SourceText& src = r.src;
  int l = from;
  while (l <= r.end && is_rule(src.line(l))) ++l;
  std::vector<std::vector<double>> rows;
  int n = -1, next_column = 1, last_line = l;
  while (n < 0 || next_column <= n) {
    const std::string expected_header = "expected the column numbers " +
                                        (n < 0 ? std::string("1 2 3 ...") : column_range(next_column, n)) + " of the " +
                                        what;
    if (l > r.end) missing(r, l, expected_header);
    const auto header = words_of(src.line(l));
    if (!all_integers(header) || *integer_of(header.front()) != next_column)
      refuse(src, l, expected_header + ", found " + quoted(stripped(src.line(l))));
    const int c0 = next_column;
    int c1 = c0;
    for (std::size_t k = 1; k < header.size(); ++k) {
      if (*integer_of(header[k]) != c0 + static_cast<int>(k))
        refuse(src, l, expected_header + ", found " + quoted(stripped(src.line(l))));
      c1 = c0 + static_cast<int>(k);
    }
    if (n > 0 && c1 > n)
      refuse(src, l,
             "the " + what + " has " + std::to_string(n) + " rows in its first columns, but this line numbers column " +
                 std::to_string(c1));
    last_line = l++;
    int row = c0;
    while (l <= r.end) {
      const auto w = words_of(src.line(l));
      if (w.empty() || all_integers(w)) break;
      const auto i = integer_of(w.front());
      if (!i) break;
      if (n > 0 && row > n)
        refuse(src, l,
               "the " + what + " has " + std::to_string(n) + " rows: expected the end of the columns " +
                   column_range(c0, c1) + " after row " + std::to_string(n) + ", found " +
                   quoted(stripped(src.line(l))));
      if (*i != row)
        refuse(src, l,
               "the " + what + ": expected row " + std::to_string(row) + " of the columns " + column_range(c0, c1) +
                   ", found row " + w.front());
      const int count = std::min(row, c1) - c0 + 1;
      if (static_cast<int>(w.size()) - 1 != count)
        refuse(src, l,
               "the " + what + ", row " + std::to_string(row) + ": expected " + std::to_string(count) +
                   (count == 1 ? " value" : " values") + " for the columns " + column_range(c0, std::min(row, c1)) +
                   ", found " + std::to_string(w.size() - 1));
      if (static_cast<int>(rows.size()) < row) rows.resize(static_cast<std::size_t>(row));
      for (int k = 0; k < count; ++k) {
        const auto v = number_of(w[static_cast<std::size_t>(k + 1)]);
        if (!v)
          refuse(src, l,
                 "the " + what + ", row " + std::to_string(row) + ", column " + std::to_string(c0 + k) +
                     ": expected a number, found " + quoted(w[static_cast<std::size_t>(k + 1)]));
        rows[static_cast<std::size_t>(row - 1)].push_back(*v);
      }
      last_line = l++;
      ++row;
    }
    if (n < 0) {
      // The first columns end at a blank line or the next column numbers; the end of the region
      // inside them leaves the size of the matrix unknown.
      if (l > r.end)
        missing(r, l,
                "the " + what + ": expected row " + std::to_string(row) + " of the columns " + column_range(c0, c1) +
                    " or the end of the first columns");
      n = row - 1;
      if (n < c1)
        missing(r, l,
                "the " + what + ": expected row " + std::to_string(row) + " of the columns " + column_range(c0, c1));
    } else if (row - 1 < n) {
      missing(r, l,
              "the " + what + ": expected row " + std::to_string(row) + " of the columns " + column_range(c0, c1) +
                  " (the matrix has " + std::to_string(n) + " rows)");
    }
    next_column = c1 + 1;
  }
  Triangle t;
  t.x = SymmetricMatrix(n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) t.x.set(i, j, rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]);
  t.last_line = last_line;
  return t;
}

// The first line in [from, to] whose stripped text starts with `prefix`, or 0.
int find_line(const SourceText& src, int from, int to, std::string_view prefix) {
  for (int l = std::max(from, 1); l <= std::min(to, src.count()); ++l)
    if (starts_with_text(src.line(l), prefix)) return l;
  return 0;
}
int find_last_line(const SourceText& src, int from, int to, std::string_view prefix) {
  for (int l = std::min(to, src.count()); l >= std::max(from, 1); --l)
    if (starts_with_text(src.line(l), prefix)) return l;
  return 0;
}

struct TableRow {
  int line = 0;
  int mode = 0;
  std::vector<std::string> numbers;  // the number words after the mode's word(s)
};

// The rows of a table of the anharmonic section after its heading at `heading`: lines that
// start with a mode word "k(q)" (after an optional marker H or L); `modes_per_row` 1 takes the
// rows of single modes in their first quantum. Up to five lines of headings and rules may stand
// before the first row; the rows end at the first other line.
std::vector<TableRow> mode_rows(const Region& r, int heading, bool single_fundamentals_only) {
  const SourceText& src = r.src;
  std::vector<TableRow> rows;
  bool started = false;
  for (int l = heading + 1; l <= r.end; ++l) {
    auto w = words_of(src.line(l));
    std::size_t k = 0;
    if (!w.empty() && (w[0] == "H" || w[0] == "L")) k = 1;
    const auto first = k < w.size() ? mode_quanta(w[k]) : std::nullopt;
    if (!first) {
      if (started || l > heading + 5) break;
      continue;
    }
    started = true;
    std::size_t next = k + 1;
    int modes = 1;
    while (next < w.size() && mode_quanta(w[next])) ++next, ++modes;
    if (single_fundamentals_only && (modes != 1 || first->second != 1)) continue;
    TableRow row;
    row.line = l;
    row.mode = first->first;
    for (; next < w.size(); ++next)
      if (number_of(w[next])) row.numbers.push_back(w[next]);
    rows.push_back(row);
  }
  return rows;
}

// The number after "=" (after "cm-1 =" where the line gives several units).
std::optional<double> value_after_equals(const std::string& line) {
  std::size_t at = line.find("cm-1 =");
  at = at != std::string::npos ? at + 6 : line.find('=');
  if (at == std::string::npos) return std::nullopt;
  if (line[at] == '=') ++at;
  const auto w = words_of(std::string_view(line).substr(at));
  if (w.empty()) return std::nullopt;
  std::string first = w[0];
  if (!first.empty() && first.back() == ';') first.pop_back();
  return number_of(first);
}

// "Gaussian 16, Revision C.02," -> "Gaussian 16 C.02".
std::string version_of(const SourceText& src, int before) {
  for (int l = before; l >= 1; --l) {
    const std::string_view s = stripped(src.line(l));
    if (s.substr(0, 9) != "Gaussian ") continue;
    const std::size_t rev = s.find(", Revision ");
    if (rev == std::string_view::npos) continue;
    std::string release(stripped(s.substr(rev + 11)));
    while (!release.empty() && (release.back() == ',' || release.back() == ' ')) release.pop_back();
    return std::string(s.substr(0, rev)) + " " + release;
  }
  return "Gaussian (version not stated)";
}

// The route section of the job: the lines between two rules that start with "#"; Gaussian wraps
// it at a fixed width, within words, so the lines are joined as they stand.
std::string route_of(const SourceText& src, int before) {
  for (int l = before; l >= 2; --l) {
    if (stripped(src.line(l)).substr(0, 1) != "#" || !is_rule(src.line(l - 1))) continue;
    std::string route;
    for (int k = l; k <= src.count() && !is_rule(src.line(k)); ++k) {
      std::string_view part = src.line(k);
      if (!part.empty() && part.front() == ' ') part.remove_prefix(1);
      route += part;
    }
    return std::string(stripped(route));
  }
  return "";
}

// The equivalency table of the anharmonic section's numbers (A) and the harmonic section's (H):
// a -> h, empty when the file prints none.
std::map<int, int> equivalency(const Region& r) {
  std::map<int, int> a_to_h;
  const SourceText& src = r.src;
  auto cells = [](std::string_view line) {
    std::vector<int> v;
    const std::size_t bar = line.find('|');
    std::string rest(line.substr(bar + 1));
    for (char& c : rest)
      if (c == '|') c = ' ';
    for (const auto& w : words_of(rest))
      if (auto i = integer_of(w)) v.push_back(*i);
    return v;
  };
  for (int l = r.begin; l < r.heading; ++l) {
    if (!starts_with_text(src.line(l), "(H) |") || !starts_with_text(src.line(l + 1), "(A) |")) continue;
    const auto h = cells(src.line(l)), a = cells(src.line(l + 1));
    for (std::size_t k = 0; k < std::min(h.size(), a.size()); ++k) a_to_h[a[k]] = h[k];
  }
  return a_to_h;
}

// The harmonic frequencies of the last harmonic printing before the block, in the harmonic
// section's order, with their texts; empty when there is none.
std::vector<std::string> harmonic_section(const Region& r, int& at) {
  const SourceText& src = r.src;
  at = find_last_line(src, r.begin, r.heading - 1, "Harmonic frequencies (cm**-1)");
  std::vector<std::string> f;
  if (at == 0) return f;
  for (int l = at + 1; l < r.heading; ++l) {
    if (starts_with_text(src.line(l), "- Thermochemistry -") || starts_with_text(src.line(l), "Harmonic frequencies"))
      break;
    const auto w = words_of(src.line(l));
    if (w.size() < 2 || w[0] != "Frequencies") continue;
    for (std::size_t k = 1; k < w.size(); ++k) {
      if (w[k].find_first_not_of('-') == std::string::npos) continue;
      if (!number_of(w[k])) return {};
      f.push_back(w[k]);
    }
  }
  return f;
}

// The shift to five decimals, as Gaussian prints its zero-point terms.
std::string quarter_shift_text(double shift) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.5f", shift);
  return buf;
}

}  // namespace

Vpt2Block read_gaussian_block(const SourceText& src, int heading, int region_begin, int region_end) {
  const Region r{src, region_begin, heading, region_end};
  Vpt2Block b;
  b.program = Program::Gaussian;
  b.source = src.name;
  b.heading = std::string(stripped(src.line(heading)));
  b.line = heading;
  b.program_text = version_of(src, heading);
  b.method = route_of(src, heading);
  const bool total_matrix = b.heading.rfind("Total Anharmonic X Matrix", 0) == 0;
  const std::string what = (total_matrix ? "total anharmonic X matrix" : "X matrix of anharmonic constants") +
                           std::string(" (heading at line ") + std::to_string(heading) + ")";
  const Triangle t = read_lower_triangle(r, heading + 1, what);
  const int n = t.x.n;
  b.x = t.x;

  // The fundamental bands, in the order of the matrix: E(harm), E(anharm).
  const int bands = find_line(src, t.last_line + 1, r.end, "Fundamental Bands");
  if (bands == 0) missing(r, r.end + 1, "expected the table \"Fundamental Bands\" after the " + what);
  const std::vector<TableRow> rows = mode_rows(r, bands, true);
  std::vector<const TableRow*> of_mode(static_cast<std::size_t>(n), nullptr);
  for (const TableRow& row : rows) {
    if (row.mode < 1 || row.mode > n)
      refuse(src, row.line,
             "the table \"Fundamental Bands\" lists mode " + std::to_string(row.mode) + ", but the " + what + " has " +
                 std::to_string(n) + " rows; expected modes 1 ... " + std::to_string(n));
    if (of_mode[static_cast<std::size_t>(row.mode - 1)] != nullptr)
      refuse(src, row.line,
             "the table \"Fundamental Bands\" lists mode " + std::to_string(row.mode) + " a second time");
    if (row.numbers.size() < 2)
      refuse(src, row.line,
             "the table \"Fundamental Bands\", mode " + std::to_string(row.mode) +
                 ": expected the numbers E(harm) and E(anharm)");
    of_mode[static_cast<std::size_t>(row.mode - 1)] = &row;
  }
  for (int k = 0; k < n; ++k)
    if (of_mode[static_cast<std::size_t>(k)] == nullptr) {
      const int after = rows.empty() ? bands + 1 : rows.back().line + 1;
      missing(r, after,
              "the table \"Fundamental Bands\" (line " + std::to_string(bands) + ") lists " +
                  std::to_string(rows.size()) + " modes, but the " + what + " has " + std::to_string(n) +
                  " rows; expected mode " + std::to_string(k + 1));
    }

  b.modes.resize(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    SourceMode& m = b.modes[static_cast<std::size_t>(k)];
    const TableRow& row = *of_mode[static_cast<std::size_t>(k)];
    m.number = k + 1;
    m.omega_text = row.numbers[0];
    const double harm = *number_of(row.numbers[0]);
    m.imaginary = harm < 0.0;
    m.omega = std::fabs(harm);
    m.printed_fundamental = *number_of(row.numbers[1]);
  }
  std::vector<int> imaginary;
  for (int k = 0; k < n; ++k)
    if (b.modes[static_cast<std::size_t>(k)].imaginary) imaginary.push_back(k);
  if (imaginary.size() > 1) {
    std::string list;
    for (int k : imaginary)
      list += (list.empty() ? "" : ", ") + std::to_string(k + 1) + " (" +
              b.modes[static_cast<std::size_t>(k)].omega_text + ")";
    refuse(src, bands,
           std::to_string(imaginary.size()) + " imaginary frequencies, of the modes " + list +
               "; expected at most one: a transition state has one reaction coordinate");
  }
  // The matrix of a transition state names its imaginary mode: "XMat(*,    12) are imaginary".
  for (int l = r.begin; l < heading; ++l) {
    const std::string_view s = stripped(src.line(l));
    if (s.substr(0, 6) != "XMat(*") continue;
    const std::size_t close = s.find(')');
    const auto k = close == std::string_view::npos ? std::nullopt : integer_of(stripped(s.substr(7, close - 7)));
    if (!k || imaginary.empty() || *k != imaginary.front() + 1)
      refuse(
          src, l,
          "the X matrix is said imaginary in another mode than the one whose harmonic frequency the table "
          "\"Fundamental Bands\" (line " +
              std::to_string(bands) + ") prints negative" +
              (imaginary.empty() ? std::string(" (none)") : " (mode " + std::to_string(imaginary.front() + 1) + ")"));
  }
  if (!imaginary.empty()) {
    const int f = imaginary.front();
    b.imaginary_fundamental = b.modes[static_cast<std::size_t>(f)].printed_fundamental;
    b.modes[static_cast<std::size_t>(f)].printed_fundamental.reset();
    b.couplings_printed_real = true;
    b.fundamentals_add_half_coupling = true;
  }

  // The modes in resonance: their deperturbed energies E(depert.) are the ones on the footing of
  // the x matrix; the table "Fundamental Bands" holds them after the treatment of the resonance.
  const int resonance = find_line(src, t.last_line + 1, bands - 1, "Vibrational Energies (cm");
  if (resonance != 0) {
    for (const TableRow& row : mode_rows(r, resonance, true)) {
      if (row.mode < 1 || row.mode > n || row.numbers.size() < 2)
        refuse(src, row.line,
               "the table \"Vibrational Energies\": expected a mode of 1 ... " + std::to_string(n) +
                   " with E(depert.) and E(after diag.)");
      SourceMode& m = b.modes[static_cast<std::size_t>(row.mode - 1)];
      if (m.imaginary) continue;
      m.resonance = true;
      m.after_resonance = m.printed_fundamental;
      m.printed_fundamental = *number_of(row.numbers[0]);
    }
  }

  // The harmonic section gives the frequencies one more decimal, where its order maps onto
  // the anharmonic one: by the equivalency table, else in reverse (descending frequency).
  int harmonic_at = 0;
  const std::vector<std::string> harmonic = harmonic_section(r, harmonic_at);
  const std::map<int, int> a_to_h = equivalency(r);
  if (static_cast<int>(harmonic.size()) == n) {
    bool agree = true;
    std::vector<int> h_of(static_cast<std::size_t>(n));
    for (int a = 1; a <= n; ++a) {
      const auto it = a_to_h.find(a);
      const int h = it != a_to_h.end() ? it->second : n + 1 - a;
      h_of[static_cast<std::size_t>(a - 1)] = h;
      if (h < 1 || h > n) {
        agree = false;
        break;
      }
      const double printed = *number_of(b.modes[static_cast<std::size_t>(a - 1)].omega_text);
      if (!(std::fabs(*number_of(harmonic[static_cast<std::size_t>(h - 1)]) - printed) <= 0.00051)) agree = false;
    }
    if (agree) {
      for (int a = 1; a <= n; ++a) {
        SourceMode& m = b.modes[static_cast<std::size_t>(a - 1)];
        const int h = h_of[static_cast<std::size_t>(a - 1)];
        m.omega_text = harmonic[static_cast<std::size_t>(h - 1)];
        m.omega = std::fabs(*number_of(m.omega_text));
        m.also = "harmonic " + std::to_string(h);
      }
    } else {
      b.notes.push_back("the harmonic frequencies at line " + std::to_string(harmonic_at) +
                        " do not match E(harm) of the table \"Fundamental Bands\" mode for mode" +
                        std::string(a_to_h.empty() ? " in descending order" : " by the (H)/(A) table") +
                        "; the frequencies are E(harm) of the anharmonic section (three decimals)");
    }
  } else if (!harmonic.empty()) {
    b.notes.push_back("the harmonic section at line " + std::to_string(harmonic_at) + " lists " +
                      std::to_string(harmonic.size()) + " frequencies, not " + std::to_string(n) +
                      "; the frequencies are E(harm) of the anharmonic section (three decimals)");
  }

  // The zero-point energy.
  PrintedZeroPoint& z = b.zero_point;
  const int zpe_tot = find_line(src, t.last_line + 1, r.end, "ZPEtot ");
  const int total_anharm = find_line(src, t.last_line + 1, r.end, "Total Anharm ");
  if (!imaginary.empty()) {
    if (total_anharm != 0) z.value = value_after_equals(src.line(total_anharm));
    z.what =
        "Gaussian's zero-point energy of a transition state also holds terms of the imaginary mode "
        "(X0F): shown, not compared";
  } else if (zpe_tot != 0) {
    const int x0_line = find_line(src, t.last_line + 1, r.end, "x0 ");
    const auto tot = value_after_equals(src.line(zpe_tot));
    const auto x0 = x0_line != 0 ? value_after_equals(src.line(x0_line)) : std::nullopt;
    if (tot && x0) {
      // ZPEtot is formed from the fundamentals after the treatment of the resonances
      // (ZPEfund), which a quarter of each resonance's shift brings back to the deperturbed
      // footing of the x matrix.
      double shift = 0.0;
      for (const SourceMode& m : b.modes)
        if (m.resonance && m.after_resonance) shift += 0.25 * (*m.printed_fundamental - *m.after_resonance);
      z.value = *tot - *x0 + shift;
      z.comparable = true;
      z.what = "ZPEtot " + fixed_text(*tot) + " - x0 " + fixed_text(*x0) +
               (shift != 0.0 ? " + 1/4 of the resonance shifts of the fundamentals, " + quarter_shift_text(shift) +
                                   " (ZPEtot takes them after the treatment of the resonances)"
                             : std::string());
    }
  } else if (total_anharm != 0) {
    const int x0_line = find_line(src, t.last_line + 1, r.end, "Total X0 ");
    const auto tot = value_after_equals(src.line(total_anharm));
    const auto x0 = x0_line != 0 ? value_after_equals(src.line(x0_line)) : std::nullopt;
    if (tot && x0) {
      z.value = *tot - *x0;
      z.comparable = true;
      z.what = "Total Anharm " + fixed_text(*tot) + " - Total X0 " + fixed_text(*x0);
    }
  }
  if (!z.value && z.what.empty()) z.what = "not printed";
  return b;
}

}  // namespace tq::vpt2
