#include "input/reader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <new>
#include <tuple>
#include <vector>

#include "common/constants.h"
#include "common/format.h"
#include "common/output_names.h"
#include "common/text.h"
#include "input/keywords.h"
#include "modes/random.h"
#include "separable/hindered.h"
#include "walk/checkpoint.h"

namespace tq {

namespace {

// An input check failed. Every rank meets it the same way; rank 0 alone writes the records, to
// its console and then the report; every rank stops.
[[noreturn]] void input_failure(const RunContext& ctx, const std::vector<Record>& records) {
  stop_every_rank(ctx, {Channel::console, Channel::report}, records);
}

[[noreturn]] void input_failure(const RunContext& ctx, const std::string& text) { input_failure(ctx, {Record{text}}); }

// The framed block of a failed degree of freedom: stars, text, "d.o.f. #" V, stars.
[[noreturn]] void dof_failure(const RunContext& ctx, int stars, const char* text, int V) {
  const std::string line(static_cast<std::size_t>(stars), '*');
  input_failure(ctx, {Record{line}, Record{text}, Record{"       d.o.f. #", V}, Record{line}});
}

std::string quoted(const std::string& s) {
  std::string q(1, '"');
  q += trimmed(s);
  q += '"';
  return q;
}

// The rows of the result tables at most: twice the grains of the finest grid the grain check
// lets through (Emax2/dE <= 50001), so that the coarse rows can still fall on every grain.
constexpr std::int64_t kMaxRows = 100000;

// The restart words: "CHEKSTART" restarts, "NOSTART" walks.
bool known_restart_key(const std::string& key) { return spelled_as(key, kRestartWords); }
std::string idx(const char* name, int i) { return std::string(name) + "(" + std::to_string(i) + ")"; }
std::string idx(const char* name, int i, int j) {
  return std::string(name) + "(" + std::to_string(i) + "," + std::to_string(j) + ")";
}

// The integer part (truncation toward zero) of a real field; one that does not fit a 32-bit
// integer is a value that does not fit its field.
int integer_part(const FreeGroup& g, const char* field, double x) {
  const double t = std::trunc(x);
  if (!(t >= -2147483648.0 && t <= 2147483647.0))
    group_error(g, field, "the integer part of " + show_real(x) + " does not fit a 32-bit integer");
  return static_cast<int>(t);
}

// An empty value leaves its field as the record before set it (the free-format rule). A value
// carried over from another record is seldom what was meant, so rank 0 says so on its console
// and the report; the run goes on with it.
void warn_carried_over(const RunContext& ctx, const std::string& record, const std::string& field,
                       const std::string& value) {
  if (ctx.rank != 0) return;
  const std::vector<Record> warning = {
      {std::string(44, '*')},
      {"WARNING: " + record + ": " + field + " is empty and keeps " + value + " from the record before"},
      {std::string(44, '*')}};
  write_records(ctx, Channel::console, warning);
  write_records(ctx, Channel::report, warning);
}

// Indices of one cubic or quartic record, checked against 1 .. n.
void check_indices(const RunContext& ctx, const char* what, int record, const int* ind, const char* const* names,
                   int count, int n) {
  for (int a = 0; a < count; ++a)
    if (ind[a] < 1 || ind[a] > n)
      input_failure(ctx, "FATAL: " + std::string(what) + " record " + std::to_string(record) + ": index " + names[a] +
                             " = " + std::to_string(ind[a]) + " lies outside 1 ... n (n = " + std::to_string(n) + ")");
}

// Keeps the last entry of every index set and sorts the list ascending by its indices.
template <class Term, class Key>
void canonical_terms(std::vector<Term>& terms, Key key) {
  std::stable_sort(terms.begin(), terms.end(), [&](const Term& a, const Term& b) { return key(a) < key(b); });
  std::size_t out = 0;
  for (std::size_t r = 0; r < terms.size(); ++r) {
    if (r + 1 < terms.size() && key(terms[r + 1]) == key(terms[r])) continue;  // a later record wins
    terms[out++] = terms[r];
  }
  terms.resize(out);
}

// The restart record. An unknown restart word is not an error (inputs of long standing may hold
// other words): the run walks, and rank 0 warns on its console and the report. A chekpoint name
// longer than its field, or one that would replace another file of the run, stops the run.
void check_restart_choice(const RunContext& ctx, const std::string& stem, const std::string& name_as_written,
                          const RestartChoice& restart) {
  if (!known_restart_key(restart.restart_key) && ctx.rank == 0) {
    const std::vector<Record> warning = {
        {std::string(44, '*')},
        {"WARNING: restart key (restart_key) " + quoted(restart.restart_key) + " not recognized;"},
        {"the run walks and writes its chekpoint file. Use CHEKSTART to restart from the"},
        {"chekpoint file, NOSTART to walk."},
        {std::string(44, '*')}};
    write_records(ctx, Channel::console, warning);
    write_records(ctx, Channel::report, warning);
  }
  const std::string written = trimmed(name_as_written);
  if (written.size() > 15)
    input_failure(ctx, "FATAL: the chekpoint file name (chekpoint_file) \"" + written + "\" has " +
                           std::to_string(written.size()) + " characters; its field holds 15");
  const std::string name = trimmed(fixed_field(restart.chekpoint_file, 15));
  const std::string taken = run_file_named(ctx.program(), stem, name);
  if (!taken.empty())
    input_failure(ctx, "FATAL: the chekpoint file name (chekpoint_file) \"" + name + "\" is the name of " + taken +
                           "; the chekpoint file needs a name of its own");
}

// The word the companion tool's import writes in place of barriers that a VPT2 output does not
// hold. A job must never run on an invented barrier: the record is refused, naming the word.
void refuse_placeholder_barrier(const RunContext& ctx, const InputFile& f) {
  int line = f.consumed + 1;
  const int count = static_cast<int>(f.lines.size());
  while (line <= count && f.lines[static_cast<std::size_t>(line - 1)].find_first_not_of(" \t") == std::string::npos)
    ++line;
  if (line > count) return;
  const std::string& s = f.lines[static_cast<std::size_t>(line - 1)];
  std::size_t at = 0;
  for (const char* field : {"Vf", "Vr"}) {
    at = s.find_first_not_of(" \t,", at);
    if (at == std::string::npos) return;
    const std::size_t end = std::min(s.find_first_of(" \t,/", at), s.size());
    std::string word = s.substr(at, end - at);
    fold_upper(word, static_cast<int>(word.size()));
    if (word == "MISSING")
      reading_error(
          ctx, f, line, false, "barriers", field,
          "the barrier is not given: \"MISSING\" holds its place, as written by tq import from a VPT2 output, "
          "which holds no barriers; enter the forward and reverse barriers Vf and Vr, zero-point "
          "energies included, in the units Eunits");
    at = end;
  }
}

// The result files are named after the title: a blank title would make them hidden files
// (".dens", ".qvib"), and a control character has no place in a file name.
void check_title_names_files(const RunContext& ctx, const std::string& stem) {
  const ProgramProfile& program = ctx.program();
  if (stem.find_first_not_of(" \t") == std::string::npos)
    input_failure(ctx,
                  "FATAL: the title (title) is blank; the result files are named after it, which would make "
                  "them the hidden files \"" +
                      std::string(program.states_extension) + "\" and \"" + std::string(program.thermo_extension) +
                      "\"");
  for (char c : stem) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      char code[8];
      std::snprintf(code, sizeof code, "0x%02X", u);
      input_failure(ctx, std::string("FATAL: the title (title) holds the control character ") + code +
                             ", which cannot stand in the names of the result files named after it");
    }
  }
}

