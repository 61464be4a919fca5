// The export record's checks and description, the number text, the bins and the title check.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "export/export.h"
#include "export/header_text.h"

namespace tq {

// Checks a run before it is exported, builds the text that the exporters share and gathers the
// files of the chosen formats. export_formats calls one exporter for each format asked for; the
// MESMER one runs export_run_error first, then unreadable_value, and only then builds its header
// from run_description, so the indexing after the checks can rely on equal lengths. stem_problem
// serves both export_run_error and export_title_problem, so a title is judged alike in both. No
// state is kept between calls, and the checks report trouble as text, "" meaning none.
double threshold_energy(const ExportRun& run) {
  if (run.kind != SpeciesKind::TransitionState) return 0.0;
  return run.Vf < run.Vr ? run.Vf : run.Vr;
}

namespace {

// Why a title stem cannot name files in the working directory, or "".
std::string stem_problem(std::string_view stem) {
  if (stem.empty()) return "the run has no title to name the files";
  for (char c : stem) {
    const auto u = static_cast<unsigned char>(c);
    // The byte is compared as unsigned: with a signed char, the bytes of a UTF-8 letter would be
    // negative and count as control characters.
    if (c == '/' || u < 0x20 || u == 0x7f)
      return "the title \"" + clean_text(stem) + "\" cannot name a file in the working directory";
  }
  return "";
}

}  // namespace

// Returns the first reason found. The lengths are compared with the density's because the curves
// are indexed by the same grain number.
std::string export_run_error(const ExportRun& run) {
  if (std::string p = stem_problem(run.title); !p.empty()) return p;
  // Written as a negated condition so that a NaN, for which every comparison is false, is refused
  // too.
  if (!(std::isfinite(run.dE) && run.dE > 0.0)) return "the grain size is not a positive number";
  const std::size_t n = run.density.size();
  if (n == 0) return "the curve to export holds no grain";
  if (run.sum.size() != n) return "the density and the sum of states have different numbers of grains";
  // An empty vector means that the run has no such curve, which is allowed; one that is there must
  // match grain for grain.
  if (!run.coupled.empty() && run.coupled.size() != n)
    return "the coupled-mode counts and the final curve have different numbers of grains";
  if (!run.classical_sum.empty() && run.classical_sum.size() != n)
    return "the curve without tunnelling and the final curve have different numbers of grains";
  if (run.kind == SpeciesKind::TransitionState && !(std::isfinite(run.Vf) && std::isfinite(run.Vr)))
    return "the barrier heights are not finite";
  // A mass of 0 passes and stands for a mass not given: run_description then leaves out its line
  // and the MESMER export writes a placeholder.
  if (!(std::isfinite(run.mass) && run.mass >= 0.0)) return "the mass is not a positive number";
  if (run.replicas.replicas > 0) {
    auto rows = [](const LogSpread& s, std::size_t m) {
      return s.mean.size() == m && s.sd.size() == m && s.sem.size() == m;
    };
    const ReplicaSpread& r = run.replicas;
    if (!rows(r.density, n) || !rows(r.sum, n))
      return "the replicas' spread and the final curve have different numbers of grains";
    // Q, C, H and S have one row per temperature of the thermal table, not per grain, hence the
    // second length.
    const std::size_t t = run.thermo.size();
    if (!rows(r.Q, t) || !rows(r.C, t) || !rows(r.H, t) || !rows(r.S, t))
      return "the replicas' spread and the thermal table have different numbers of rows";
  }
  return "";
}

// The mean is one of logarithms, so its exponential is the geometric mean: ln 10 and ln 1000
// average to ln 100, which gives 100. `row` is not checked here; export_run_error has compared the
// lengths when there are replicas.
double geometric_mean(const LogSpread& s, std::size_t row, double none) {
  const double m = s.mean[row];
  return std::isfinite(m) ? std::exp(m) : none;
}

std::string real_text(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return show_real(v);
}

// DBL_MIN itself is kept, and a negative zero loses its sign. A NaN fails the comparison and
// reaches real_text unchanged.
std::string reader_value(double v) { return real_text(std::fabs(v) < DBL_MIN ? 0.0 : v); }

// Grains are numbered from 1 in the message, so values[0] is grain 1. Zero is accepted.
std::string unreadable_value(const std::vector<double>& values, std::string_view reader, std::string_view what) {
  for (std::size_t i = 0; i < values.size(); ++i)
    if (!std::isfinite(values[i]) || values[i] < 0.0)
      return std::string(reader) + " export: the " + std::string(what) + " of grain " + std::to_string(i + 1) + " is " +
             real_text(values[i]) + ", which the reader cannot take";
  return "";
}

// Each control character is replaced one for one, so a line break cannot split a header line.
// Leading blanks stay, and text of blanks alone becomes "".
std::string clean_text(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) c = ' ';
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::vector<std::string> wrapped(const std::vector<std::string>& paragraphs, std::size_t width) {
  std::vector<std::string> out;
  for (const std::string& p : paragraphs) {
    std::string line;
    std::size_t i = 0;
    while (i < p.size()) {
      // The last word has no blank after it: find gives npos, which min cuts to the text's size,
      // and i then passes the end and stops the loop.
      const std::size_t end = std::min(p.find(' ', i), p.size());
      const std::string word = p.substr(i, end - i);
      i = end + 1;
      if (word.empty()) continue;
      // The 1 is the joining blank. With width 10, "alpha beta gamma" gives "alpha beta" (5 + 1 +
      // 4 = 10 fits) and then "  gamma". Lengths are in bytes.
      if (!line.empty() && line.size() + 1 + word.size() > width) {
        out.push_back(line);
        line = "  ";
      }
      line += (line.empty() || line == "  " ? "" : " ") + word;
    }
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

std::string symmetry_text(const ExportRun& run) {
  if (run.symmetry.empty()) return "none";
  std::string out;
  for (const AppliedSymmetry& s : run.symmetry) {
    if (!out.empty()) out += ", ";
    out += std::to_string(s.dof) + " " + clean_text(s.type) + " sigma=" + std::to_string(s.sigma);
  }
  return out;
}

std::vector<std::string> run_description(const ExportRun& run) {
  const bool ts = run.kind == SpeciesKind::TransitionState;
  std::vector<std::string> d;
  d.push_back("program: " + clean_text(run.program) + " " + clean_text(run.version));
  d.push_back("title: " + clean_text(run.title));
  // Tested after cleaning, so that a comment of blanks or control characters alone adds no line.
  if (!clean_text(run.comment).empty()) d.push_back("comment: " + clean_text(run.comment));
  if (ts) {
    d.push_back("species: transition state (cumulative reaction probability N(E), tunnelling included)");
    d.push_back("energy zero: the zero-point level of the reactants on the exothermic side (as in the .crp table)");
    d.push_back("threshold: the transition state's zero-point level at E = Vlow = min(Vf, Vr) = " +
                real_text(threshold_energy(run)) + " cm-1 (Vf = " + real_text(run.Vf) + ", Vr = " + real_text(run.Vr) +
                " cm-1)");
  } else {
    d.push_back("species: stable molecule (density and sum of states)");
    d.push_back("energy zero: the zero-point level of the molecule");
  }
  d.push_back("grain size: " + real_text(run.dE) + " cm-1; grains: " + std::to_string(run.density.size()));
  d.push_back("zero-point energy: coupled modes " + real_text(run.zpe_coupled) + " cm-1, all degrees of freedom " +
              real_text(run.zpe_total) + " cm-1");
  if (run.mass > 0.0) d.push_back("mass: " + real_text(run.mass) + " amu");
  d.push_back("symmetry numbers applied to the counts: " + symmetry_text(run));
  d.push_back("not included: electronic degeneracy, translation, any rotation or symmetry number not listed above");
  return d;
}

// Finds the smallest width, in grains, at which every bin from the first occupied grain's bin up
// holds a state; 0 when no grain does. With grains held, empty, held, empty, empty, held, width 1
// fails at the second grain and width 2 passes, as each pair holds one.
int smallest_full_bin(std::span<const double> counts) {
  const std::size_t n = counts.size();
  // full(i): grains 0..i-1 holding states, so that a bin [lo, hi) is empty when full(hi) == full(lo).
  std::vector<std::size_t> full(n + 1, 0);
  std::size_t first = n;
  for (std::size_t i = 0; i < n; ++i) {
    const double c = counts[i];
    const bool holds = std::isfinite(c) && c >= kNegligibleCount;
    full[i + 1] = full[i] + (holds ? 1 : 0);
    if (holds && first == n) first = i;
  }
  if (first == n) return 0;
  // Every width is tried from 1 up; a width is checked bin by bin from the ground state's bin,
  // so the search costs n/1 + n/2 + ... = O(n log n) at most.
  for (std::size_t b = 1; b <= n; ++b) {
    bool ok = true;
    // Bins are counted from grain 0, so the start is rounded down: with first = 5 and b = 3 it is
    // 3. Empty bins below it do not count against the width.
    for (std::size_t lo = (first / b) * b; lo < n; lo += b) {
      // The last bin may be shorter than b and must hold a state all the same.
      const std::size_t hi = std::min(n, lo + b);
      if (full[hi] == full[lo]) {
        ok = false;
        break;
      }
    }
    // The widths are tried one by one because a wider bin can fail where a narrower one passed:
    // held, empty, held, empty passes at 2 but fails at 3, whose last bin is the empty fourth
    // grain.
    if (ok) return static_cast<int>(b);
  }
  return static_cast<int>(n);
}

std::vector<double> bin_means(std::span<const double> values, int width) {
  std::vector<double> out;
  // A width of 0 would never advance the loop below.
  if (width < 1) return out;
  const std::size_t b = static_cast<std::size_t>(width);
  for (std::size_t lo = 0; lo < values.size(); lo += b) {
    const std::size_t hi = std::min(values.size(), lo + b);
    double s = 0.0;
    for (std::size_t i = lo; i < hi; ++i) s += values[i];
    // Divided by the grains really in the bin, so a short last bin is not diluted: 1, 3, 5 at
    // width 2 give 2 and 5.
    out.push_back(s / static_cast<double>(hi - lo));
  }
  return out;
}

std::string export_title_problem(std::string_view stem, const ExportFormats& formats, bool plot) {
  if (!formats.any() && !plot) return "";
  // When both options are given, the message names --export.
  if (std::string p = stem_problem(stem); !p.empty()) return (formats.any() ? "--export: " : "--plot: ") + p;
  if (formats.mess && stem.find(' ') != std::string_view::npos)
    return "--export mess: the title \"" + clean_text(stem) +
           "\" holds a blank, which the File keyword of MESS does not take in a file name";
  if (formats.mess && stem.find('!') != std::string_view::npos)
    return "--export mess: the title \"" + clean_text(stem) +
           "\" holds a \"!\", which starts a comment in a MESS input and would cut the name of the File";
  return "";
}

ExportResult export_formats(const ExportRun& run, const ExportFormats& formats) {
  ExportResult all;
  auto take = [&all](ExportResult r) {
    if (!r.ok()) {
      // Files of formats already done are dropped, so that a failure hands back the reason and no
      // partial set.
      all.files.clear();
      all.error = r.error;
      return false;
    }
    for (ExportFile& f : r.files) all.files.push_back(std::move(f));
    return true;
  };
  // The order of these calls is the order of the files; the first failure keeps the later
  // exporters from running.
  if (formats.csv && !take(export_csv(run))) return all;
  if (formats.mess && !take(export_mess(run))) return all;
  if (formats.mesmer && !take(export_mesmer(run))) return all;
  return all;
}

}  // namespace tq
