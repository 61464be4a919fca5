// ORCA's VPT2 printout (orca_vpt2): the pair list "Anharmonic constants [1/cm]" with 0-based
// vibrational indices (0 = the lowest harmonic frequency; not the 3N numbering of the IR table
// before it), the table "Fundamental transitions [1/cm]" (w(harm), v(fund)), the possible
// resonances listed before the constants, and the zero-point energy.
#include <cmath>
#include <set>

#include "vpt2/readers.h"

namespace tq::vpt2 {

namespace {

struct Region {
  const SourceText& src;
  int begin, heading, end;
  bool runs_to_end_of_file() const { return end >= src.count(); }
};

[[noreturn]] void missing(const Region& r, int line, const std::string& what) {
  if (line <= r.end) refuse(r.src, line, what);
  if (r.runs_to_end_of_file()) refuse_cut(r.src, what);
  refuse(r.src, r.end + 1, what + " before the next VPT2 block");
}

int find_line(const SourceText& src, int from, int to, std::string_view prefix) {
  for (int l = std::max(from, 1); l <= std::min(to, src.count()); ++l)
    if (starts_with_text(src.line(l), prefix)) return l;
  return 0;
}

// The first line after the heading `at` that is neither a rule nor a column heading whose first
// word is `heading_word`.
int first_row(const Region& r, int at, std::string_view heading_word) {
  int l = at + 1;
  for (int k = 0; k < 4 && l <= r.end; ++k, ++l) {
    const auto w = words_of(r.src.line(l));
    if (!is_rule(r.src.line(l)) && !(w.size() > 0 && w[0] == heading_word)) break;
  }
  return l;
}

std::string version_of(const SourceText& src, int before) {
  for (int l = before; l >= 1; --l) {
    const auto w = words_of(src.line(l));
    if (w.size() >= 3 && w[0] == "Program" && w[1] == "Version") return "ORCA " + w[2];
  }
  return "ORCA (version not stated)";
}

// The keyword lines "! ..." of the input the file echoes ("|  1> ! B3LYP def2-SVP VPT2").
std::string keywords_of(const SourceText& src, int before) {
  int end = 0;
  for (int l = before; l >= 1 && end == 0; --l)
    if (src.line(l).find("****END OF INPUT****") != std::string::npos) end = l;
  std::string keywords;
  for (int l = end - 1; l >= 1; --l) {
    const std::string& s = src.line(l);
    if (s.rfind("|", 0) != 0) break;
    const std::size_t gt = s.find('>');
    if (gt == std::string::npos) break;
    const std::string_view text = stripped(std::string_view(s).substr(gt + 1));
    if (!text.empty() && text.front() == '!') keywords = std::string(text) + (keywords.empty() ? "" : " ") + keywords;
  }
  return keywords;
}

}  // namespace

Vpt2Block read_orca_block(const SourceText& src, int heading, int region_begin, int region_end) {
  const Region r{src, region_begin, heading, region_end};
  Vpt2Block b;
  b.program = Program::Orca;
  b.source = src.name;
  b.heading = std::string(stripped(src.line(heading)));
  b.line = heading;
  b.program_text = version_of(src, heading);
  b.method = keywords_of(src, heading);
  const std::string what = "the anharmonic constants (heading at line " + std::to_string(heading) + ")";

  // The pairs "r s chi[r][s]", r >= s, up to the closing rule.
  struct Pair {
    int r, s, line;
    double v;
  };
  std::vector<Pair> pairs;
  int l = first_row(r, heading, "r");
  for (;; ++l) {
    if (l > r.end) missing(r, l, what + ": expected a pair \"r s chi[r][s]\" or the closing rule");
    const std::string& s = src.line(l);
    if (is_rule(s)) break;
    const auto w = words_of(s);
    const auto i = w.size() == 3 ? integer_of(w[0]) : std::nullopt;
    const auto j = w.size() == 3 ? integer_of(w[1]) : std::nullopt;
    if (!i || !j)
      refuse(src, l, what + ": expected a pair \"r s chi[r][s]\" or the closing rule, found " + quoted(stripped(s)));
    const auto v = number_of(w[2]);
    if (!v) refuse(src, l, what + ", pair " + w[0] + " " + w[1] + ": expected a number, found " + quoted(w[2]));
    if (*i < 0 || *j < 0 || *j > *i)
      refuse(src, l, what + ": expected 0-based indices r >= s >= 0, found " + w[0] + " " + w[1]);
    pairs.push_back({*i, *j, l, *v});
  }
  const int closing = l;
  int n = 0;
  for (const Pair& p : pairs) n = std::max(n, p.r + 1);
  if (n == 0) refuse(src, closing, what + ": expected at least one pair before the closing rule");
  std::set<std::pair<int, int>> seen;
  for (const Pair& p : pairs)
    if (!seen.insert({p.r, p.s}).second)
      refuse(src, p.line, what + ": the pair " + std::to_string(p.r) + " " + std::to_string(p.s) + " stands twice");
  // A missing pair turns up within the first pairs.size() + 1 of the order, so that neither the
  // search nor the matrix grows with an index the file merely names.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j)
      if (!seen.count({i, j}))
        refuse(src, closing,
               what + ": the pair " + std::to_string(i) + " " + std::to_string(j) +
                   " is missing; expected every pair r >= s of the " + std::to_string(n) + " modes 0 ... " +
                   std::to_string(n - 1));
  SymmetricMatrix x(n);
  for (const Pair& p : pairs) x.set(p.r, p.s, p.v);
  b.x = x;

  // The fundamental transitions: "Mode w(harm) v(fund) Diff".
  const int table = find_line(src, closing + 1, r.end, "Fundamental transitions [1/cm]");
  if (table == 0) missing(r, r.end + 1, "expected the table \"Fundamental transitions [1/cm]\" after " + what);
  b.modes.resize(static_cast<std::size_t>(n));
  std::vector<bool> have(static_cast<std::size_t>(n), false);
  int count = 0;
  for (l = first_row(r, table, "Mode");; ++l) {
    const std::string expected = "the table \"Fundamental transitions\" (line " + std::to_string(table) +
                                 "): expected a row \"mode w(harm) v(fund) ...\" for each of the " + std::to_string(n) +
                                 " modes, or the closing rule";
    if (l > r.end) missing(r, l, expected);
    const std::string& s = src.line(l);
    if (is_rule(s)) break;
    const auto w = words_of(s);
    std::optional<int> k;
    double harm = 0.0, fund = 0.0;
    if (w.size() >= 3) {
      const auto h = number_of(w[1]), v = number_of(w[2]);
      if (h && v) {
        k = integer_of(w[0]);
        harm = *h;
        fund = *v;
      }
    }
    if (!k) refuse(src, l, expected + ", found " + quoted(stripped(s)));
    if (*k < 0 || *k >= n || have[static_cast<std::size_t>(*k)])
      refuse(src, l,
             "the table \"Fundamental transitions\": mode " + w[0] + " is not one of the modes 0 ... " +
                 std::to_string(n - 1) + " of " + what + " or stands twice");
    have[static_cast<std::size_t>(*k)] = true;
    ++count;
    SourceMode& m = b.modes[static_cast<std::size_t>(*k)];
    m.number = *k;
    m.omega_text = w[1];
    m.omega = std::fabs(harm);
    m.imaginary = harm < 0.0;
    m.printed_fundamental = fund;
    if (m.imaginary)
      refuse(src, l,
             "mode " + w[0] + " has the harmonic frequency " + w[1] +
                 ", an imaginary mode: ORCA prints its couplings chi[r][" + w[0] +
                 "] as real numbers without saying whether they are X(k,F)/i or i*X(k,F), and a wrong sign gives a "
                 "wrong N(E). Enter the couplings of this transition state by hand (docs/input.md, couplings)");
  }
  if (count != n)
    refuse(src, l,
           "the table \"Fundamental transitions\" lists " + std::to_string(count) + " modes, but " + what + " name " +
               std::to_string(n) + "; expected one row per mode");

  // The resonances ORCA lists: "possible Type II resonance 10 mode i j k  d" (w_j near w_i + w_k)
  // and "possible Type I resonance mode j i  d" (w_j near 2 w_i).
  for (int k = r.begin; k < heading; ++k) {
    const auto w = words_of(src.line(k));
    if (w.size() < 5 || w[0] != "possible" || w[1] != "Type" || w[3] != "resonance") continue;
    std::size_t at = 4;
    while (at < w.size() && w[at] != "mode") ++at;
    std::optional<int> j;
    if (w[2] == "II" && at + 3 < w.size()) j = integer_of(w[at + 2]);
    if (w[2] == "I" && at + 2 < w.size()) j = integer_of(w[at + 1]);
    if (j && *j >= 0 && *j < n) b.modes[static_cast<std::size_t>(*j)].resonance = true;
  }

  // The zero-point energy: the harmonic contribution and the anharmonic correction; the total
  // adds a ro-vibrational correction that the x matrix does not hold.
  const int zpe = find_line(src, closing + 1, r.end, "Zero-point ro-vibrational energy");
  const int harm_line = zpe != 0 ? find_line(src, zpe, std::min(zpe + 6, r.end), "Harmonic contribution:") : 0;
  const int anh_line = zpe != 0 ? find_line(src, zpe, std::min(zpe + 6, r.end), "Anharmonic correction:") : 0;
  if (harm_line != 0 && anh_line != 0) {
    const auto h = words_of(src.line(harm_line)), a = words_of(src.line(anh_line));
    const auto hv = number_of(h.back()), av = number_of(a.back());
    if (hv && av) {
      b.zero_point.value = *hv + *av;
      b.zero_point.comparable = true;
      b.zero_point.what = "Harmonic contribution " + h.back() + " + Anharmonic correction " + a.back() +
                          " (its total adds the ro-vibrational correction)";
    }
  }
  if (!b.zero_point.value) b.zero_point.what = "not printed";
  return b;
}

}  // namespace tq::vpt2