// Walkers of one window at most.
constexpr int kMaxWalkers = 100000;
// The top of the grain grid at most, cm-1 (124 eV).
constexpr double kMaxGridEnergy = 1e6;

// "<file>, line <line>: " of the group's current line, for a check of a value read there.
std::string where(const FreeGroup& g) { return g.f->name + ", line " + std::to_string(g.line) + ": "; }

// The seed modifier of a walk of `windows` windows: every walker's seed must start a stream of
// its own (a seed outside the generator's range starts the stream every such seed starts, and
// all walkers of a large seedmod would share one).
void check_seedmod(const RunContext& ctx, const FreeGroup& g, const WalkParameters& walk, int windows) {
  const SeedmodRange range = seedmod_range(windows, walk.nwalkers);
  if (walk.seedmod >= range.lowest && walk.seedmod <= range.highest) return;
  const std::string layout = std::to_string(walk.nwalkers) + " walker" + (walk.nwalkers > 1 ? "s" : "") +
                             " in each of " + std::to_string(windows) + " window" + (windows > 1 ? "s" : "");
  input_failure(ctx, "FATAL: " + where(g) + "the seed modifier (seedmod) must lie in " + std::to_string(range.lowest) +
                         " ... " + std::to_string(range.highest) + " for " + layout +
                         ", found seedmod = " + std::to_string(walk.seedmod) +
                         ": the walkers' seeds would leave the range of the generator, and walkers would share one "
                         "random stream");
}

}  // namespace

void open_input(const RunContext& ctx, InputFile& f, const std::string& path) {
  std::string reason;
  if (!load_input_file(f, path, reason))
    stop_every_rank(ctx, {Channel::console}, {{path + ": the input file " + reason}}, Reporter::every_rank);
}

void open_input_text(InputFile& f, std::string name, std::string_view text) {
  load_input_text(f, std::move(name), text);
}

void read_title(const RunContext& ctx, InputFile& f, RunText& text) {
  text.title = fixed_field("", 10);
  FreeGroup g = begin_group(ctx, f, "title", "title");
  read_text(g, "title", 10, text.title);
  const std::string stem = title_stem(text);
  if (stem.find('/') != std::string::npos)
    input_failure(ctx, "FATAL: the title (title) \"" + stem +
                           "\" holds a \"/\"; the result files named after it must lie in the working directory");
  check_title_names_files(ctx, stem);
}

void read_comments(const RunContext& ctx, InputFile& f, RunText& text) {
  text.comment1 = read_line_field(ctx, f, "first comment", "comment1", 100);
  text.comment2 = read_line_field(ctx, f, "second comment", "comment2", 100);
}

