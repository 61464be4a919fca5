/*
 * Puts the state counts of overlapping energy windows on the scale of window 1 and reports how
 * well the joins hold. chain_windows goes up from window 2, takes each factor from the window
 * below, which is already scaled, and multiplies the counts in place. Once the factors are known,
 * it derives their errors. Problems are collected as findings: some end the chain at that window,
 * the others only warn. The message functions turn findings into framed text, and
 * write_join_errors prints the table of the joins.
 */
#include "walk/chain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "common/format.h"
#include "common/text.h"

namespace tq {

namespace {

// Marks a standard deviation that cannot be estimated; it carries through the arithmetic into the
// printed errors.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Count of grain j (1-based) of a window, 0 where the span does not reach.
double count_at(std::span<const double> T, int j) {
  // Reading zero past the end makes a span shorter than its window look unpopulated there.
  return j >= 1 && static_cast<std::size_t>(j) <= T.size() ? T[static_cast<std::size_t>(j - 1)] : 0.0;
}

std::string real_text(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.6E", v);
  return b;
}

std::string window_span(const WindowLayout& layout, int w) {
  return "window " + std::to_string(w) + " spans " + energy_text(layout.window(w).lowbound) + " to " +
         energy_text(layout.window(w).upbound) + " cm-1";
}

// "Window 2 spans ... cm-1, window 3 spans ... cm-1; their overlap holds A grains from ... cm-1."
std::vector<std::string> pair_lines(const WindowLayout& layout, int upper) {
  const int lower = upper - 1;
  const int A = layout.window(lower).ngrains_to_add;
  std::string s = window_span(layout, lower);
  // window_span starts in lower case so that it can also stand within a sentence; only the first
  // one opens a line.
  s[0] = 'W';
  return {s + ", " + window_span(layout, upper) + ";",
          "their overlap holds " + std::to_string(A) + (A == 1 ? " grain" : " grains") + " of " +
              energy_text(layout.grid.dE) + " cm-1 from " + energy_text(layout.window(upper).lowbound) + " cm-1 up."};
}

const char* kTry =
    "Try fewer windows (--windows, or fewer ranks), a wider overlap, or another windows balance mode (COST, LOW, "
    "HIGH).";

const std::string kFrame(96, '*');

// A window's record of the join's block.
constexpr const char* kJoinRow = "(I6, I8, 1P, E18.9, 3E13.4)";

}  // namespace

std::string energy_text(double e) {
  char b[64];
  std::snprintf(b, sizeof b, "%.2f", e);
  return b;
}

std::string join_mode_word(JoinMode mode) { return mode == JoinMode::Point ? "POINT" : "FIT"; }

// Matches grain k of window w with grain C + k of the window below. With C = 40 and A = 10, grain
// 1 of the upper window is grain 41 of the lower one. The result has an entry for each k from 1 to
// A, usable or not, and is empty when w has no window below it.
std::vector<OverlapGrain> overlap_grains(const WindowLayout& layout, int w, std::span<const double> lower,
                                         std::span<const double> upper) {
  std::vector<OverlapGrain> out;
  if (w < 2 || w > layout.nwind()) return out;
  const EnergyWindow& below = layout.window(w - 1);
  const EnergyWindow& above = layout.window(w);
  const int C = below.ngrains_per_chunk;
  // The overlap is set by the lower window, so it is capped at the size of the upper one.
  const int A = std::min(below.ngrains_to_add, above.ngrains_per_wind);
  const double dE = layout.grid.dE;
  const double lo = std::max(below.lowbound, above.lowbound);
  const double hi = std::min(below.upbound, above.upbound);
  const double tol = 1e-7 * dE;  // rounding of the bounds, far below a grain
  auto inside = [&](double a, double b) { return a >= lo - tol && b <= hi + tol; };
  for (int k = 1; k <= A; ++k) {
    OverlapGrain g;
    g.k = k;
    g.energy = above.lowbound + static_cast<double>(k - 1) * dE;
    // The same grain's lower edge, reckoned from the lower window's own bound. Both edges are
    // tested, since the two bounds may differ by rounding.
    const double a_low = below.lowbound + static_cast<double>(C + k - 1) * dE;
    const double a_up = g.energy;
    // The comparisons of the grain numbers are strict, so the last grain of either window is never
    // whole. With C = 40 and 50 grains in the lower window, k = 9 can pass and k = 10 cannot.
    g.whole = inside(a_low, a_low + dE) && inside(a_up, a_up + dE) && C + k < below.ngrains_per_wind &&
              k < above.ngrains_per_wind;
    g.lower_populated = count_at(lower, C + k) != 0.0;
    g.upper_populated = count_at(upper, k) != 0.0;
    out.push_back(g);
  }
  return out;
}

bool ChainResult::fatal() const {
  for (const JoinFinding& f : findings)
    if (f.fatal()) return true;
  return false;
}

namespace {

// The checks and factors of the chain, which scale the counts in place.
ChainResult chain_factors(const WindowLayout& layout, JoinMode mode, const std::vector<std::span<double>>& counts,
                          std::span<const int> refs) {
  // Each early return hands back what has been gathered so far: the finding that ended the chain
  // comes last, and pairs holds the joins made before it.
  ChainResult r;
  r.mode = mode;
  const int nwind = layout.nwind();
  r.windows = nwind;
  const double dE = layout.grid.dE;
  const std::size_t nw = static_cast<std::size_t>(nwind);
  auto npw = [&](int w) { return layout.window(w).ngrains_per_wind; };
  auto low = [&](int w) { return layout.window(w).lowbound; };
  // Has to come before any indexing by window. Longer lists are accepted and their extra entries
  // ignored.
  if (counts.size() < nw || refs.size() < nw)
    throw std::invalid_argument("chain_windows: the layout, the counts and the reference grains differ in windows");

  // Counts that are not finite (an exp that overflowed, or a product) end the chain.
  auto finite_counts = [&](int w) {
    const std::span<double> T = counts[static_cast<std::size_t>(w - 1)];
    const int n = std::min(npw(w), static_cast<int>(T.size()));
    for (int k = 1; k <= n; ++k) {
      const double x = T[static_cast<std::size_t>(k - 1)];
      // Only the first such grain is recorded, as one is enough to end the chain. For window 1 the
      // finding's lower is 0, which names no window.
      if (!std::isfinite(x)) {
        JoinFinding f;
        f.kind = JoinFindingKind::NonFiniteCounts;
        f.lower = w - 1;
        f.upper = w;
        f.grain = k;
        f.energy = low(w) + static_cast<double>(k - 1) * dE;
        f.value = x;
        r.findings.push_back(f);
        return false;
      }
    }
    return true;
  };

  // Window 1 sets the scale and is never multiplied, so its counts are only checked.
  if (nwind < 1 || !finite_counts(1)) return r;
  // The order must be upward: the counts below already carry their factor, so each new factor is
  // relative to window 1. If window 2 was multiplied by 50 and window 3 needs 4 times its own
  // counts to match the unscaled window 2, its factor comes out as 200.
  for (int w = 2; w <= nwind; ++w) {
    const int C = layout.window(w - 1).ngrains_per_chunk;
    const int A = layout.window(w - 1).ngrains_to_add;
    const std::span<const double> lower = counts[static_cast<std::size_t>(w - 2)];
    const std::span<double> upper = counts[static_cast<std::size_t>(w - 1)];
    // The 1-based number of a grain in the upper window. The entry for window 1 is never read.
    const int ref = refs[static_cast<std::size_t>(w - 1)];
    JoinFinding base;
    base.lower = w - 1;
    base.upper = w;
    base.grain = ref;
    base.energy = low(w) + static_cast<double>(ref - 1) * dE;

    // Beyond A the grain lies outside the overlap, and the lower window has no matching count to
    // take the factor from.
    if (ref < 1 || ref > A || ref > npw(w)) {
      base.kind = JoinFindingKind::RefOutsideOverlap;
      r.findings.push_back(base);
      return r;
    }
    // This is the scaled count of the lower window alone, not divided by the upper count. It makes
    // the two windows agree at that grain only if the upper window holds exactly 1 there.
    const double point_factor = count_at(lower, C + ref);
    if (point_factor == 0.0) {
      base.kind = JoinFindingKind::RefUnvisited;
      r.findings.push_back(base);
      return r;
    }

    // Log ratios over the overlap grains both populated, whole inside both windows.
    const std::vector<OverlapGrain> grains = overlap_grains(layout, w, lower, upper);
    // Zero counts are left out before the logarithm. Averaging logs gives the geometric mean of
    // the ratios: for ratios 2 and 8 the mean is ln 4, so the FIT factor is 4, and the standard
    // deviation is about 0.98.
    std::vector<double> lr;
    for (const OverlapGrain& g : grains)
      if (g.whole && g.lower_populated && g.upper_populated)
        lr.push_back(std::log(count_at(lower, C + g.k)) - std::log(count_at(upper, g.k)));
    const int n = static_cast<int>(lr.size());
    double mean = 0.0;
    for (double x : lr) mean += x;
    // With no usable grain the mean stays 0 and is not used, since FIT then keeps the point
    // factor.
    if (n > 0) mean /= static_cast<double>(n);
    double sd = kNaN;
    if (n >= 2) {
      double ss = 0.0;
      // Divided by n - 1 below, as the mean comes from the same grains; this is why one grain
      // gives no scatter.
      for (double x : lr) ss += (x - mean) * (x - mean);
      sd = std::sqrt(ss / static_cast<double>(n - 1));
    }

    // The checks of the reference grain above apply to FIT as well, so a FIT run also ends when
    // the lower window never visited that grain.
    double factor = point_factor;
    if (mode == JoinMode::Fit) {
      if (n >= 1) {
        factor = std::exp(mean);
      } else {
        JoinFinding f = base;
        f.kind = JoinFindingKind::FitFallback;
        f.grains = n;
        r.findings.push_back(f);
      }
    }
    // Written as a negated condition so that NaN fails it too. An exp that overflows to infinity
    // or underflows to zero is caught here as well.
    if (!(factor > 0.0 && std::isfinite(factor))) {
      base.kind = JoinFindingKind::BadFactor;
      base.value = factor;
      r.findings.push_back(base);
      return r;
    }

    // Reported only for a join that has a valid factor. All findings of one window are added
    // together, which join_warning_message relies on when it groups them.
    for (const OverlapGrain& g : grains) {
      if (g.whole && g.lower_populated != g.upper_populated) {
        JoinFinding f = base;
        f.kind = JoinFindingKind::OverlapGap;
        f.grain = g.k;
        f.energy = g.energy;
        f.populated_by_lower = g.lower_populated;
        r.findings.push_back(f);
      }
    }
    // Applies to POINT as well: its factor needs no second grain, but the scatter of the ratios
    // does.
    if (n < 2) {
      JoinFinding f = base;
      f.kind = JoinFindingKind::FewOverlapGrains;
      f.grains = n;
      r.findings.push_back(f);
    }

    // Recorded before the counts are scaled, so a window whose scaled counts overflow still has
    // its entry in pairs.
    PairJoin p;
    p.upper = w;
    p.grains = n;
    p.factor = factor;
    p.sd_log = sd;
    r.pairs.push_back(p);

    const int n_upper = std::min(npw(w), static_cast<int>(upper.size()));
    for (int k = 1; k <= n_upper; ++k)
      upper[static_cast<std::size_t>(k - 1)] = upper[static_cast<std::size_t>(k - 1)] * factor;
    // The check has to follow the scaling, because finite numbers can overflow in the product:
    // 1e200 times 1e150 is infinite. The next window would take its factor from these counts.
    if (!finite_counts(w)) return r;
  }
  return r;
}

// The errors of the joins, once every factor is known: the standard error of each join's log
// factor and the accumulated uncertainty of each window's scale. A join with fewer than two
// overlap grains both populated has no scatter of its own; it takes the pooled standard
// deviation of the chain's other joins (NaN when no join has two grains).
void set_join_errors(ChainResult& r) {
  // Each scatter is weighted by its degrees of freedom. Three grains with 0.1 and two grains with
  // 0.2 give (2 * 0.01 + 1 * 0.04) / 3 = 0.02, so the pooled value is about 0.14.
  double pooled_ss = 0.0;
  int pooled_df = 0;
  for (const PairJoin& p : r.pairs) {
    if (p.grains >= 2) {
      pooled_ss += static_cast<double>(p.grains - 1) * p.sd_log * p.sd_log;
      pooled_df += p.grains - 1;
    }
  }
  const double pooled = pooled_df > 0 ? std::sqrt(pooled_ss / static_cast<double>(pooled_df)) : kNaN;
  double acc2 = 0.0;
  for (PairJoin& p : r.pairs) {
    const double sd = p.grains >= 2 ? p.sd_log : pooled;
    // FIT averages its grains; a point join (and FIT on one grain or falling back to the point
    // factor) rests on one grain's ratio.
    p.se_log = r.mode == JoinMode::Fit && p.grains >= 1 ? sd / std::sqrt(static_cast<double>(p.grains)) : sd;
    // Squares add up as for independent errors, because each factor builds on all the joins below
    // it: errors of 0.03 and 0.04 accumulate to 0.05. When there is no pooled value, no join has a
    // scatter and every error is NaN.
    acc2 += p.se_log * p.se_log;
    p.accumulated = std::sqrt(acc2);
  }
}

}  // namespace

// The errors come second because the pooled scatter needs all the joins. If the chain ended early,
// the windows above that point are still on their own scales, so the caller must look at the
// findings before using the counts.
ChainResult chain_windows(const WindowLayout& layout, JoinMode mode, const std::vector<std::span<double>>& counts,
                          std::span<const int> refs) {
  ChainResult r = chain_factors(layout, mode, counts, refs);
  set_join_errors(r);
  return r;
}

std::vector<std::string> fatal_join_message(const JoinFinding& f, const WindowLayout& layout) {
  const std::string L = std::to_string(f.lower), U = std::to_string(f.upper);
  // Handled apart because it concerns a single window. It can be window 1, for which pair_lines
  // would ask the layout for a window 0.
  if (f.kind == JoinFindingKind::NonFiniteCounts)
    return {kFrame, "FATAL: the state counts of window " + U + " cannot be held in double precision.",
            "Its grain " + std::to_string(f.grain) + " at " + energy_text(f.energy) + " cm-1 holds " +
                real_text(f.value) + " on the scale of window 1.",
            "Try a lower maximum energy (Emax2).", kFrame};
  // Why the two windows cannot be joined; the windows and what to try follow.
  std::vector<std::string> why;
  switch (f.kind) {
    case JoinFindingKind::RefOutsideOverlap:
      why = {"The first grain that window " + U + " populated, its grain " + std::to_string(f.grain) + " at " +
                 energy_text(f.energy) + " cm-1,",
             "lies outside the overlap of the two windows, so no grain of window " + L + " can carry it."};
      break;
    case JoinFindingKind::RefUnvisited:
      why = {"Window " + U + " is chained to window " + L + " at the grain of " + energy_text(f.energy) +
                 " cm-1 (the first grain window " + U + " populated),",
             "but window " + L + " never visited that grain: its walk did not reach the states there, and",
             "window " + U + " and every window above it would be multiplied by zero."};
      break;
    case JoinFindingKind::BadFactor:
      why = {"The factor that puts window " + U + " on the scale of window " + L + " is " + real_text(f.value) + ";",
             "it must be positive and finite."};
      break;
    // The kinds that only warn give an empty message; join_warning_message words those.
    default:
      return {};
  }
  std::vector<std::string> m = {kFrame, "FATAL: windows " + L + " and " + U + " cannot be joined."};
  for (std::string& s : why) m.push_back(std::move(s));
  for (std::string& s : pair_lines(layout, f.upper)) m.push_back(std::move(s));
  m.push_back(kTry);
  m.push_back(kFrame);
  return m;
}

// Writes one framed block per window pair that has something to warn about, and returns an empty
// list when none has.
std::vector<std::string> join_warning_message(const ChainResult& result, const WindowLayout& layout) {
  constexpr int kMaxGrainLines = 12;
  std::vector<std::string> m;
  int w = 0;
  std::size_t i = 0;
  const std::vector<JoinFinding>& fs = result.findings;
  while (i < fs.size()) {
    // Steps over the findings that fatal_join_message words.
    if (fs[i].fatal()) {
      ++i;
      continue;
    }
    w = fs[i].upper;
    const std::string L = std::to_string(w - 1), U = std::to_string(w);
    std::vector<std::string> gaps, notes;
    int gap_count = 0;
    // Takes the whole run of findings with the same upper window, which needs them to be adjacent.
    // A fatal one within the run matches no branch and adds no text.
    for (; i < fs.size() && fs[i].upper == w; ++i) {
      const JoinFinding& f = fs[i];
      if (f.kind == JoinFindingKind::OverlapGap) {
        // The count goes on past the limit while the lines stop. With 15 gaps, 12 are listed and
        // the closing line says "and 3 more grains".
        if (++gap_count <= kMaxGrainLines)
          gaps.push_back("  grain at " + energy_text(f.energy) + " cm-1: populated by window " +
                         (f.populated_by_lower ? L : U) + ", never visited by window " +
                         (f.populated_by_lower ? U : L));
      } else if (f.kind == JoinFindingKind::FewOverlapGrains) {
        notes.push_back("Only " + std::to_string(f.grains) +
                        (f.grains == 1 ? " grain of the overlap holds" : " grains of the overlap hold") +
                        " states in both windows (whole grains inside both bounds):");
        notes.push_back("the error of this join cannot be estimated. A wider overlap gives it more grains.");
      } else if (f.kind == JoinFindingKind::FitFallback) {
        notes.push_back("JOIN FIT found no grain of the overlap that both windows populated; window " + U +
                        " is chained at its reference grain as JOIN POINT does.");
      }
    }
    // The inner loop has already moved i past this window, so continuing cannot loop forever.
    if (gaps.empty() && notes.empty()) continue;
    m.push_back(kFrame);
    m.push_back("WARNING: the join of windows " + L + " and " + U + ".");
    for (std::string& s : pair_lines(layout, w)) m.push_back(std::move(s));
    if (!gaps.empty()) {
      m.push_back(std::to_string(gap_count) + " grain" + (gap_count == 1 ? "" : "s") +
                  " inside both windows' bounds held states in one window only:");
      for (std::string& s : gaps) m.push_back(std::move(s));
      if (gap_count > kMaxGrainLines)
        m.push_back("  ... and " + std::to_string(gap_count - kMaxGrainLines) + " more grains");
      m.push_back("A window that never visits states it should reach undercounts them; the run goes on.");
    }
    for (std::string& s : notes) m.push_back(std::move(s));
    m.push_back(kTry);
    m.push_back(kFrame);
  }
  return m;
}

bool write_join_errors(std::ostream& out, const ChainResult& result) {
  write_list(out, {});
  write_list(out, {"Join of the windows: JOIN " + join_mode_word(result.mode)});
  write_formatted(out, "(A)", {"  wind  grains      scale factor sd(ln ratio)   rel. error  accumulated"});
  // Window 1 has no join, so its row is written by hand: no grains, factor 1 and zero errors.
  if (result.windows >= 1) write_formatted(out, kJoinRow, {1, 0, 1.0, 0.0, 0.0, 0.0});
  for (const PairJoin& p : result.pairs)
    write_formatted(out, kJoinRow, {p.upper, p.grains, p.factor, p.sd_log, p.se_log, p.accumulated});
  // Window 1 counts as joined, hence the + 1. With 5 windows and 2 pairs, joined is 3 and the line
  // says that the windows above 3 were not joined.
  const int joined = static_cast<int>(result.pairs.size()) + 1;
  if (joined < result.windows) write_list(out, {"Windows above window", joined, "were not joined."});
  // True only if the stream is still good after all the writes, so one test by the caller covers
  // the whole table.
  return static_cast<bool>(out);
}

// Stands in for the table of write_join_errors in a run that computed no factors, and reports the
// stream's state in the same way.
bool write_no_join(std::ostream& out, const std::string& checkpoint_file) {
  write_list(out, {});
  write_list(out, {"Join of the windows: none in this run; the joined counts were read from the checkpoint file " +
                   trimmed(checkpoint_file)});
  return static_cast<bool>(out);
}

}  // namespace tq
