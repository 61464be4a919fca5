#include "input/reader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <new>
#include <tuple>
#include <vector>

#include "common/format.h"
#include "input/keywords.h"
#include "input/separable_arrays.h"
#include "modes/mode_set.h"

namespace tq {

namespace {

using Record = std::vector<FmtValue>;

// An input check failed. Every rank meets it the same way; rank 0 alone writes the records, to
// its console, then (when asked) the first result file, then the report; every rank stops.
[[noreturn]] void input_failure(RunContext& ctx, const std::vector<Record>& records, bool to_u8 = false) {
  if (ctx.rank == 0) {
    std::ostream& out = console_of(ctx);
    for (const Record& r : records) write_list(out, r);
    out.flush();
    if (to_u8 && ctx.u8 != nullptr) {
      for (const Record& r : records) write_list(*ctx.u8, r);
      ctx.u8->flush();
    }
    if (ctx.u9 != nullptr) {
      for (const Record& r : records) write_list(*ctx.u9, r);
      ctx.u9->flush();
    }
  }
  stop_every_rank();
}

[[noreturn]] void input_failure(RunContext& ctx, const std::string& text) { input_failure(ctx, {Record{text}}); }

// The framed block of a failed degree of freedom: stars, text, "d.o.f. #" V, stars.
[[noreturn]] void dof_failure(RunContext& ctx, int stars, const char* text, int V) {
  const std::string line(static_cast<std::size_t>(stars), '*');
  input_failure(ctx, {Record{line}, Record{text}, Record{"       d.o.f. #", V}, Record{line}});
}

std::string trimmed(const std::string& s) {
  return s.substr(0, static_cast<std::size_t>(lentrim(s, static_cast<int>(s.size()))));
}
std::string quoted(const std::string& s) { return "\"" + trimmed(s) + "\""; }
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

// Indices of one cubic or quartic record, checked against 1 .. n.
void check_indices(RunContext& ctx, const char* what, int record, const int* ind, const char* const* names, int count,
                   int n) {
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

}  // namespace

void open_input(RunContext& ctx, InputFile& f, const std::string& path) {
  std::string reason;
  if (!load_input_file(f, path, reason)) {
    std::ostream& out = console_of(ctx);
    write_list(out, {path + ": the input file cannot be opened (" + reason + ")"});
    out.flush();
    stop_every_rank();
  }
}

void open_input_text(InputFile& f, std::string name, std::string_view text) {
  load_input_text(f, std::move(name), text);
}

void read_title(RunContext& ctx, InputFile& f, RunInput& in) {
  in.title = fixed_field("", 10);
  FreeGroup g = begin_group(ctx, f, "title", "title");
  read_text(g, "title", 10, in.title);
  const std::string stem = title_stem(in);
  if (stem.find('/') != std::string::npos)
    input_failure(ctx, "FATAL: the title (title) \"" + stem +
                           "\" holds a \"/\"; the result files named after it must lie in the working directory");
}

std::string title_stem(const RunInput& in) {
  return in.title.substr(0, static_cast<std::size_t>(lentrim(in.title, 10)));
}

void read_comments(RunContext& ctx, InputFile& f, RunInput& in) {
  in.comment1 = read_line_field(ctx, f, "first comment", "comment1", 100);
  in.comment2 = read_line_field(ctx, f, "second comment", "comment2", 100);
}

void read_coupled_modes(RunContext& ctx, InputFile& f, CoupledModeSet& modes) {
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
  const char* canonical = nullptr;
  if (text_equal(Wtype, "We") || text_equal(Wtype, "we") || text_equal(Wtype, "WE"))
    canonical = "We";
  else if (text_equal(Wtype, "W0") || text_equal(Wtype, "w0"))
    canonical = "W0";
  else if (text_equal(Wtype, "Wf") || text_equal(Wtype, "wf") || text_equal(Wtype, "WF"))
    canonical = "Wf";
  else
    input_failure(ctx, "FATAL: frequency type (Wtype) " + quoted(Wtype) +
                           " not recognized; use We, we, WE, W0, w0, Wf, wf or WF");

  allocate_coupled_modes(ctx, modes, n);
  modes.ncubic = ncubic;
  modes.nquartic = nquartic;
  modes.Wtype = canonical;

  // Group 5: the frequency set named by Wtype.
  {
    Array1<double>& target = modes.Wtype == "We" ? modes.wa : modes.Wtype == "W0" ? modes.w0 : modes.wf;
    const char* name = modes.Wtype == "We" ? "wa" : modes.Wtype == "W0" ? "w0" : "wf";
    FreeGroup g = begin_group(ctx, f, "frequencies", idx(name, 1));
    for (int i = 1; i <= n; ++i) read_real(g, idx(name, i), target(i));
  }

  // Groups 6 and 7: which triangle of the anharmonicity matrix the rows give, then the rows.
  std::string Xtri = fixed_field("", 7);
  if (ctx.transition()) {
    FreeGroup g = begin_group(ctx, f, "triangle keyword", "Xtri");
    read_text(g, "Xtri", 7, Xtri);
  } else {
    // The density program reads the keyword from the first five columns of its line.
    Xtri = fixed_field(read_line_field(ctx, f, "triangle keyword", "Xtri", 5), 7);
  }
  const bool upper = text_equal(Xtri, "UPPER") || text_equal(Xtri, "upper") || text_equal(Xtri, "Upper");
  const bool lower = text_equal(Xtri, "LOWER") || text_equal(Xtri, "lower") || text_equal(Xtri, "Lower");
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

  // Group 8: cubic constants, each unordered index triple kept once.
  {
    static const char* const names[] = {"i", "j", "k"};
    int ind[3] = {0, 0, 0};
    double value = 0.0;
    for (int r = 1; r <= ncubic; ++r) {
      FreeGroup g = begin_group(ctx, f, "cubic constant " + std::to_string(r), "i");
      for (int a = 0; a < 3; ++a) read_int(g, names[a], ind[a]);
      read_real(g, "ya", value);
      check_indices(ctx, "cubic constant", r, ind, names, 3, n);
      int s[3] = {ind[0], ind[1], ind[2]};
      std::sort(s, s + 3, [](int a, int b) { return a > b; });
      try {
        modes.cubic.push_back(CubicTerm{s[0], s[1], s[2], value});
      } catch (const std::bad_alloc&) {
        stop_not_enough_memory(ctx, "ya");
      }
    }
    canonical_terms(modes.cubic, [](const CubicTerm& t) { return std::make_tuple(t.i, t.j, t.k); });
  }

  // Group 9: quartic constants, likewise.
  {
    static const char* const names[] = {"i", "j", "k", "l"};
    int ind[4] = {0, 0, 0, 0};
    double value = 0.0;
    for (int r = 1; r <= nquartic; ++r) {
      FreeGroup g = begin_group(ctx, f, "quartic constant " + std::to_string(r), "i");
      for (int a = 0; a < 4; ++a) read_int(g, names[a], ind[a]);
      read_real(g, "za", value);
      check_indices(ctx, "quartic constant", r, ind, names, 4, n);
      int s[4] = {ind[0], ind[1], ind[2], ind[3]};
      std::sort(s, s + 4, [](int a, int b) { return a > b; });
      try {
        modes.quartic.push_back(QuarticTerm{s[0], s[1], s[2], s[3], value});
      } catch (const std::bad_alloc&) {
        stop_not_enough_memory(ctx, "za");
      }
    }
    canonical_terms(modes.quartic, [](const QuarticTerm& t) { return std::make_tuple(t.i, t.j, t.k, t.l); });
  }
}

void read_separable(RunContext& ctx, InputFile& f, const CoupledModeSet& modes, SeparableDofs& sep) {
  const int n = modes.n;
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
  if (static_cast<std::int64_t>(n) + nsep > 100)
    input_failure(ctx, "FATAL: n + nsep = " + std::to_string(static_cast<std::int64_t>(n) + nsep) +
                           " exceeds the limit of 100 degrees of freedom (n = " + std::to_string(n) +
                           ", nsep = " + std::to_string(nsep) + ")");
  allocate_separable_arrays(ctx, sep, n, nsep);
  sep.VROTIN = VROTIN;

  double v1 = 0.0, v2 = 0.0;
  for (int k = 1; k <= nsep; ++k) {
    const int V = n + k;
    const std::string gname =
        "separable degree of freedom " + std::to_string(k) + " (d.o.f. # " + std::to_string(V) + ")";
    FreeGroup g = begin_group(ctx, f, gname, "MODE");
    read_int(g, "MODE", sep.MODE(V));
    read_text(g, "DTYPE", 3, sep.DTYPE(V));
    read_real(g, "value 1", v1);
    read_real(g, "value 2", v2);
    read_int(g, "NG", sep.NG(V));
    std::string& type = sep.DTYPE(V);
    fold_upper(type, 3);
    const std::string tag = "FATAL: d.o.f. # " + std::to_string(V) + " (" + type + "): ";

    if (type == "VIB") {
      if (sep.NG(V) != 1) dof_failure(ctx, 44, "FATAL: vibs must not be degenerate", V);
      sep.RI(V) = v1;
      sep.RJ(V) = v2;
      if (v1 <= 0.0) input_failure(ctx, tag + "the frequency (value 1) must be positive, found " + show_real(v1));
    } else if (type == "BOX") {
      sep.RI(V) = v1;
      sep.IDIM(V) = sep.NG(V);
      if (v1 <= 0.0) input_failure(ctx, tag + "the energy unit (value 1) must be positive, found " + show_real(v1));
    } else if (type == "ROT" || type == "QRO" || type == "KRO") {
      const int sym = integer_part(g, "value 2", v2);
      double x = v1;
      convert_rotor_units(ctx, sep.VROTIN, x, "AMUA");
      sep.RI(V) = x;
      sep.NRSN(V) = sym;
      sep.IDIM(V) = sep.NG(V);
      if (v1 <= 0.0)
        input_failure(ctx, tag + "the moment of inertia or rotational constant (value 1) must be positive, found " +
                               show_real(v1) + " " + trimmed(sep.VROTIN));
      if (type == "QRO" && (sep.NG(V) < 1 || sep.NG(V) > 3))
        input_failure(ctx, tag + "a quantized rotor has dimension 1, 2 or 3, found NG = " + std::to_string(sep.NG(V)));
    } else if (type == "TOP") {
      if (sep.has_top) input_failure(ctx, {Record{"FATAL: only one symmetric top (top) allowed"}}, true);
      double b2 = v1, i2 = v1, b1 = v2, i1 = v2;
      convert_rotor_units(ctx, sep.VROTIN, b2, "CM-1");
      convert_rotor_units(ctx, sep.VROTIN, i2, "AMUA");
      convert_rotor_units(ctx, sep.VROTIN, b1, "CM-1");
      convert_rotor_units(ctx, sep.VROTIN, i1, "AMUA");
      sep.B2 = b2;
      sep.I2D = i2;
      sep.B1 = b1;
      sep.I1D = i1;
      sep.has_top = true;
      if (v1 <= 0.0)
        input_failure(ctx, tag +
                               "the two-dimensional moment or rotational constant (value 1) must be positive, found " +
                               show_real(v1) + " " + trimmed(sep.VROTIN));
      if (v2 <= 0.0)
        input_failure(ctx, tag +
                               "the one-dimensional moment or rotational constant (value 2) must be positive, found " +
                               show_real(v2) + " " + trimmed(sep.VROTIN));
    } else if (type == "HRA" || type == "HRB" || type == "HRC") {
      if (sep.NG(V) < 0) {
        FreeGroup gs = begin_group(ctx, f, "symmetry number of " + gname, "NSIG");
        read_int(gs, "NSIG", sep.NSIG(V));
        if (sep.NG(V) == INT_MIN)
          input_failure(ctx, tag + "the fold (NG) = " + std::to_string(sep.NG(V)) + " is out of range");
        sep.NG(V) = -sep.NG(V);
      } else {
        sep.NSIG(V) = sep.NG(V);
      }
      if (sep.NG(V) == 0) input_failure(ctx, tag + "the fold (NG) must not be 0");
      const double m = static_cast<double>(sep.NG(V));
      if (type == "HRA") {
        if (v2 <= 0.0)
          input_failure(ctx, tag + "the moment of inertia (value 2) must be positive, found " + show_real(v2));
        sep.HRfreq(V) = v1;
        sep.HRI(V) = v2;
        sep.HRB(V) = kBI / v2;
        const double t = v1 / m;
        sep.HRVo(V) = t * t / sep.HRB(V);
      } else if (type == "HRB") {
        if (v2 <= 0.0)
          input_failure(ctx, tag + "the barrier height (value 2) must be positive, found " + show_real(v2));
        sep.HRfreq(V) = v1;
        sep.HRVo(V) = v2;
        const double t = v1 / m;
        sep.HRB(V) = t * t / v2;
        sep.HRI(V) = kBI / sep.HRB(V);
      } else {
        if (v1 <= 0.0)
          input_failure(ctx, tag + "the moment of inertia (value 1) must be positive, found " + show_real(v1));
        if (v2 < 0.0)
          input_failure(ctx, tag + "the barrier height (value 2) must not be negative, found " + show_real(v2));
        sep.HRI(V) = v1;
        sep.HRVo(V) = v2;
        sep.HRB(V) = kBI / v1;
        sep.HRfreq(V) = m * std::sqrt(v2 * sep.HRB(V));
      }
    } else if (type == "HRD") {
      sep.NVV(V) = integer_part(g, "value 1", v1);
      sep.NBB(V) = integer_part(g, "value 2", v2);
      if (sep.NVV(V) < 0 || sep.NVV(V) > 100)
        input_failure(ctx, tag + "the number of potential coefficients (NVV) must lie in 0 ... 100, found " +
                               std::to_string(sep.NVV(V)));
      if (sep.NBB(V) < 0 || sep.NBB(V) > 100)
        input_failure(ctx, tag + "the number of rotational-constant coefficients (NBB) must lie in 0 ... 100, found " +
                               std::to_string(sep.NBB(V)));
      {
        FreeGroup gv = begin_group(ctx, f, "potential of " + gname, "Vtype");
        read_text(gv, "Vtype", 5, sep.Vtype(V));
        read_int(gv, "NGV", sep.NGV(V));
        read_real(gv, "Phav", sep.Phav(V));
        for (int c = 1; c <= sep.NVV(V); ++c) read_real(gv, idx("Vcoef", c), sep.Vcoef(V, c));
      }
      {
        FreeGroup gb = begin_group(ctx, f, "rotational constant of " + gname, "Btype");
        read_text(gb, "Btype", 5, sep.Btype(V));
        read_int(gb, "NGB", sep.NGB(V));
        read_real(gb, "Phab", sep.Phab(V));
        for (int c = 1; c <= sep.NBB(V); ++c) read_real(gb, idx("Bcoef", c), sep.Bcoef(V, c));
      }
      fold_upper(sep.Vtype(V), 5);
      fold_upper(sep.Btype(V), 5);
    } else {
      dof_failure(ctx, 45, "FATAL: degree of freedom type not recognized", V);
    }
  }
}

void read_run_parameters(RunContext& ctx, InputFile& f, RunInput& in, CoupledModeSet& modes) {
  const bool ts = ctx.transition();
  // Group 12: grain grid and result-table rows.
  {
    FreeGroup g = begin_group(ctx, f, "grain grid", "dE");
    read_real(g, "dE", in.dE);
    read_int(g, "imax1", in.imax1);
    read_int(g, "Isize", in.Isize);
    read_real(g, "Emax2", in.Emax2);
  }
  // The grain check first (a zero grain makes the quotient infinite and fails it), then the
  // row check; the guards of our own come after both.
  if (in.Emax2 / in.dE > 50001.0) input_failure(ctx, "FATAL: **Grain Size Too Small****");
  const std::int64_t imax1 = in.imax1, Isize = in.Isize;
  if (ts) {
    if (imax1 > Isize) input_failure(ctx, "*** FATAL:  imax1 is greater than Isize ***");
  } else {
    if (imax1 > Isize - 2) input_failure(ctx, "*** FATAL:  Imax1 must be ≤ (Isize-2) ***");
  }
  if (!(in.dE > 0.0)) input_failure(ctx, "FATAL: the grain size (dE) must be positive, found dE = " + show_real(in.dE));
  // The coarse rows need a positive spacing Emax2 / (Isize - imax1 - 1).
  if (Isize - imax1 - 1 < 1)
    input_failure(
        ctx, "FATAL: Isize - imax1 - 1 must be at least 1 for the coarse rows of the result tables, found imax1 = " +
                 std::to_string(imax1) + ", Isize = " + std::to_string(Isize));

  // Group 13: restart.
  in.restart_key = fixed_field("", 9);
  in.chekpoint_file = fixed_field("", 15);
  {
    FreeGroup g = begin_group(ctx, f, "restart", "restart_key");
    read_text(g, "restart_key", 9, in.restart_key);
    read_text(g, "chekpoint_file", 15, in.chekpoint_file);
  }
  fold_upper(in.restart_key, 9);

  if (ts) {
    // Groups 14 to 17: the reaction coordinate.
    in.vpt_key = fixed_field("", 5);
    {
      FreeGroup g = begin_group(ctx, f, "VPT order", "vpt_key");
      read_text(g, "vpt_key", 5, in.vpt_key);
    }
    fold_upper(in.vpt_key, 5);
    in.Eunits = fixed_field("", 6);
    {
      FreeGroup g = begin_group(ctx, f, "barriers", "Vf");
      read_real(g, "Vf", in.Vf_read);
      read_real(g, "Vr", in.Vr_read);
      read_text(g, "Eunits", 6, in.Eunits);
    }
    fold_upper(in.Eunits, 6);
    const std::optional<double> factor = energy_unit_factor(in.Eunits);
    if (!factor) input_failure(ctx, "***FATAL: Energy units (Eunits) not recognized***");
    in.Vf = in.Vf_read * *factor;
    in.Vr = in.Vr_read * *factor;
    in.Vdiff = in.Vf > in.Vr ? in.Vf - in.Vr : 0.0;
    in.Vlow = in.Vf < in.Vr ? in.Vf : in.Vr;
    {
      FreeGroup g = begin_group(ctx, f, "reaction coordinate", "wF");
      read_real(g, "wF", in.wF_read);
      read_real(g, "xFF", in.xFF);
    }
    in.wF = in.wF_read;
    {
      FreeGroup g = begin_group(ctx, f, "couplings", "XI(1)");
      for (int k = 1; k <= modes.n; ++k) read_real(g, idx("XI", k), modes.XI(k));
    }
  }

  // Groups 18 to 24: separator and walk parameters.
  skip_record(ctx, f, "separator");
  {
    FreeGroup g = begin_group(ctx, f, "walkers", "nwalkers");
    read_int(g, "nwalkers", in.nwalkers);
  }
  if (in.nwalkers < 1)
    input_failure(ctx, "FATAL: the number of walkers (nwalkers) must be at least 1, found nwalkers = " +
                           std::to_string(in.nwalkers));
  {
    FreeGroup g = begin_group(ctx, f, "overlap", "overlap");
    read_real(g, "overlap", in.overlap);
  }
  {
    FreeGroup g = begin_group(ctx, f, "flatness", "flatness");
    read_real(g, "flatness", in.flatness);
  }
  if (!(in.flatness > 0.0 && in.flatness <= 1.0))
    input_failure(ctx,
                  "FATAL: the flatness criterion (flatness) must be greater than 0 and at most 1, found flatness = " +
                      show_real(in.flatness));
  {
    FreeGroup g = begin_group(ctx, f, "additional writing", "addwrite");
    read_int(g, "addwrite", in.addwrite);
  }
  {
    FreeGroup g = begin_group(ctx, f, "seed modifier", "seedmod");
    read_int(g, "seedmod", in.seedmod);
  }
  const int wb_width = ts ? 4 : 5;
  in.windows_balance = fixed_field("", wb_width);
  {
    FreeGroup g = begin_group(ctx, f, "windows balance", "windows_balance");
    read_text(g, "windows_balance", wb_width, in.windows_balance);
  }
  fold_upper(in.windows_balance, wb_width);
  const std::string wb4 = in.windows_balance.substr(0, 4);
  if (!text_equal(wb4, "COST") && !text_equal(wb4, "LOW") && !text_equal(wb4, "HIGH"))
    input_failure(ctx,
                  "FATAL: windows balance (windows_balance) " + quoted(wb4) + " not recognized; use COST, LOW or HIGH");
}

void close_input(InputFile& f) {
  std::vector<std::string>().swap(f.lines);
  f.consumed = 0;
  f.is_open = false;
}

void derive_input_values(RunInput& in, CoupledModeSet& modes, GrainGrid& grid) {
  grid.dE = in.dE;
  grid.Emin = 0.0;
  grid.Emax = in.Emax2 + in.dE;
  const std::int64_t imax1 = in.imax1, Isize = in.Isize;
  in.Efine = in.dE * static_cast<double>(imax1 - 1);
  in.dEcoarse = in.Emax2 / static_cast<double>(Isize - imax1 - 1);
  derive_frequency_sets(modes);
}

void apply_vpt_order(RunContext& ctx, RunInput& in) {
  double factor = 1.0;
  if (text_equal(in.vpt_key, "VPT2")) {
    factor = 1.0;
  } else if (text_equal(in.vpt_key, "VPT4A")) {
    if (std::fabs(in.xFF) > in.wF_read)
      input_failure(ctx, "FATAL: VPT4A needs |xFF| <= wF (square root of 1 - (xFF/wF)**2), found wF = " +
                             show_real(in.wF_read) + ", xFF = " + show_real(in.xFF));
    const double r = in.xFF / in.wF_read;
    factor = std::sqrt(1.0 - r * r);
  } else if (text_equal(in.vpt_key, "VPT4B")) {
    const double r = in.xFF / in.wF_read;
    factor = 1.0 - 0.5 * (r * r);
  } else {
    if (ctx.rank == 0) {
      std::ostream& out = console_of(ctx);
      write_list(out, {" "});
      write_list(out, {"******FATAL*******"});
      write_list(out, {"VPTx keyword not recognized or not implemented"});
      write_list(out, {" "});
      out.flush();
    }
    stop_every_rank();
  }
  in.wF = factor * in.wF_read;
}

}  // namespace tq
