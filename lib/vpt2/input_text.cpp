/*
 * Turns an imported VPT2 block into two pieces of text: the complete input file and the console
 * report. choose_grid runs first, and its GridChoice goes with the same block, modes, check and
 * settings into both input_text and import_report. Those two only build strings and draw the mode
 * table and its legend from the same helpers, so the file and the console show the same check. The
 * title helpers settle the word that becomes the title record and the stem of the checkpoint file.
 * Whether a reaction mode is present decides the file name, the extra records and the extra notes.
 */
#include "vpt2/input_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "common/constants.h"
#include "common/text.h"
#include "common/tool_error.h"
#include "vpt2/source_text.h"

namespace tq::vpt2 {

namespace {

constexpr double kTopAboveZeroPoint = 20000.0;  // cm-1
// With the default grain of 10 cm-1, 501 rows run from 0 to 5000 cm-1, because the row at zero
// counts too.
constexpr int kFineRows = 501;
constexpr int kCoarseRows = 201;
// The limit applies to the quotient itself, before it is turned into a whole number.
constexpr double kMaxGrains = 50001.0;  // Emax2 / dE, as the programs allow

// `f` must be a printf format that takes exactly one double. The result is cut at 63 characters.
// With "%.3f", -0.0004 first prints as "-0.000" and comes back as "0.000", while -0.0006 keeps its
// sign as "-0.001".
std::string fmt(const char* f, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  std::string s = buf;
  // A difference that rounds to zero is zero, whatever its sign.
  if (s.front() == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

// Right-aligns by adding blanks in front. A text already wider than `width` is kept whole, so it
// shifts its column and loses no digits.
std::string padded(std::string s, std::size_t width) {
  if (s.size() < width) s.insert(0, width - s.size(), ' ');
  return s;
}

// Appends `word` to a record of values, after a blank when the record holds one already.
void append_word(std::string& record, const std::string& word) {
  if (!record.empty()) record.push_back(' ');
  record.append(word);
}

std::string left(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// A record and its comment: the values, blanks up to column 26 (at least one), "! comment".
std::string record(const std::string& values, const std::string& comment) {
  return left(values, 25) + " ! " + comment + "\n";
}

// The one test for a transition state in this code. Where it holds, reaction_source can be
// dereferenced to find the imaginary mode in the block.
bool transition_state(const ImportedModes& m) { return m.reaction_source.has_value(); }

// Only '/' separates directories: "runs/ts.log" gives "ts.log", and a path without a slash comes
// back unchanged.
std::string base_name(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Names a mode by the source program's own number, not by its place among the coupled modes.
std::string mode_label(const Vpt2Block& b, const SourceMode& s) {
  std::string t = std::string(program_name(b.program)) + " mode " + std::to_string(s.number);
  if (!s.also.empty()) t += " (" + s.also + ")";
  return t;
}

// The lower of the two barriers in cm-1. Any unit other than KCAL and KJOU is taken as cm-1
// already, so the unit word has to be checked before it gets here.
double barrier_cm(const Barriers& br) {
  const double factor = br.units == "KCAL" ? kKcal_cm : br.units == "KJOU" ? kKJ_cm : 1.0;
  return std::min(br.Vf * factor, br.Vr * factor);
}

// The table of the modes, each line after `prefix`.
std::string mode_table(const Vpt2Block& b, const ImportedModes& m, const ImportCheck& c, const std::string& prefix) {
  // The optional columns are decided once for the whole table. The heading and each row test the
  // same two flags, so they keep the same number of columns.
  const bool also = std::any_of(b.modes.begin(), b.modes.end(), [](const SourceMode& s) { return !s.also.empty(); });
  const bool footing = transition_state(m) && b.fundamentals_add_half_coupling;
  std::ostringstream o;
  // The heading's pieces have the widths used in `line` below: 15 for the two numbers, 10 for the
  // other number, 15 each for harmonic and recomputed, 13 for the footing, 12 for printed and 12
  // for the mark plus difference. Change a width in both places or the columns drift apart.
  std::string head = prefix + " mode " + padded(program_name(b.program), 9) + (also ? "     other" : "") +
                     "       harmonic  nu recomputed" + (footing ? "  + 1/2 XI(k)" : "") + "     printed  difference";
  o << head << "\n";
  auto line = [&](const std::string& number, const SourceMode& s, const FundamentalCheck& f) {
    std::string t = prefix + padded(number, 5) + padded(std::to_string(s.number), 10);
    // Shows what follows the first blank of `also`. Without a blank, find gives npos, and npos + 1
    // wraps to 0, so the whole text is shown.
    if (also) t += padded(s.also.empty() ? "" : s.also.substr(s.also.find(' ') + 1), 10);
    t += padded(s.omega_text, 15) + padded(fmt("%.3f", f.recomputed), 15);
    if (footing) t += padded(fmt("%.3f", f.on_footing), 13);
    t += padded(f.printed ? fmt("%.3f", *f.printed) : std::string("-"), 12);
    // Both branches are two characters wide, which keeps the difference column in line whether or
    // not a mode is marked.
    t += f.resonance ? " R" : "  ";
    t += padded(f.difference ? fmt("%.4f", *f.difference) : std::string(""), 10);
    if (f.exceeds) t += "  above " + fmt("%.2f", c.tolerance) + " cm-1";
    o << t << "\n";
  };
  // Two numberings meet here: `i` counts the coupled modes and indexes c.modes directly, while
  // m.source[i] gives the place of that mode in b.modes. Using `i` on b.modes would pair a check
  // with the wrong mode.
  for (int i = 0; i < m.n(); ++i)
    line(std::to_string(i + 1), b.modes[static_cast<std::size_t>(m.source[static_cast<std::size_t>(i)])],
         c.modes[static_cast<std::size_t>(i)]);
  // The imaginary mode has no number among the coupled modes, so its row is labelled F and comes
  // last. A check that carries `reaction` needs m.reaction_source to be set.
  if (c.reaction) line("F", b.modes[static_cast<std::size_t>(*m.reaction_source)], *c.reaction);
  return o.str();
}

// What the table's marks and columns mean, each line after `prefix`.
std::string table_legend(const Vpt2Block& b, const ImportedModes& m, const ImportCheck& c, const std::string& prefix) {
  std::ostringstream o;
  const char* p = program_name(b.program);
  o << prefix << "nu recomputed = w_k + 2 x_kk + 1/2 sum_{j != k} x_kj over the coupled modes (the input summary's "
    << "\"0-1_Fund.\")\n";
  if (transition_state(m) && b.fundamentals_add_half_coupling)
    o << prefix << p << " adds 1/2 x_kF to the printed fundamentals of a transition state: they are compared with "
      << "nu + 1/2 XI(k);\n"
      << prefix << "row F: its printed value of the imaginary mode, compared with -wF + 2 xFF + 1/2 sum XI(k)\n";
  // `resonance` says whether the table has an R at all. `after` says whether some resonant mode
  // also has a value from after the treatment, and it selects the wording for the whole legend.
  bool resonance = false, after = false;
  for (const FundamentalCheck& f : c.modes) resonance = resonance || f.resonance;
  for (const SourceMode& s : b.modes) after = after || (s.resonance && s.after_resonance);
  if (resonance) {
    if (after)
      o << prefix << "R: in resonance; the printed value is the deperturbed one, E(depert.) (after the treatment of "
        << "the resonance:";
    else
      o << prefix << "R: listed by " << p << " as a possible resonance";
    if (after) {
      // Lists the treated values under the coupled-mode numbers of the table's first column.
      // Resonant modes without such a value are passed over.
      for (int i = 0; i < m.n(); ++i) {
        const SourceMode& s = b.modes[static_cast<std::size_t>(m.source[static_cast<std::size_t>(i)])];
        if (s.resonance && s.after_resonance) o << " " << i + 1 << ": " << fmt("%.3f", *s.after_resonance);
      }
      o << ")";
    }
    o << "\n";
  }
  return o.str();
}

}  // namespace

// Builds a title that title_problem accepts. It works byte by byte, so a character of several
// UTF-8 bytes becomes several underscores. For example, ".hidden file" is cut to ".hidden_fi" at
// ten characters, and then its leading dot is replaced, giving "_hidden_fi".
std::string title_from_stem(std::string_view stem) {
  std::string t;
  for (char c : stem) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '+' || c == '-' || c == '.';
    t += ok ? c : '_';
    if (t.size() == 10) break;
  }
  if (!t.empty() && t.front() == '.') t.front() = '_';
  return t.empty() ? "vpt2" : t;
}

// The length is counted in bytes and blanks are refused, so an accepted title stays a single word
// in its record. The accepted characters must stay the same as in title_from_stem, or a default
// title could be refused.
std::string title_problem(std::string_view title) {
  if (title.empty() || title.size() > 10) return "the title is one word of 1 to 10 characters";
  if (title.front() == '.') return "the title must not start with a dot";
  for (char c : title) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '+' || c == '-' || c == '.';
    if (!ok) return "the title holds \"" + std::string(1, c) + "\"; it takes letters, digits and _ + - .";
  }
  return "";
}

const char* input_name(const ImportedModes& m) { return transition_state(m) ? "tallimor.dat" : "quorvelant.dat"; }

// Settles the grid in order: check the grain, find the top, check the number of grains, then count
// the result rows. For a transition state with barriers of 4200 and 5100 CM, the top is 20000 +
// 4200 = 24200, raised to 25000. A grain of 10 then makes 2500 grains, 501 fine rows and 702 rows
// in all.
GridChoice choose_grid(const WriteSettings& s, bool ts) {
  GridChoice g;
  // Written as a negated comparison so that NaN, which fails every ordering test, is refused along
  // with zero and negative grains.
  if (!(s.dE > 0.0) || !std::isfinite(s.dE))
    throw ToolError("--grain: the grain dE must be a positive number of cm-1, found " + show_real(s.dE));
  g.dE = s.dE;
  // A given top is used exactly as entered: no barrier is added and it is not rounded to a whole
  // 1000 cm-1.
  if (s.emax) {
    if (!std::isfinite(*s.emax) || !(*s.emax >= s.dE))
      throw ToolError("--emax: the top of the grid must be at least one grain (dE = " + show_real(s.dE) +
                      " cm-1), found " + show_real(*s.emax));
    g.Emax2 = *s.emax;
    g.rule = "as --emax gives it";
  } else {
    double top = kTopAboveZeroPoint;
    if (ts && s.barriers) {
      // A negative lower barrier adds nothing, so the top never falls below 20000 cm-1 here.
      top += std::max(0.0, barrier_cm(*s.barriers));
      g.rule = "20000 cm-1 above the transition state's zero-point level, min(Vf, Vr) above the reactants'";
    } else if (ts) {
      g.rule =
          "20000 cm-1 above the reactants' zero-point level: raise it by min(Vf, Vr) in cm-1 once the barriers "
          "are entered";
    } else {
      g.rule = "20000 cm-1 above the molecule's zero-point level";
    }
    // Rounds up only, so a top that is already a whole 1000 stays as it is: 20000 remains 20000,
    // and 20001 becomes 21000.
    g.Emax2 = std::ceil(top / 1000.0) * 1000.0;
    if (!(g.Emax2 >= s.dE))
      throw ToolError("--grain: a grain of " + show_real(s.dE) + " cm-1 is wider than the grid of " +
                      show_real(g.Emax2) + " cm-1; --emax sets a higher top");
  }
  // The message blames --emax when it was given and --grain otherwise, since the top is then
  // derived. A grain of 0.1 with the top at 20000 makes 200000 grains and is refused.
  if (g.Emax2 / g.dE > kMaxGrains)
    throw ToolError(std::string(s.emax ? "--emax" : "--grain") + ": " + fixed_text(g.Emax2) + " cm-1 in grains of " +
                    show_real(g.dE) + " cm-1 make " + std::to_string(static_cast<long long>(g.Emax2 / g.dE)) +
                    " grains; the programs take at most 50001 (Emax2 / dE)");
  // Counts the grid points from 0 to the top, capped at 501. With --emax 3000 and a grain of 10
  // that is 300 + 1 = 301 fine rows, and Isize becomes 502. The earlier checks keep the quotient
  // at 1 or more, so there are at least two fine rows.
  g.imax1 = static_cast<int>(std::min<double>(kFineRows, std::floor(g.Emax2 / g.dE) + 1.0));
  g.Isize = g.imax1 + kCoarseRows;
  return g;
}

// Writes the records in the order the programs read them, so a record must not be moved or left
// out. The title and the grid are taken as they come, without a check here; title_problem and
// choose_grid must have passed them already. Values in the records go through fixed_text, while
// the notes at the end use rounded figures from fmt.
std::string input_text(const Vpt2Block& b, const ImportedModes& m, const ImportCheck& c, const WriteSettings& s,
                       const GridChoice& g) {
  const bool ts = transition_state(m);
  const int n = m.n();
  const char* p = program_name(b.program);
  const std::string source = base_name(b.source);
  std::ostringstream o;
  o << record(s.title, "title (the stem of the result files); imported by tq import from " + source);
  std::string first = b.program_text + (b.method.empty() ? "" : ": " + b.method);
  std::string second = "VPT2 of " + source + " (line " + std::to_string(b.line) +
                       ") by tq import: harmonic frequencies, x matrix; no cubic/quartic terms";
  o << utf8_prefix(first, 100) << "\n" << utf8_prefix(second, 100) << "\n";
  o << record(std::to_string(n) + " 0 0 We",
              "n ncubic nquartic Wtype: the coupled modes in descending harmonic frequency; no cubic or quartic "
              "records: the cubic and quartic constants " +
                  std::string(p) +
                  " prints are reduced force constants, not the energy coefficients these records take");
  std::string freqs;
  for (int i = 0; i < n; ++i) append_word(freqs, fixed_text(m.omega[static_cast<std::size_t>(i)]));
  o << record(freqs, "harmonic frequencies w_1 ... w_" + std::to_string(n) + " (cm-1)");
  o << record("UPPER", "row k holds x(k,k) ... x(k," + std::to_string(n) + ") (cm-1)");
  // The widest element of the upper triangle sets the width of every cell, so it has to be known
  // before the first row is written.
  std::size_t width = 1;
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j) width = std::max(width, fixed_text(m.x(i, j)).size());
  // Row i starts at the diagonal and gets shorter by one each time: three modes give rows of 3, 2
  // and 1 values.
  for (int i = 0; i < n; ++i) {
    std::string row;
    for (int j = i; j < n; ++j) append_word(row, padded(fixed_text(m.x(i, j)), width));
    // The row's comment ties the new number to the source's. ORCA counts from 0 at the lowest
    // frequency, so with three modes row 1 belongs to its mode 2 and row 3 to its mode 0.
    const SourceMode& src = b.modes[static_cast<std::size_t>(m.source[static_cast<std::size_t>(i)])];
    o << record(row, "mode " + std::to_string(i + 1) + ": " + mode_label(b, src) + ", w = " + src.omega_text +
                         (src.resonance ? ", in resonance" : ""));
  }
  o << record("0 AMUA", "nsep VROTIN: no separable degree of freedom yet (how to add a rotor: the notes at the end)");
  o << record(
      show_real(g.dE) + " " + std::to_string(g.imax1) + " " + std::to_string(g.Isize) + " " + fixed_text(g.Emax2),
      "dE imax1 Isize Emax2 (cm-1): Emax2 = " + g.rule);
  // The checkpoint file takes its stem from the title, so runs with different titles use different
  // checkpoint files.
  o << record("NOSTART " + s.title + ".chk", "restart key, chekpoint file");
  // These records exist only for a transition state, in this order: VPT order, barriers, wF with
  // xFF, couplings.
  if (ts) {
    const SourceMode& f = b.modes[static_cast<std::size_t>(*m.reaction_source)];
    o << record("VPT2", "VPT order: the imaginary frequency as the VPT2 calculation gives it");
    // Without barriers, a word stands where two numbers belong, so the unfinished input is refused
    // and cannot run with made-up barriers.
    if (s.barriers)
      o << record(fixed_text(s.barriers->Vf) + " " + fixed_text(s.barriers->Vr) + " " + s.barriers->units,
                  "Vf Vr Eunits: the barriers given to tq import (zero-point energies included)");
    else
      o << record(std::string(kMissingBarrier) + " " + kMissingBarrier + " KCAL",
                  "Vf Vr Eunits: SUPPLY the barriers (zero-point energies included), which a VPT2 output does not "
                  "hold; tallimor refuses the word " +
                      std::string(kMissingBarrier));
    o << record(fixed_text(m.wF) + " " + fixed_text(m.xFF),
                "wF xFF: |w_F| of " + mode_label(b, f) + ", printed " + f.omega_text + "; xFF = X(F,F)");
    std::string xi;
    for (int i = 0; i < n; ++i) append_word(xi, fixed_text(m.XI[static_cast<std::size_t>(i)]));
    // The flag changes only the comment, because m.XI already holds i*X(k,F) in both cases. For a
    // program that prints X(k,F) = 12.5 i, the product i * 12.5 i is -12.5, and that is the value
    // written.
    o << record(xi, b.couplings_printed_real ? "XI(1) ... XI(" + std::to_string(n) + ") = i*X(k,F), as " +
                                                   std::string(p) + " prints them (real numbers)"
                                             : "XI(1) ... XI(" + std::to_string(n) + ") = i*X(k,F): " + std::string(p) +
                                                   " prints X(k,F) = a i, entered as -a");
  }
  // The walk records are fixed starting values that no import setting changes. They close the part
  // of the file that is read.
  o << "---- parallel parameters ----\n";
  o << record("4", "walkers per window");
  o << record("30.0", "overlap (%)");
  o << record("0.8", "flatness");
  o << record("0", "addwrite");
  o << record("0", "seedmod");
  o << record("COST", "windows balance");

  // The notes: comment lines after the last record, which the programs do not read.
  o << "!\n! ---- notes of tq import " << s.tool_version << " ----\n";
  o << "! Source: " << b.source << ", " << b.program_text << "; the block \"" << b.heading << "\" at line " << b.line;
  // The position is given only when the source holds more than one VPT2 block, where it tells
  // which one was imported.
  if (b.jobs > 1) o << " (VPT2 block " << b.job << " of " << b.jobs << ")";
  o << "\n";
  if (!b.method.empty()) o << "! Method: " << b.method << "\n";
  o << "! The coupled modes, in descending harmonic frequency, with the numbers " << p << " gives them:\n";
  o << mode_table(b, m, c, "!  ");
  o << table_legend(b, m, c, "!   ");
  o << "! Zero-point energy of the coupled modes, sum w/2 + sum x/4: " << fmt("%.3f", c.zero_point) << " cm-1";
  // The source's own energy is optional. When it is there, its description goes along, because a
  // program may build the figure from different contributions.
  if (b.zero_point.value)
    o << "; " << p << ": " << fmt("%.3f", *b.zero_point.value) << " (" << b.zero_point.what << ")";
  o << "\n";
  if (ts && c.barrier_frequency)
    o << "! Effective barrier frequency of the ground state: wF - 1/2 sum XI(k) = " << fmt("%.3f", *c.barrier_frequency)
      << " cm-1; each quantum of mode k lowers it by XI(k)\n";
  o << "! Not written: the cubic and quartic force constants (reduced force constants, not the coefficients y, z\n"
    << "!   of the energy expression) and the constant term of the VPT2 energy (it shifts every level alike).\n";
  o << "! To supply:\n";
  // Without barriers, choose_grid could not add min(Vf, Vr) to a derived top, so the user is told
  // to raise Emax2 along with entering them.
  if (ts && !s.barriers)
    o << "!   - the barriers Vf Vr: " << kMissingBarrier << " stands in their place and tallimor refuses the file "
      << "until they are entered;\n"
      << "!     then raise Emax2 by min(Vf, Vr) in cm-1 (the energies start at the reactants' zero-point level);\n";
  // The example records continue the numbering of the coupled modes: with n = 5 the two external
  // rotors are numbered 6 and 7.
  o << "!   - the separable degrees of freedom. For the external rotation, set the separable header to\n"
    << "!     \"2 AMUA\" and add after it (moments of inertia in amu A^2; MODE numbers go on from n):\n"
    << "!       " << n + 1 << " ROT <I of the two near-equal axes> <symmetry number> 2     ! 2-D external rotor\n"
    << "!       " << n + 2 << " KRO <I of the unique axis> <symmetry number> <J>      ! K-rotor\n"
    << "!     A torsion treated as a hindered rotor leaves the coupled set: delete its frequency, its row and\n"
    << "!     column of the matrix" << (ts ? " and its coupling XI" : "") << ", lower n, raise nsep and add e.g.\n"
    << "!       " << n + 3 << " HRC <reduced moment of inertia> <barrier V0 in cm-1> <fold>\n";
  return o.str();
}

// Tells the same story as the notes in the file, with more detail on the check and the reaction
// coordinate. For a transition state, both m.reaction_source and c.barrier_frequency must be set,
// since they are dereferenced below.
std::string import_report(const Vpt2Block& b, const ImportedModes& m, const ImportCheck& c, const WriteSettings& s,
                          const GridChoice& g) {
  const bool ts = transition_state(m);
  const char* p = program_name(b.program);
  std::ostringstream o;
  o << b.source << ": " << b.program_text << (b.method.empty() ? "" : ", " + b.method) << "\n";
  o << "  VPT2 block: \"" << b.heading << "\" at line " << b.line << "\n";
  for (const std::string& note : b.notes) o << "  Note: " << note << "\n";
  // The first count takes in the imaginary mode and the second does not, so a transition state
  // with 6 modes reads as 5 coupled modes and the reaction coordinate.
  o << "  " << b.modes.size() << " modes, "
    << (ts ? "a transition state (one imaginary frequency)" : "a stable molecule") << ": " << m.n() << " coupled modes"
    << (ts ? " and the reaction coordinate" : "") << " -> " << input_name(m) << "\n\n";
  o << "  The coupled modes in descending harmonic frequency, their numbers in " << p << ", and the check:\n";
  o << mode_table(b, m, c, "  ");
  o << table_legend(b, m, c, "    ");
  // largest_mode holds three cases: negative when no difference is to be reported, 0 for the
  // imaginary mode, and otherwise the coupled mode's number counted from 1.
  if (c.largest_mode >= 0)
    o << "  Largest difference of a fundamental: " << fmt("%.4f", c.largest) << " cm-1 ("
      << (c.largest_mode == 0 ? std::string("the imaginary mode") : "mode " + std::to_string(c.largest_mode))
      << "); the import stops above " << fmt("%.2f", c.tolerance) << " cm-1 unless --force\n";
  o << "  Zero-point energy of the coupled modes (sum w/2 + sum x/4): " << fmt("%.3f", c.zero_point) << " cm-1\n";
  // `what` is used in both branches: next to a value it says how the figure is made up, and
  // without one it says why there is none, such as "not printed" from the ORCA reader.
  if (b.zero_point.value) {
    o << "    " << p << ": " << fmt("%.3f", *b.zero_point.value) << " = " << b.zero_point.what;
    if (c.zero_point_difference)
      o << "; difference " << fmt("%.4f", *c.zero_point_difference)
        << (c.zero_point_exceeds ? " (above the tolerance)" : "");
    o << "\n";
  } else {
    o << "    " << p << ": " << b.zero_point.what << "\n";
  }
  if (ts) {
    const SourceMode& f = b.modes[static_cast<std::size_t>(*m.reaction_source)];
    o << "\n  Reaction coordinate: " << mode_label(b, f) << ", printed " << f.omega_text << "\n";
    o << "    wF = " << fixed_text(m.wF) << " (the magnitude), xFF = " << fixed_text(m.xFF) << " (X(F,F) as printed)\n";
    o << "    couplings XI(k) = i*X(k,F) of the coupled modes 1 ... " << m.n() << ", "
      << (b.couplings_printed_real
              ? std::string("as ") + p + " prints them (it maps i*a to -a, so its real number is i*X(k,F)):"
              : std::string(p) + " prints X(k,F) = a i, entered as XI = -a:")
      << "\n     ";
    for (int i = 0; i < m.n(); ++i) o << " " << fixed_text(m.XI[static_cast<std::size_t>(i)]);
    // The half sum of the couplings is recovered as wF minus the effective frequency, so the
    // printed subtraction agrees with the check's own result. With wF = 1500 and an effective
    // 1480, the line reads 1500 - 20 = 1480.
    o << "\n    Effective barrier frequency of the ground state: wF - 1/2 sum XI(k) = " << fixed_text(m.wF) << " - "
      << fmt("%.4f", m.wF - *c.barrier_frequency) << " = " << fmt("%.4f", *c.barrier_frequency) << " cm-1\n"
      << "    (each quantum of mode k lowers it by XI(k); the input summary shows XI(k) as \"GAUSSIAN style\")\n";
    if (s.barriers)
      o << "    Barriers: Vf = " << fixed_text(s.barriers->Vf) << ", Vr = " << fixed_text(s.barriers->Vr) << " "
        << s.barriers->units << "\n";
    else
      o << "    Barriers: not given (--barriers Vf Vr --units KCAL|KJOU|CM): the input holds the word "
        << kMissingBarrier << " in their place, which tallimor refuses until you enter them\n";
  }
  // The rule is printed next to Emax2 so the user can see whether the top came from --emax or was
  // derived, and whether the barriers are in it.
  o << "\n  Grid: dE = " << show_real(g.dE) << " cm-1, Emax2 = " << fixed_text(g.Emax2) << " cm-1 (" << g.rule << ")\n";
  o << "  Not written: the cubic and quartic force constants " << p
    << " prints (reduced force constants, not the energy coefficients of the ncubic/nquartic records)\n";
  // Barriers are listed as outstanding only for a transition state that came without them; the
  // separable degrees of freedom are listed for every import.
  o << "  Still to supply: " << (ts && !s.barriers ? "the barriers, " : "")
    << "the separable degrees of freedom (the external rotation, torsions): see the notes at the end of the file\n";
  return o.str();
}

}  // namespace tq::vpt2