void read_coupled_modes(const RunContext& ctx, InputFile& f, CoupledModeSet& modes) {
  int n = 0, ncubic = 0, nquartic = 0;
  std::string Wtype = fixed_field("", 2);
  {
    FreeGroup g = begin_group(ctx, f, "mode header", "n");
    read_int(g, "n", n);
    read_int(g, "ncubic", ncubic);
    read_int(g, "nquartic", nquartic);
    read_text(g, "Wtype", 2, Wtype);
  }
  if (n < 1)
    input_failure(ctx, "FATAL: the number of coupled modes (n) must be at least 1, found n = " + std::to_string(n));
  if (n > 100)
    input_failure(ctx, "FATAL: the number of coupled modes (n) = " + std::to_string(n) +
                           " exceeds the limit of 100 degrees of freedom");
  if (ncubic < 0)
    input_failure(ctx, "FATAL: the number of cubic constants (ncubic) must not be negative, found ncubic = " +
                           std::to_string(ncubic));
  if (nquartic < 0)
    input_failure(ctx, "FATAL: the number of quartic constants (nquartic) must not be negative, found nquartic = " +
                           std::to_string(nquartic));
  const char* canonical = nullptr;
  if (spelled_as(Wtype, kHarmonicWords))
    canonical = "We";
  else if (spelled_as(Wtype, kFundamentalW0Words))
    canonical = "W0";
  else if (spelled_as(Wtype, kFundamentalWords))
    canonical = "Wf";
  else
    input_failure(ctx, "FATAL: frequency type (Wtype) " + quoted(Wtype) +
                           " not recognized; use We, we, WE, W0, w0, Wf, wf or WF");

  allocate_coupled_modes(ctx, modes, n);
  modes.ncubic = ncubic;
  modes.nquartic = nquartic;
  modes.Wtype = canonical;

  // The frequency set named by Wtype.
  {
    Array1<double>& target = modes.Wtype == "We" ? modes.wa : modes.Wtype == "W0" ? modes.w0 : modes.wf;
    const char* name = modes.Wtype == "We" ? "wa" : modes.Wtype == "W0" ? "w0" : "wf";
    FreeGroup g = begin_group(ctx, f, "frequencies", idx(name, 1));
    for (int i = 1; i <= n; ++i) read_real(g, idx(name, i), target(i));
    for (int i = 1; i <= n; ++i)
      if (!(target(i) > 0.0))
        input_failure(ctx, "FATAL: the frequency " + idx(name, i) + " of coupled mode " + std::to_string(i) +
                               " must be positive, found " + show_real(target(i)));
  }

  // Which triangle of the anharmonicity matrix the rows give, then the rows.
  std::string Xtri = fixed_field("", 7);
  if (ctx.program().triangle_keyword_in_columns) {
    Xtri = fixed_field(read_line_field(ctx, f, "triangle keyword", "Xtri", 5), 7);
  } else {
    FreeGroup g = begin_group(ctx, f, "triangle keyword", "Xtri");
    read_text(g, "Xtri", 7, Xtri);
  }
  const bool upper = spelled_as(Xtri, kUpperWords);
  const bool lower = spelled_as(Xtri, kLowerWords);
  if (!upper && !lower)
    input_failure(ctx, "FATAL: anharmonicity matrix triangle (Xtri) " + quoted(Xtri) +
                           " not recognized; use UPPER, upper, Upper, LOWER, lower or Lower");
  for (int i = 1; i <= n; ++i) {
    const int k0 = upper ? i : 1, k1 = upper ? n : i;
    FreeGroup g = begin_group(ctx, f, "anharmonicity row " + std::to_string(i), idx("xa", i, k0));
    for (int k = k0; k <= k1; ++k) read_real(g, idx("xa", i, k), modes.xa(i, k));
    if (upper)
      for (int k = i + 1; k <= n; ++k) modes.xa(k, i) = modes.xa(i, k);
    else
      for (int k = 1; k <= i - 1; ++k) modes.xa(k, i) = modes.xa(i, k);
  }

  // The cubic constants, each unordered index triple kept once.
  {
    static const char* const names[] = {"i", "j", "k"};
    int ind[3] = {0, 0, 0};
    double value = 0.0;
    for (int r = 1; r <= ncubic; ++r) {
      FreeGroup g = begin_group(ctx, f, "cubic constant " + std::to_string(r), "i");
      const std::string record = "cubic constant record " + std::to_string(r);
      for (int a = 0; a < 3; ++a)
        if (!read_int(g, names[a], ind[a]) && r > 1)
          warn_carried_over(ctx, record, std::string("index ") + names[a], std::to_string(ind[a]));
      if (!read_real(g, "ya", value) && r > 1) warn_carried_over(ctx, record, "the value", show_real(value));
      check_indices(ctx, "cubic constant", r, ind, names, 3, n);
      int s[3] = {ind[0], ind[1], ind[2]};
      std::sort(s, s + 3, [](int a, int b) { return a > b; });
      allocate_or_stop(ctx, "ya", [&] { modes.cubic.push_back(CubicTerm{s[0], s[1], s[2], value}); });
    }
    canonical_terms(modes.cubic, [](const CubicTerm& t) { return std::make_tuple(t.i, t.j, t.k); });
  }

  // The quartic constants, likewise.
  {
    static const char* const names[] = {"i", "j", "k", "l"};
    int ind[4] = {0, 0, 0, 0};
    double value = 0.0;
    for (int r = 1; r <= nquartic; ++r) {
      FreeGroup g = begin_group(ctx, f, "quartic constant " + std::to_string(r), "i");
      const std::string record = "quartic constant record " + std::to_string(r);
      for (int a = 0; a < 4; ++a)
        if (!read_int(g, names[a], ind[a]) && r > 1)
          warn_carried_over(ctx, record, std::string("index ") + names[a], std::to_string(ind[a]));
      if (!read_real(g, "za", value) && r > 1) warn_carried_over(ctx, record, "the value", show_real(value));
      check_indices(ctx, "quartic constant", r, ind, names, 4, n);
      int s[4] = {ind[0], ind[1], ind[2], ind[3]};
      std::sort(s, s + 4, [](int a, int b) { return a > b; });
      allocate_or_stop(ctx, "za", [&] { modes.quartic.push_back(QuarticTerm{s[0], s[1], s[2], s[3], value}); });
    }
    canonical_terms(modes.quartic, [](const QuarticTerm& t) { return std::make_tuple(t.i, t.j, t.k, t.l); });
  }
}

