// CFOUR's VPT2 printout: the pair list "ANHARMONICITY CONSTANTS X(ij)" (I <= J, the modes
// numbered on after the external coordinates: 7, 8, ... for a non-linear molecule, in ascending
// harmonic frequency), the table "HARMONIC AND FUNDAMENTAL FREQUENCIES" and the zero-point
// energies. A transition state's imaginary mode is printed with its frequency as an imaginary
// number ("1890.0000i"), and its couplings X(k,F) with the other modes as imaginary numbers.
#include <cmath>
#include <set>

#include "vpt2/readers.h"

namespace tq::vpt2 {

namespace {

// Line numbers count from 1 and end is itself part of the region. The source is held by reference,
// so a Region must not outlive it.
struct Region {
  const SourceText& src;
  int begin, heading, end;
  bool runs_to_end_of_file() const { return end >= src.count(); }
};

// Picks where to report something not found: at the given line while that lies in the region, as a
// cut-off file when the region reaches the file's end, else at the line where the next block
// starts. Callers pass r.end + 1 to say that the whole region was searched.
[[noreturn]] void missing(const Region& r, int line, const std::string& what) {
  if (line <= r.end) refuse(r.src, line, what);
  if (r.runs_to_end_of_file()) refuse_cut(r.src, what);
  refuse(r.src, r.end + 1, what + " before the next VPT2 block");
}

// Both bounds are inclusive and clamped to the file. The result 0 means not found, which cannot be
// confused with a line since these start at 1.
int find_line(const SourceText& src, int from, int to, std::string_view part) {
  for (int l = std::max(from, 1); l <= std::min(to, src.count()); ++l)
    if (src.line(l).find(part) != std::string::npos) return l;
  return 0;
}

// A printed value: a real number, or an imaginary one written as a real number followed by "i".
struct Printed {
  double value = 0.0;
  bool imaginary = false;
};
std::optional<Printed> printed_of(std::string word) {
  Printed p;
  // The mark is cut off before the number is read: "1890.0000i" gives 1890 with imaginary set. The
  // sign stays in value.
  if (!word.empty() && word.back() == 'i') {
    p.imaginary = true;
    word.pop_back();
  }
  const auto v = number_of(word);
  if (!v) return std::nullopt;
  p.value = *v;
  return p;
}

// Takes the first line above the block that names the program and has "Version" in the same or a
// later word, with a further word after it. The flag starts afresh on each line, so a version
// belonging to another line is not picked up.
std::string version_of(const SourceText& src, int before) {
  for (int l = 1; l < before; ++l) {
    const auto w = words_of(src.line(l));
    bool named = false;
    for (std::size_t k = 0; k < w.size(); ++k) {
      if (w[k].find("CFOUR") != std::string::npos) named = true;
      if (named && (w[k] == "Version" || w[k] == "version") && k + 1 < w.size()) return "CFOUR " + w[k + 1];
    }
  }
  return "CFOUR (version not stated)";
}

// The keyword namelist "*CFOUR(CALC=...,BASIS=...)", over as many lines as it takes.
std::string namelist_of(const SourceText& src, int before) {
  for (int l = 1; l < before; ++l) {
    const std::string_view s = stripped(src.line(l));
    if (s.substr(0, 7) != "*CFOUR(" && s.substr(0, 7) != "*ACES2(" && s.substr(0, 7) != "*CRAPS(") continue;
    // The namelist ends where its parentheses close; values such as CCSD(T) hold their own.
    std::string text;
    // For "*CFOUR(CALC=CCSD(T),BASIS=PVTZ)" the depth goes 1, 2, 1, 0, so the bracket of CCSD(T)
    // does not end the namelist. The test comes after each whole line, and the lines are joined
    // without a separator; an unclosed namelist stops at the block's heading.
    int depth = 0;
    for (int k = l; k < before; ++k) {
      for (char c : stripped(src.line(k))) {
        text += c;
        depth += c == '(' ? 1 : c == ')' ? -1 : 0;
      }
      if (depth <= 0) break;
    }
    return text;
  }
  return "";
}

}  // namespace

// The order of the steps matters: the pairs fix the range of mode numbers, the frequency table is
// checked against that range and shows which mode is imaginary, and only then can the sign of each
// constant be settled and x be filled.
Vpt2Block read_cfour_block(const SourceText& src, int heading, int region_begin, int region_end) {
  const Region r{src, region_begin, heading, region_end};
  Vpt2Block b;
  b.program = Program::Cfour;
  b.source = src.name;
  b.heading = std::string(stripped(src.line(heading)));
  b.line = heading;
  b.program_text = version_of(src, heading);
  b.method = namelist_of(src, heading);
  const std::string what = "the anharmonicity constants (heading at line " + std::to_string(heading) + ")";

  // Up to the column heading "I J X(IJ)" and its rule, then the pairs up to a rule or a blank.
  int l = heading + 1;
  // The column heading must come within ten lines, so that a later table is not taken for this
  // one.
  for (; l <= r.end && l <= heading + 10; ++l) {
    const auto w = words_of(src.line(l));
    if (w.size() == 3 && w[0] == "I" && w[1] == "J" && w[2] == "X(IJ)") break;
  }
  if (l > r.end || l > heading + 10)
    missing(r, std::min(l, r.end + 1), what + ": expected the column heading \"I  J  X(IJ)\"");
  ++l;
  if (l <= r.end && is_rule(src.line(l))) ++l;
  struct Pair {
    int i, j, line;
    Printed p;
  };
  std::vector<Pair> pairs;
  for (;; ++l) {
    if (l > r.end) missing(r, l, what + ": expected a pair \"I J X(IJ)\" or the closing rule");
    const std::string& s = src.line(l);
    // A blank line ends the list as well as a rule does; one directly under the column heading
    // leaves no pairs and is refused below.
    if (is_rule(s) || stripped(s).empty()) break;
    const auto w = words_of(s);
    const auto i = w.size() == 3 ? integer_of(w[0]) : std::nullopt;
    const auto j = w.size() == 3 ? integer_of(w[1]) : std::nullopt;
    if (!i || !j)
      refuse(src, l, what + ": expected a pair \"I J X(IJ)\" or the closing rule, found " + quoted(stripped(s)));
    const auto p = printed_of(w[2]);
    if (!p)
      refuse(src, l,
             what + ", pair " + w[0] + " " + w[1] + ": expected a number (an imaginary one ending in i), found " +
                 quoted(w[2]));
    if (*i < 1 || *j < *i) refuse(src, l, what + ": expected mode numbers I <= J, found " + w[0] + " " + w[1]);
    pairs.push_back({*i, *j, l, *p});
  }
  const int closing = l;
  if (pairs.empty()) refuse(src, closing, what + ": expected at least one pair");
  int first = pairs.front().i, last = 0;
  for (const Pair& p : pairs) first = std::min(first, p.i), last = std::max(last, p.j);
  const int n = last - first + 1;
  std::set<std::pair<int, int>> seen;
  for (const Pair& p : pairs)
    if (!seen.insert({p.i, p.j}).second)
      refuse(src, p.line, what + ": the pair " + std::to_string(p.i) + " " + std::to_string(p.j) + " stands twice");
  // With duplicates already refused, this proves that each element of the matrix will be set
  // exactly once. An absent pair has no line of its own, so the closing line is reported.
  for (int i = first; i <= last; ++i)
    for (int j = i; j <= last; ++j)
      if (!seen.count({i, j}))
        refuse(src, closing,
               what + ": the pair " + std::to_string(i) + " " + std::to_string(j) +
                   " is missing; expected every pair I <= J of the modes " + std::to_string(first) + " ... " +
                   std::to_string(last));

  // The harmonic frequencies and fundamentals: "mode harmonic fundamental ...".
  const int table = find_line(src, closing + 1, r.end, "HARMONIC AND FUNDAMENTAL FREQUENCIES");
  if (table == 0) missing(r, r.end + 1, "expected the table \"HARMONIC AND FUNDAMENTAL FREQUENCIES\" after " + what);
  b.modes.resize(static_cast<std::size_t>(n));
  std::vector<bool> have(static_cast<std::size_t>(n), false);
  int count = 0, after = table + 1;
  bool started = false;
  for (l = table + 1; l <= r.end; ++l) {
    const auto w = words_of(src.line(l));
    const auto k = w.size() >= 3 ? integer_of(w[0]) : std::nullopt;
    const auto harm = k ? printed_of(w[1]) : std::nullopt;
    if (!k || !harm) {
      // Lines that are not rows are passed over as column headings up to the sixth after the
      // title. Beyond that, or once a row has been read, such a line ends the table.
      if (started || l > table + 6) break;
      continue;
    }
    started = true;
    after = l + 1;
    // The range is tested first, because the index into have is valid only for a mode within it.
    if (*k < first || *k > last || have[static_cast<std::size_t>(*k - first)])
      refuse(src, l,
             "the table \"HARMONIC AND FUNDAMENTAL FREQUENCIES\": mode " + w[0] + " is not one of the modes " +
                 std::to_string(first) + " ... " + std::to_string(last) + " of " + what + " or stands twice");
    // The negated comparison refuses zero and NaN along with negative values.
    if (!harm->imaginary && !(harm->value > 0.0))
      refuse(src, l,
             "mode " + w[0] + ": expected a positive harmonic frequency, or an imaginary one printed with i, found " +
                 quoted(w[1]));
    have[static_cast<std::size_t>(*k - first)] = true;
    ++count;
    SourceMode& m = b.modes[static_cast<std::size_t>(*k - first)];
    m.number = *k;
    m.omega_text = w[1];
    // omega holds the magnitude only; that the mode is imaginary is told by the flag.
    m.omega = std::fabs(harm->value);
    m.imaginary = harm->imaginary;
    // A fundamental that is unreadable or imaginary, or that belongs to the imaginary mode, is
    // left unset and does not cause a refusal.
    if (const auto fund = printed_of(w[2]); fund && !fund->imaginary && !m.imaginary)
      m.printed_fundamental = fund->value;
  }
  // No mode can be counted twice, so an equal count means that every mode has its row.
  if (count != n)
    missing(r, after,
            "the table \"HARMONIC AND FUNDAMENTAL FREQUENCIES\" (line " + std::to_string(table) + ") lists " +
                std::to_string(count) + " modes, but " + what + " name " + std::to_string(n) +
                "; expected one row per mode");

  std::vector<int> imaginary;
  for (int k = 0; k < n; ++k)
    if (b.modes[static_cast<std::size_t>(k)].imaginary) imaginary.push_back(k);
  if (imaginary.size() > 1)
    refuse(src, table,
           std::to_string(imaginary.size()) +
               " imaginary harmonic frequencies; expected at most one: a transition state has one reaction coordinate");
  // A position from 0 in b.modes, not the printed number; the messages add first to get back to
  // that.
  const std::optional<int> f = imaginary.empty() ? std::nullopt : std::optional<int>(imaginary.front());
  // The couplings with the imaginary mode are imaginary numbers a i, XI = -a; every other
  // constant, X(F,F) among them, is real.
  b.x = SymmetricMatrix(n);
  for (const Pair& p : pairs) {
    const int i = p.i - first, j = p.j - first;
    // True when exactly one of the two is the imaginary mode. With f = 0, the pair 0 2 is a
    // coupling, while 0 0 and 1 2 are not.
    const bool coupling = f && (i == *f) != (j == *f);
    // A coupling of zero may be printed without the i, as its sign and kind make no difference.
    if (coupling && !p.p.imaginary && p.p.value != 0.0)
      refuse(src, p.line,
             what + ", pair " + std::to_string(p.i) + " " + std::to_string(p.j) +
                 ": the coupling with the imaginary mode " + std::to_string(*f + first) +
                 " is printed as a real number; expected an imaginary one (a i)");
    if (!coupling && p.p.imaginary)
      refuse(src, p.line,
             what + ", pair " + std::to_string(p.i) + " " + std::to_string(p.j) + ": an imaginary constant, but " +
                 (f ? "it does not couple a mode with the imaginary mode " + std::to_string(*f + first)
                    : std::string("the table \"HARMONIC AND FUNDAMENTAL FREQUENCIES\" shows no imaginary frequency")) +
                 "; expected a real number");
    // A coupling printed as 12.5i is stored as -12.5; other constants keep their printed sign.
    b.x.set(i, j, coupling ? -p.p.value : p.p.value);
  }
  b.couplings_printed_real = false;
  b.fundamentals_add_half_coupling = false;

  // The zero-point energy: "Harm+VPT2 : ... <cm-1>", the last number of the line.
  const int zpe = find_line(src, closing + 1, r.end, "ZERO-POINT VIBRATIONAL ENERGIES");
  const int line = zpe != 0 ? find_line(src, zpe, std::min(zpe + 8, r.end), "Harm+VPT2") : 0;
  if (line != 0) {
    const auto w = words_of(src.line(line));
    // A last word that is not a number leaves the value unset, and the energy is then reported as
    // not printed.
    if (const auto v = number_of(w.back())) b.zero_point.value = *v;
  }
  b.zero_point.comparable = false;
  b.zero_point.what = b.zero_point.value ? "Harm+VPT2, which may hold the constant term of the VPT2 energy that the x "
                                           "matrix does not: shown, not compared"
                                         : "not printed";
  return b;
}

}  // namespace tq::vpt2
