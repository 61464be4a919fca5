#pragma once
// Chaining the windows onto one scale, checked, in either join mode, with the join's own error.
//
// Window w is put on the scale of window w-1 (already on the common scale) by one factor. The
// two windows share the grains of their overlap: grain C+k of window w-1 is grain k of window w
// for k = 1..A, with C = ngrains_per_chunk(w-1) and A = ngrains_to_add(w-1).
//  - POINT: the factor is window w-1's count at the grain of window w's reference grain (its
//    first populated grain), on which window w is normalised;
//  - FIT: the factor is the geometric mean of the ratios T(C+k, w-1) / T(k, w) over every
//    overlap grain that both windows populated and that lies whole inside both windows.
// A grain lies whole inside both windows when its energy range, taken on either window's grid,
// lies within both windows' bounds [lowbound, upbound], and it is the top grain of neither
// window (the top grain of a window also holds the states that sit exactly on its upper bound,
// which the window above counts one grain higher). Where a window's lower bound is not a whole
// number of grains above the one below, the first overlap grain of the lower window reaches
// below the upper window's bound and is left out too.
//
// Checks, in both modes, for each pair (w-1, w) in increasing w:
//  - fatal: a reference grain outside the overlap, a reference grain that window w-1 never
//    visited, a chaining factor that is zero, negative, infinite or not a number, counts of a
//    window that are not finite after scaling;
//  - warning: an overlap grain, whole inside both windows, that one window populated and the
//    other never visited (a sign that a window could not reach all its states); fewer than two
//    overlap grains that both populated (the join's error cannot be estimated); FIT with no
//    such grain at all (the factor falls back to the POINT factor).
// The chaining stops at the first fatal finding.
//
// FIT weighs every grain alike. Measured against exact state counts, weighting the log ratios
// by the windows' visits changes nothing (each stage of the walk ends on a flat histogram), a
// straight line through the log ratios does worse, and the lower part of the overlap alone
// does better on 2 and 4 windows but worse on 8.
//
// The join's error, per window w >= 2, over the n overlap grains both populated (whole ones):
// the standard deviation s of the log ratios ln(T(C+k, w-1) / T(k, w)), and the standard error
// of ln(factor), which is the relative standard error of the factor: s / sqrt(n) for FIT, s for
// POINT (a single grain's ratio scatters as any one of them). A join with fewer than two such
// grains has no scatter of its own: its standard error takes the pooled standard deviation of
// the chain's other joins instead (not a number when no join has two grains). The accumulated
// relative uncertainty of window w's scale adds the errors of the joins 2..w in quadrature.
// Every sum runs in increasing grain order, then increasing window order.
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "walk/windows.h"

namespace tq {

// How the windows are chained onto one scale.
enum class JoinMode {
  Point,  // at one grain: the upper window's first populated grain (the reference grain)
  Fit,    // over the whole overlap: the mean log ratio of every grain both windows populated
};

// The mode as the input names it ("POINT", "FIT").
std::string join_mode_word(JoinMode mode);

// An energy as the join's messages give it: cm-1 with two decimals.
std::string energy_text(double e);

// One grain of the overlap of windows w-1 and w: grain k of window w, grain C+k of window w-1.
struct OverlapGrain {
  int k = 0;
  double energy = 0.0;  // lower edge of grain k of window w, cm-1
  bool whole = false;   // whole inside both windows (see above)
  bool lower_populated = false, upper_populated = false;
};

// The A overlap grains of windows w-1 and w (w >= 2), k = 1..A. lower and upper hold the
// windows' counts of grains 1..npw (index 0 is grain 1); a grain is populated when its count is
// not zero, and a grain beyond a span counts as never visited.
std::vector<OverlapGrain> overlap_grains(const WindowLayout& layout, int w, std::span<const double> lower,
                                         std::span<const double> upper);

enum class JoinFindingKind {
  RefOutsideOverlap,  // fatal: window w's reference grain lies outside the overlap
  RefUnvisited,       // fatal: window w-1 never visited the grain of window w's reference grain
  BadFactor,          // fatal: chaining factor zero, negative, infinite or not a number
  NonFiniteCounts,    // fatal: a count of window w is infinite or not a number after scaling
  OverlapGap,         // warning: an overlap grain populated by one window only
  FewOverlapGrains,   // warning: fewer than two overlap grains both populated
  FitFallback,        // warning: FIT found no overlap grain both populated; POINT factor used
};

// One finding of the checks. For the grain findings `grain` is the grain of window `upper`
// (1-based; for NonFiniteCounts possibly beyond the overlap) and `energy` its lower edge.
struct JoinFinding {
  JoinFindingKind kind = JoinFindingKind::OverlapGap;
  int lower = 0, upper = 0;  // the two windows, upper = lower + 1
  int grain = 0;
  double energy = 0.0;
  double value = 0.0;               // BadFactor: the factor; NonFiniteCounts: the count
  bool populated_by_lower = false;  // OverlapGap: which window populated the grain
  int grains = 0;                   // FewOverlapGrains, FitFallback: overlap grains both populated
  bool fatal() const { return kind <= JoinFindingKind::NonFiniteCounts; }
};

// The join of window `upper` onto window upper-1 and its error.
struct PairJoin {
  int upper = 0;
  int grains = 0;            // overlap grains both populated, whole inside both windows
  double factor = 0.0;       // multiplies the counts of window `upper`
  double sd_log = 0.0;       // standard deviation of the log ratios (NaN when grains < 2)
  double se_log = 0.0;       // relative standard error of the factor (pooled when grains < 2)
  double accumulated = 0.0;  // accumulated relative uncertainty of window upper's scale
};

// What the chaining did: the mode, one join per window above the first (fewer after a fatal
// finding), and the findings of the checks in increasing window order. `windows` is 0 when no
// chaining took place (a curve read back from a checkpoint file).
struct ChainResult {
  JoinMode mode = JoinMode::Point;
  int windows = 0;
  std::vector<PairJoin> pairs;
  std::vector<JoinFinding> findings;
  bool fatal() const;
};

// Chains windows 2..nwind onto the scale of window 1 in place: counts[w-1] holds window w's
// counts of grains 1..ngrains_per_wind(w) (at least that many elements) and is multiplied by
// the window's factor; refs[w-1] is its reference grain. In POINT mode every factor and product
// is the one of the reference-grain chaining (join.h), bit for bit. Fewer counts or reference
// grains than the layout's windows are a programming error (std::invalid_argument).
ChainResult chain_windows(const WindowLayout& layout, JoinMode mode, const std::vector<std::span<double>>& counts,
                          std::span<const int> refs);

// The message of one fatal finding, one text per record (a framed block): what failed between
// which windows, their energies, and what to try.
std::vector<std::string> fatal_join_message(const JoinFinding& finding, const WindowLayout& layout);

// The warning blocks of a chain, one framed block per pair of windows with warnings, in
// increasing window order (empty when there is none).
std::vector<std::string> join_warning_message(const ChainResult& result, const WindowLayout& layout);

// The join's block for Windows_info.txt and the report: the mode, then one record per window
// with the overlap grains both populated, the scale factor, the standard deviation of the log
// ratios, the relative standard error of the factor and the accumulated relative uncertainty
// of its scale. Returns whether the stream is still good (the records are not flushed).
bool write_join_errors(std::ostream& out, const ChainResult& result);

// The same block for a run that joined nothing: its counts were read back from the checkpoint
// file, whose join was reported by the run that wrote it.
bool write_no_join(std::ostream& out, const std::string& checkpoint_file);

}  // namespace tq