void read_separable(const RunContext& ctx, InputFile& f, int n, SeparableSet& separable) {
  int nsep = 0;
  std::string VROTIN = fixed_field("", 4);
  {
    FreeGroup g = begin_group(ctx, f, "separable header", "nsep");
    read_int(g, "nsep", nsep);
    read_text(g, "VROTIN", 4, VROTIN);
  }
  fold_upper(VROTIN, 4);
  if (nsep < 0)
    input_failure(ctx, "FATAL: the number of separable degrees of freedom (nsep) must not be negative, found nsep = " +
                           std::to_string(nsep));
  if (static_cast<std::int64_t>(n) + nsep > kMaxDof)
    input_failure(ctx, "FATAL: n + nsep = " + std::to_string(static_cast<std::int64_t>(n) + nsep) +
                           " exceeds the limit of 100 degrees of freedom (n = " + std::to_string(n) +
                           ", nsep = " + std::to_string(nsep) + ")");
  // The unit word is checked as soon as there are separable records to read, whether or not a
  // rotor among them uses it.
  if (nsep > 0) {
    double probe = 1.0;
    convert_rotor_units(ctx, VROTIN, probe, "AMUA");
  }
  separable.rotor_units = VROTIN;
  separable.first = n + 1;
  separable.dofs.clear();
  separable.dofs.reserve(static_cast<std::size_t>(nsep));

  bool has_top = false;
  double v1 = 0.0, v2 = 0.0;  // an empty value keeps the one of the degree of freedom before
  for (int k = 1; k <= nsep; ++k) {
    const int V = n + k;
    const std::string gname =
        "separable degree of freedom " + std::to_string(k) + " (d.o.f. # " + std::to_string(V) + ")";
    int label = 0, NG = 0;
    std::string type = fixed_field("", 3);
    FreeGroup g = begin_group(ctx, f, gname, "MODE");
    read_int(g, "MODE", label);
    read_text(g, "DTYPE", 3, type);
    const bool got1 = read_real(g, "value 1", v1);
    const bool got2 = read_real(g, "value 2", v2);
    read_int(g, "NG", NG);
    fold_upper(type, 3);
    const std::string tag = "FATAL: d.o.f. # " + std::to_string(V) + " (" + type + "): ";
    // The same with the file and the line of the record, for the bounds of what a fold can hold.
    const std::string at_line = "FATAL: " + where(g) + "d.o.f. # " + std::to_string(V) + " (" + type + "): ";
    if (k > 1) {
      const std::string record = "d.o.f. # " + std::to_string(V) + " (" + trimmed(type) + ")";
      if (!got1) warn_carried_over(ctx, record, "value 1", show_real(v1));
      if (!got2) warn_carried_over(ctx, record, "value 2", show_real(v2));
    }
    // A rotor's moment of inertia (or rotational constant) in the input's rotor units.
    auto moment = [&](double v) {
      convert_rotor_units(ctx, VROTIN, v, "AMUA");
      return v;
    };
    auto positive_rotor_value = [&](double v, const char* which) {
      if (v <= 0.0)
        input_failure(ctx, tag + which + " must be positive, found " + show_real(v) + " " + trimmed(VROTIN));
    };
    auto at_least = [&](long long v, long long low, const std::string& which) {
      if (v < low)
        input_failure(ctx, tag + which + " must be at least " + std::to_string(low) + ", found " + std::to_string(v));
    };
    // A rotor's rotational constant B (cm-1) from the value written: far below the range the
    // level counts are too many to fold (a symmetric top's never end) and a classical rotor's sum
    // of states overflows; far above it the value can only be a mistake.
    auto rotational_constant_in_range = [&](double B, double written, const char* which) {
      if (!(B >= kMinRotorB && B <= kMaxRotorB))
        input_failure(ctx, at_line + which + " = " + show_real(written) + " " + trimmed(VROTIN) +
                               " gives B = " + show_real(B) +
                               " cm-1, outside 0.0001 ... 10000 cm-1 (a moment of inertia of 0.0016858 ... 168576 "
                               "amu A^2)");
    };

    SeparableDof dof;
    dof.label = label;
    if (!spelled_as(type, kDofTypeCodes)) dof_failure(ctx, 45, "FATAL: degree of freedom type not recognized", V);
    if (type == "VIB") {
      if (NG != 1) dof_failure(ctx, 44, "FATAL: vibs must not be degenerate", V);
      if (v1 <= 0.0) input_failure(ctx, tag + "the frequency (value 1) must be positive, found " + show_real(v1));
      // Every level of the vibration below the top of the grid is folded: a frequency of less than
      // 1 cm-1 has more of them than any fold can take (a million on the largest grid).
      if (v1 < kMinVibrationFrequency)
        input_failure(ctx, at_line + "the frequency (value 1) must be at least 1 cm-1, found " + show_real(v1));
      dof.model = Vibration{v1, v2};
    } else if (type == "BOX") {
      if (v1 <= 0.0) input_failure(ctx, tag + "the energy unit (value 1) must be positive, found " + show_real(v1));
      at_least(NG, 1, "the dimension (NG)");
      if (NG > kMaxDof)
        input_failure(ctx, at_line +
                               "the dimension (NG) must be at most 100, the degrees of freedom of an input, found " +
                               std::to_string(NG));
      dof.model = ParticleInBox{v1, NG};
    } else if (type == "ROT" || type == "QRO" || type == "KRO") {
      const int sym = integer_part(g, "value 2", v2);
      const double I = moment(v1);
      positive_rotor_value(v1, "the moment of inertia or rotational constant (value 1)");
      at_least(sym, 1, "the symmetry number (value 2)");
      if (type == "QRO" && (NG < 1 || NG > 3))
        input_failure(ctx, tag + "a quantized rotor has dimension 1, 2 or 3, found NG = " + std::to_string(NG));
      if (type == "ROT") at_least(NG, 1, "the dimension (NG)");
      if (type == "KRO") at_least(NG, 0, "the quantum number J (NG)");
      rotational_constant_in_range(kBI / I, v1, "the moment of inertia or rotational constant (value 1)");
      if (type == "ROT")
        dof.model = ClassicalRotor{I, sym, NG};
      else if (type == "QRO")
        dof.model = QuantizedRotor{I, sym, NG};
      else
        dof.model = KRotor{I, sym, NG};
    } else if (type == "TOP") {
      if (has_top)
        stop_every_rank(ctx, {Channel::console, Channel::states_table, Channel::report},
                        {{"FATAL: only one symmetric top (top) allowed"}});
      double b2 = v1, i2 = v1, b1 = v2, i1 = v2;
      convert_rotor_units(ctx, VROTIN, b2, "CM-1");
      convert_rotor_units(ctx, VROTIN, i2, "AMUA");
      convert_rotor_units(ctx, VROTIN, b1, "CM-1");
      convert_rotor_units(ctx, VROTIN, i1, "AMUA");
      has_top = true;
      positive_rotor_value(v1, "the two-dimensional moment or rotational constant (value 1)");
      positive_rotor_value(v2, "the one-dimensional moment or rotational constant (value 2)");
      at_least(NG, 1, "the symmetry number (NG)");
      rotational_constant_in_range(b2, v1, "the two-dimensional moment or rotational constant (value 1)");
      rotational_constant_in_range(b1, v2, "the one-dimensional moment or rotational constant (value 2)");
      dof.model = SymmetricTop{i2, b2, i1, b1, NG};
    } else if (type == "HRA" || type == "HRB" || type == "HRC") {
      SymmetricTorsion t;
      if (NG < 0) {
        int stated = 0;
        FreeGroup gs = begin_group(ctx, f, "symmetry number of " + gname, "NSIG");
        read_int(gs, "NSIG", stated);
        if (NG == INT_MIN) input_failure(ctx, tag + "the fold (NG) = " + std::to_string(NG) + " is out of range");
        at_least(stated, 1, "the symmetry number (NSIG)");
        t.stated_symmetry = stated;
        NG = -NG;
      } else {
        t.stated_symmetry = NG;
      }
      if (NG == 0) input_failure(ctx, tag + "the fold (NG) must not be 0");
      if (NG > kMaxTorsionFold)
        input_failure(ctx, at_line + "the fold (NG) must be at most " + std::to_string(kMaxTorsionFold) +
                               " in size (the 501 angles of the torsion's grid hold no more periods), found " +
                               std::to_string(NG));
      t.fold = NG;
      const double m = static_cast<double>(NG);
      if (type == "HRA") {
        if (v1 < 0.0)
          input_failure(ctx, tag + "the torsional frequency (value 1) must not be negative, found " + show_real(v1));
        if (v2 <= 0.0)
          input_failure(ctx, tag + "the moment of inertia (value 2) must be positive, found " + show_real(v2));
        t.frequency = v1;
        t.I = v2;
        t.B = kBI / v2;
        const double r = v1 / m;
        t.V0 = r * r / t.B;
      } else if (type == "HRB") {
        if (v1 <= 0.0)
          input_failure(ctx, tag + "the torsional frequency (value 1) must be positive, found " + show_real(v1));
        if (v2 <= 0.0)
          input_failure(ctx, tag + "the barrier height (value 2) must be positive, found " + show_real(v2));
        t.frequency = v1;
        t.V0 = v2;
        const double r = v1 / m;
        t.B = r * r / v2;
        t.I = kBI / t.B;
      } else {
        if (v1 <= 0.0)
          input_failure(ctx, tag + "the moment of inertia (value 1) must be positive, found " + show_real(v1));
        if (v2 < 0.0)
          input_failure(ctx, tag + "the barrier height (value 2) must not be negative, found " + show_real(v2));
        t.I = v1;
        t.V0 = v2;
        t.B = kBI / v1;
        t.frequency = m * std::sqrt(v2 * t.B);
      }
      // Above its barrier the rotor's levels stand about 2 sqrt(E / B) deep below E: a B this
      // small (a moment of inertia above 168 576 amu A^2, no molecule's) asks for more levels than
      // any memory holds, found only when the levels are counted after the walk.
      if (!(t.B >= kMinTorsionB)) {
        std::string why = tag;
        why += "the rotational constant B = ";
        why += show_real(t.B);
        why += " cm-1 (moment of inertia ";
        why += show_real(t.I);
        why += " amu A^2) lies below 0.0001 cm-1, which no torsion has";
        input_failure(ctx, why);
      }
      const char* B_from = type == "HRB"   ? "from the torsional frequency (value 1) and the barrier (value 2)"
                           : type == "HRA" ? "from the moment of inertia (value 2)"
                                           : "from the moment of inertia (value 1)";
      if (!(t.B <= kMaxTorsionB))
        input_failure(ctx, at_line + "the rotational constant B = " + show_real(t.B) + " cm-1 " + B_from +
                               " lies above 10000 cm-1 (a moment of inertia below 0.0016858 amu A^2), which no "
                               "torsion has");
      if (!(t.V0 <= kMaxTorsionBarrier))
        input_failure(ctx, at_line +
                               (type == "HRA" ? "the barrier V0 = " + show_real(t.V0) +
                                                    " cm-1 from the torsional frequency (value 1) and the moment of "
                                                    "inertia (value 2)"
                                              : "the barrier height (value 2) = " + show_real(t.V0) + " cm-1") +
                               " lies above 1000000 cm-1, more than the levels of a torsion's grid can hold");
      dof.model = t;
    } else if (type == "HRD") {
      const int NVV = integer_part(g, "value 1", v1);
      const int NBB = integer_part(g, "value 2", v2);
      if (NVV < 0 || NVV > kMaxCoef)
        input_failure(ctx, tag + "the number of potential coefficients (NVV) must lie in 0 ... 100, found " +
                               std::to_string(NVV));
      if (NBB < 0 || NBB > kMaxCoef)
        input_failure(ctx, tag + "the number of rotational-constant coefficients (NBB) must lie in 0 ... 100, found " +
                               std::to_string(NBB));
      at_least(NG, 1, "the symmetry number (NG)");
      NonRigidTorsion t;
      t.sigma = NG;
      // One follow-on record per function: form, symmetry number, phase, coefficients.
      // Each function's symmetry number, phase and coefficients within what the torsion's grid can
      // hold, checked with the file and the line of its record.
      auto read_function = [&](const std::string& record, const char* form, const char* symmetry, const char* phase,
                               const char* coefficient, int count, TorsionFunction& fn) {
        fn.form = fixed_field("", 5);
        fn.symmetry = 0;
        fn.phase = 0.0;
        fn.coefficients.assign(static_cast<std::size_t>(count), 0.0);
        FreeGroup gf = begin_group(ctx, f, record + " of " + gname, form);
        read_text(gf, form, 5, fn.form);
        read_int(gf, symmetry, fn.symmetry);
        read_real(gf, phase, fn.phase);
        for (int c = 1; c <= count; ++c)
          read_real(gf, idx(coefficient, c), fn.coefficients[static_cast<std::size_t>(c - 1)]);
        const std::string here = "FATAL: " + where(gf) + "d.o.f. # " + std::to_string(V) + " (" + type + "): ";
        if (fn.symmetry > kMaxTorsionFold)
          input_failure(ctx, here + "the symmetry number of the " + record + " (" + symmetry + ") must be at most " +
                                 std::to_string(kMaxTorsionFold) +
                                 " (the 501 angles of the torsion's grid hold no more periods), found " +
                                 std::to_string(fn.symmetry));
        if (!(std::fabs(fn.phase) <= kMaxTorsionPhase))
          input_failure(ctx, here + "the phase of the " + record + " (" + phase +
                                 ") must lie in -1000 ... 1000 radians, found " + show_real(fn.phase));
        for (int c = 1; c <= count; ++c) {
          const double v = fn.coefficients[static_cast<std::size_t>(c - 1)];
          if (!(std::fabs(v) <= kMaxTorsionCoefficient))
            input_failure(ctx, here + "the coefficient " + idx(coefficient, c) +
                                   " must lie in -1000000 ... 1000000, found " + show_real(v));
        }
        return here;
      };
      const std::string potential_at = read_function("potential", "Vtype", "NGV", "Phav", "Vcoef", NVV, t.potential);
      const std::string rotational_at =
          read_function("rotational constant", "Btype", "NGB", "Phab", "Bcoef", NBB, t.rotational_constant);
      fold_upper(t.potential.form, 5);
      fold_upper(t.rotational_constant.form, 5);
      if (potential_form(t.potential.form) == 0)
        input_failure(ctx, tag + "the potential form (Vtype) " + quoted(t.potential.form) +
                               " not recognized; use Vhrd1, Vhrd2 or Vhrd3");
      if (rotational_form(t.rotational_constant.form) == 0)
        input_failure(ctx, tag + "the rotational-constant form (Btype) " + quoted(t.rotational_constant.form) +
                               " not recognized; use Bhrd1 or Ihrd1");
      at_least(t.potential.symmetry, 1, "the symmetry number of the potential (NGV)");
      at_least(t.rotational_constant.symmetry, 1, "the symmetry number of the rotational constant (NGB)");
      // The kinetic term needs B(phi) > 0 wherever the levels are computed.
      double B0 = 0.0;
      const TorsionFunctions fn = torsion_functions(ctx, t, B0);
      if (const auto bad = unphysical_rotational_constant(fn))
        input_failure(ctx, tag +
                               "the rotational constant B(phi) must be positive at every angle of the torsion, found " +
                               show_real(bad->value) + " cm-1 at " + show_real(bad->angle_deg) + " degrees (form " +
                               trimmed(t.rotational_constant.form) + ")");
      if (const auto bad = rotational_constant_above(fn, kMaxTorsionB))
        input_failure(ctx, rotational_at +
                               "the rotational constant B(phi) must be at most 10000 cm-1 at every angle "
                               "of the torsion, found " +
                               show_real(bad->value) + " cm-1 at " + show_real(bad->angle_deg) + " degrees (form " +
                               trimmed(t.rotational_constant.form) + ")");
      // The free-rotor doublets above the grid's levels are spaced by B0, like a symmetric
      // torsion's by its B.
      if (!(B0 >= kMinTorsionB && B0 <= kMaxTorsionB))
        input_failure(ctx, rotational_at + "the reference rotational constant B0 = " + show_real(B0) +
                               " cm-1 (c1 of a Bhrd1 function, 16.85763/c1 of an Ihrd1 function) must lie in 0.0001 "
                               "... 10000 cm-1");
      const PotentialRange span = torsion_potential_range(fn);
      if (!(span.Vmax - span.Vmin <= kMaxTorsionBarrier))
        input_failure(ctx, potential_at + "the potential spans " + show_real(span.Vmax - span.Vmin) +
                               " cm-1 over the turn (Vmax - Vmin), more than the 1000000 cm-1 the levels of a "
                               "torsion's grid can hold");
      dof.model = t;
    } else {
      dof_failure(ctx, 45, "FATAL: degree of freedom type not recognized", V);
    }
    separable.dofs.push_back(std::move(dof));
  }
}

void read_run_parameters(const RunContext& ctx, InputFile& f, RunInput& in) {
  const ProgramProfile& program = ctx.program();
  GridInput& grid = in.grid;
  RestartChoice& restart = in.restart;
  ReactionCoordinate& rc = in.reaction;
  WalkParameters& walk = in.walk;
  // The grain grid and the rows of the result tables.
  std::string grid_at;
  {
    FreeGroup g = begin_group(ctx, f, "grain grid", "dE");
    read_real(g, "dE", grid.dE);
    read_int(g, "imax1", grid.imax1);
    read_int(g, "Isize", grid.Isize);
    read_real(g, "Emax2", grid.Emax2);
    grid_at = where(g);
  }
  // The grain check first (a zero grain makes the quotient infinite and fails it), then the
  // row check; the guards of our own come after both.
  if (grid.Emax2 / grid.dE > 50001.0) input_failure(ctx, "FATAL: **Grain Size Too Small****");
  const std::int64_t imax1 = grid.imax1, Isize = grid.Isize;
  if (imax1 < 0)
    input_failure(
        ctx, "FATAL: the number of fine rows (imax1) must not be negative, found imax1 = " + std::to_string(imax1));
  if (Isize < 0)
    input_failure(ctx,
                  "FATAL: the number of rows (Isize) must not be negative, found Isize = " + std::to_string(Isize));
  if (imax1 > Isize - program.imax1_margin) input_failure(ctx, std::string(program.imax1_message));
  if (!(grid.dE > 0.0))
    input_failure(ctx, "FATAL: the grain size (dE) must be positive, found dE = " + show_real(grid.dE));
  // The coarse rows need a positive spacing Emax2 / (Isize - imax1 - 1).
  if (Isize - imax1 - 1 < 1)
    input_failure(
        ctx, "FATAL: Isize - imax1 - 1 must be at least 1 for the coarse rows of the result tables, found imax1 = " +
                 std::to_string(imax1) + ", Isize = " + std::to_string(Isize));
  if (Isize > kMaxRows)
    input_failure(ctx, "FATAL: the number of rows of the result tables (Isize) must be at most " +
                           std::to_string(kMaxRows) + ", found Isize = " + std::to_string(Isize));
  if (!(grid.Emax2 >= grid.dE))
    input_failure(ctx, "FATAL: the maximum energy (Emax2) must be at least one grain (dE = " + show_real(grid.dE) +
                           "), found Emax2 = " + show_real(grid.Emax2));
  // Far above every bond's dissociation; the energies of the grains, their levels and the
  // partition functions over them stay finite below it.
  if (!(grid.Emax2 <= kMaxGridEnergy))
    input_failure(ctx, "FATAL: " + grid_at + "the maximum energy (Emax2) must be at most 1000000 cm-1, found Emax2 = " +
                           show_real(grid.Emax2));

  // The restart record.
  restart.restart_key = fixed_field("", 9);
  restart.chekpoint_file = fixed_field("", 15);
  std::string name_as_written;
  {
    FreeGroup g = begin_group(ctx, f, "restart", "restart_key");
    read_text(g, "restart_key", 9, restart.restart_key);
    if (read_whole_text(g, "chekpoint_file", name_as_written))
      restart.chekpoint_file = fixed_field(name_as_written, 15);
  }
  fold_upper(restart.restart_key, 9);
  check_restart_choice(ctx, title_stem(in.text), name_as_written, restart);

  if (program.reaction_coordinate) {
    // The reaction coordinate.
    rc.vpt_key = fixed_field("", 5);
    {
      FreeGroup g = begin_group(ctx, f, "VPT order", "vpt_key");
      read_text(g, "vpt_key", 5, rc.vpt_key);
    }
    fold_upper(rc.vpt_key, 5);
    rc.Eunits = fixed_field("", 6);
    refuse_placeholder_barrier(ctx, f);
    {
      FreeGroup g = begin_group(ctx, f, "barriers", "Vf");
      read_real(g, "Vf", rc.Vf_read);
      read_real(g, "Vr", rc.Vr_read);
      read_text(g, "Eunits", 6, rc.Eunits);
    }
    fold_upper(rc.Eunits, 6);
    const std::optional<double> factor = energy_unit_factor(rc.Eunits);
    if (!factor) input_failure(ctx, "***FATAL: Energy units (Eunits) not recognized***");
    rc.Vf = rc.Vf_read * *factor;
    rc.Vr = rc.Vr_read * *factor;
    rc.Vdiff = rc.Vf > rc.Vr ? rc.Vf - rc.Vr : 0.0;
    rc.Vlow = rc.Vf < rc.Vr ? rc.Vf : rc.Vr;
    {
      FreeGroup g = begin_group(ctx, f, "reaction coordinate", "wF");
      read_real(g, "wF", rc.wF_read);
      read_real(g, "xFF", rc.xFF);
    }
    if (!(rc.wF_read > 0.0))
      input_failure(
          ctx, "FATAL: the reaction-coordinate frequency (wF) must be positive, found wF = " + show_real(rc.wF_read));
    rc.wF = rc.wF_read;
    {
      FreeGroup g = begin_group(ctx, f, "couplings", "XI(1)");
      allocate_or_stop(ctx, "XI", [&] { rc.XI.assign(in.modes.n, 0.0); });
      for (int k = 1; k <= in.modes.n; ++k) read_real(g, idx("XI", k), rc.XI(k));
    }
  }

  // The separator and the walk parameters.
  skip_record(ctx, f, "separator");
  {
    FreeGroup g = begin_group(ctx, f, "walkers", "nwalkers");
    read_int(g, "nwalkers", walk.nwalkers);
    if (walk.nwalkers < 1)
      input_failure(ctx, "FATAL: the number of walkers (nwalkers) must be at least 1, found nwalkers = " +
                             std::to_string(walk.nwalkers));
    // Every walker keeps its arrays over the window's grains three times (its own, the copy the
    // walk can go on from, the state file); far more walkers than threads only cost memory.
    if (walk.nwalkers > kMaxWalkers)
      input_failure(ctx, "FATAL: " + where(g) + "the number of walkers (nwalkers) must be at most " +
                             std::to_string(kMaxWalkers) + ", found nwalkers = " + std::to_string(walk.nwalkers));
  }
  {
    FreeGroup g = begin_group(ctx, f, "overlap", "overlap");
    read_real(g, "overlap", walk.overlap);
  }
  if (!(walk.overlap >= 0.0 && walk.overlap <= 100.0))
    input_failure(ctx, "FATAL: the overlap of the windows (overlap) must lie in 0 ... 100 percent, found overlap = " +
                           show_real(walk.overlap));
  {
    FreeGroup g = begin_group(ctx, f, "flatness", "flatness");
    read_real(g, "flatness", walk.flatness);
  }
  // A histogram is flat when its smallest count reaches this share of the mean, which a share
  // of 1 or more asks of every grain at once: the walk would never end.
  if (!(walk.flatness > 0.0 && walk.flatness < 1.0))
    input_failure(ctx,
                  "FATAL: the flatness criterion (flatness) must be greater than 0 and less than 1, found flatness = " +
                      show_real(walk.flatness));
  {
    FreeGroup g = begin_group(ctx, f, "additional writing", "addwrite");
    read_int(g, "addwrite", walk.addwrite);
  }
  {
    FreeGroup g = begin_group(ctx, f, "seed modifier", "seedmod");
    read_int(g, "seedmod", walk.seedmod);
    if (!restart_requested(restart)) check_seedmod(ctx, g, walk, ctx.nwind);
  }
  const int wb_width = program.balance_field_width;
  walk.windows_balance = fixed_field("", wb_width);
  {
    FreeGroup g = begin_group(ctx, f, "windows balance", "windows_balance");
    read_text(g, "windows_balance", wb_width, walk.windows_balance);
  }
  fold_upper(walk.windows_balance, wb_width);
  const std::string wb4 = walk.windows_balance.substr(0, 4);
  if (!spelled_as(wb4, kBalanceWords))
    input_failure(ctx,
                  "FATAL: windows balance (windows_balance) " + quoted(wb4) + " not recognized; use COST, LOW or HIGH");
  in.options = read_options(ctx, f);
  in.walk.step = in.options.step;
}

void close_input(InputFile& f) {
  std::vector<std::string>().swap(f.lines);
  f.consumed = 0;
  f.is_open = false;
}

std::optional<RunInput> read_quietly(const RunContext& ctx, const InputFile& file) {
  const RunContext quiet = quiet_context(ctx);
  InputFile f = file;
  f.consumed = 0;
  RunInput in;
  try {
    read_title(quiet, f, in.text);
    read_comments(quiet, f, in.text);
    read_coupled_modes(quiet, f, in.modes);
    read_separable(quiet, f, in.modes.n, in.separable);
    read_run_parameters(quiet, f, in);
    derive_input_values(in);
  } catch (const RunStop&) {
    return std::nullopt;
  }
  return in;
}

void derive_input_values(RunInput& in) {
  const std::int64_t imax1 = in.grid.imax1, Isize = in.grid.Isize;
  in.grid.dEcoarse = in.grid.Emax2 / static_cast<double>(Isize - imax1 - 1);
  derive_frequency_sets(in.modes);
}

}  // namespace tq
