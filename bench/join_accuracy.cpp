// Accuracy of the joins against exact state counts.
//
// Small systems of coupled modes (stable molecules and the bound modes of a transition state,
// anharmonic and harmonic) are read from input texts by the library's reader, laid out in
// windows by the library's window set-up and walked window by window by the library's walk and
// per-window finish, exactly as the ranks of a run would (each window on its own seeds). The
// windows are then chained by the point join, the fitted join and a few variants and spliced
// by the program's splice, and the joined curve is compared with an exact enumeration of the
// bound states binned into the same grains.
//
// Figures per layout (system, windows, overlap), over the seeds:
//  - the relative error of the sum of states per row (grain) above the ground up to Emax2: the
//    mean over the rows, the mean of each run's worst row, and the worst row of all runs;
//  - coverage: the error of a window's scale is its mean log deviation from the exact counts
//    over the grains it contributes to the joined curve, less that of window 1; the figures are
//    how often it lies within one and two accumulated uncertainties that the join reports, and
//    how many runs have every window within two;
//  - runs that stop: in the walk (a reference grain beyond the overlap) or in the checked join
//    (with what the unchecked point join would have written), and runs with overlap warnings.
// --verbose 1 adds every run's joins and the mean deviation of the windows' lowest and highest
// grains from the exact counts (the windows' edge profile).
//
//   join_accuracy [--threads N] [--seeds N] [--windows 1,2,4,8] [--overlap 30,60] [--systems a,b]
//                 [--dE 50] [--emax 15000] [--walkers N] [--step FULL,SPARSE] [--seed-spacing S]
//                 [--verbose 1]
//
// --step walks every run with each step given (STEP of the options block; FULL by default) on the
// same seeds, and gives each its rows. The seed modifier of run s is s times the seed spacing
// (default 1). Walker k of window w is seeded with seedmod + k + (w - 1) walkers, so runs of
// neighbouring seed modifiers share all but one walker's stream: a spacing of at least the
// walkers of all windows makes the runs independent.
//
// A run takes a few seconds of one core; the default set (5 systems, 4 window counts, 2
// overlaps, 8 seeds) takes about 3.5 minutes on 6 threads.
#include <mpi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/context.h"
#include "input/reader.h"
#include "modes/energy.h"
#include "modes/reaction.h"
#include "walk/chain.h"
#include "walk/join.h"
#include "walk/walker.h"
#include "walk/windows.h"

namespace {

using namespace tq;

// ---- systems and their exact counts --------------------------------------------------------

struct System {
  std::string name;
  Program program;
  std::vector<double> we;
  std::vector<std::vector<double>> upper;  // x_ij, row i from column i
  int walkers;
};

std::vector<std::vector<double>> zeros(std::size_t n) {
  std::vector<std::vector<double>> u;
  for (std::size_t i = 0; i < n; ++i) u.emplace_back(n - i, 0.0);
  return u;
}

std::vector<System> all_systems() {
  const std::vector<double> h2co = {2977.91, 1778.26, 1528.95, 1191.02, 2997.04, 1298.91};
  return {
      {"water",
       Program::Density,
       {3832.17, 1648.47, 3942.53},
       {{-42.576, -15.933, -165.824}, {-16.813, -20.332}, {-47.566}},
       16},
      {"dissoc",
       Program::Density,
       {1013.713, 1496.331, 2311.957},
       {{-25.137, 6.071, -11.913}, {-29.871, -15.214}, {-8.033}},
       8},
      {"h2co",
       Program::Density,
       h2co,
       {{-28.95, 1.15, -23.03, -10.099, -193.32, -49.78},
        {-9.926, -8.26, -7.199, -17.23, 6.581},
        {-0.164, -1.769, 6.00, -29.861},
        {-3.157, -13.35, -2.860},
        {-17.97, -17.63},
        {-1.567}},
       8},
      {"h2co-harm", Program::Density, h2co, zeros(6), 8},
      // The coupled modes of the transition-state example (examples/ts-oh-ch4).
      {"ts-oh-ch4",
       Program::Transition,
       {3180.0, 3090.0, 3075.0, 1480.0, 1450.0, 1320.0},
       {{-30.0, -10.0, -9.0, -5.0, -4.0, -3.0},
        {-28.0, -11.0, -4.5, -4.0, -3.5},
        {-27.0, -4.0, -4.0, -3.0},
        {-6.0, -3.0, -2.0},
        {-5.5, -2.5},
        {-4.0}},
       8},
      // The bound modes of a transition state, walked by the transition-state program.
      {"ohh2-ts",
       Program::Transition,
       {3740.0, 2250.0, 1160.0, 880.0, 610.0},
       {{-84.0, -3.0, -6.0, -4.0, -2.0}, {-45.0, -18.0, -12.0, -8.0}, {-9.0, -5.0, -3.0}, {-7.0, -2.5}, {-5.0}},
       8},
  };
}

struct Matrix {
  std::vector<double> we;
  std::vector<std::vector<double>> x;
};

Matrix matrix_of(const System& s) {
  Matrix m{s.we, {}};
  const std::size_t n = s.we.size();
  m.x.assign(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i; j < n; ++j) m.x[i][j] = m.x[j][i] = s.upper[i][j - i];
  return m;
}

// Second-order energy above the zero-point level, and the bound test (every mode's derivative
// positive), written out here independently of the library.
double energy(const Matrix& m, const std::vector<int>& q) {
  const std::size_t n = m.we.size();
  double e = 0.0, zpe = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double vi = q[i] + 0.5;
    e += m.we[i] * vi;
    zpe += 0.5 * m.we[i];
    for (std::size_t j = i; j < n; ++j) {
      e += m.x[i][j] * vi * (q[j] + 0.5);
      zpe += 0.25 * m.x[i][j];
    }
  }
  return e - zpe;
}

bool bound(const Matrix& m, const std::vector<int>& q) {
  const std::size_t n = m.we.size();
  for (std::size_t i = 0; i < n; ++i) {
    double g = m.we[i] + 2.0 * m.x[i][i] * (q[i] + 0.5);
    for (std::size_t j = 0; j < n; ++j)
      if (j != i) g += m.x[i][j] * (q[j] + 0.5);
    if (g <= 0.0) return false;
  }
  return true;
}

// Exact number of bound states per grain (grain I holds (I-1) dE <= E < I dE), I = 1..ngrains.
// Along the line from the zero-point state to a bound state the gradient stays between its two
// end values, so E(q) > sum q_i w0_i / 2 with w0_i the gradient at the zero-point state; that
// bound prunes the enumeration without losing a bound state.
std::vector<double> exact_counts(const System& s, double dE, int ngrains) {
  const Matrix m = matrix_of(s);
  const std::size_t n = m.we.size();
  const double etop = dE * ngrains;
  std::vector<double> w0(n);
  for (std::size_t i = 0; i < n; ++i) {
    w0[i] = m.we[i] + m.x[i][i];
    for (std::size_t j = 0; j < n; ++j)
      if (j != i) w0[i] += 0.5 * m.x[i][j];
  }
  std::vector<double> c(static_cast<std::size_t>(ngrains), 0.0);
  std::vector<int> q(n, 0);
  std::function<void(std::size_t, double)> rec = [&](std::size_t i, double lower) {
    if (i == n) {
      if (!bound(m, q)) return;
      const double e = energy(m, q);
      if (e >= 0.0 && e < etop) c[static_cast<std::size_t>(std::floor(e / dE))] += 1.0;
      return;
    }
    for (q[i] = 0; lower + 0.5 * w0[i] * q[i] < etop; ++q[i]) rec(i + 1, lower + 0.5 * w0[i] * q[i]);
    q[i] = 0;
  };
  rec(0, 0.0);
  return c;
}

// ---- one run -------------------------------------------------------------------------------

struct Setup {
  double dE = 50.0;
  double emax2 = 15000.0;
  double overlap = 30.0;
  double flatness = 0.8;
  int walkers = 0;      // walkers per window; 0: the system's own number
  bool sparse = false;  // STEP SPARSE
};

std::string input_text(const System& s, const Setup& r, int seed) {
  std::ostringstream t;
  t.precision(12);
  const std::size_t n = s.we.size();
  const int imax1 = static_cast<int>(r.emax2 / r.dE) + 1;
  t << "JOINACC\njoin accuracy: " << s.name << "\ncoupled modes only\n" << n << " 0 0 We\n";
  for (double w : s.we) t << w << " ";
  t << "\nUPPER\n";
  for (std::size_t i = 0; i < n; ++i) {
    for (double x : s.upper[i]) t << x << " ";
    t << "\n";
  }
  t << "0 AMUA\n" << r.dE << " " << imax1 << " " << imax1 + 2 << " " << r.emax2 << "\n";
  t << "NOSTART joinacc.chk\n";
  if (s.program == Program::Transition) {
    t << "VPT2\n5.0 20.5 KCAL\n1380.0 -150.0\n";
    for (std::size_t i = 0; i < n; ++i) t << 10.0 * static_cast<double>(i + 1) << " ";
    t << "\n";
  }
  t << "---- parallel parameters ----\n"
    << (r.walkers > 0 ? r.walkers : s.walkers) << "\n"
    << r.overlap << "\n"
    << r.flatness << "\n0\n"
    << seed << "\nCOST\n";
  if (r.sparse) t << "OPTIONS\nSTEP SPARSE\nEND\n";
  return t.str();
}

// The windows of one run after their walks, as rank 0 holds them after the reductions.
struct Walked {
  bool stopped = false;
  std::string why;
  WindowLayout layout;
  std::vector<WindowResult> results;              // the windows' relative counts, as reduced
  std::vector<std::vector<std::int64_t>> visits;  // cumulative histogram of each window
  double seconds = 0.0;
};

void walk_run(const System& s, const Setup& setup, int nwind, int seed, Walked& out) {
  std::ostringstream console;
  RunContext ctx;
  ctx.profile = &program_profile(s.program);
  ctx.nwind = nwind;
  ctx.nprocs = nwind;
  ctx.attach(Channel::console, &console);
  const auto t0 = std::chrono::steady_clock::now();
  try {
    InputFile f;
    open_input_text(f, "joinacc.dat", input_text(s, setup, seed));
    const std::optional<RunInput> read = read_quietly(ctx, f);
    if (!read) stop_every_rank(ctx, {Channel::console}, {{"the input text cannot be read"}});
    const RunInput& in = *read;
    const bool ts = ctx.program().reaction_coordinate;
    const ReactionCoordinate reaction = ts ? apply_vpt_order(ctx, in.reaction) : in.reaction;
    const ReactionCoordinate* rc = ts ? &reaction : nullptr;
    out.layout = set_up_windows(ctx, in.walk, size_grain_grid(ctx, in.grid));
    const EnergyModel energy = build_energy_model(in.modes);
    for (int w = 1; w <= nwind; ++w) {
      const double start = wall_seconds();
      WindowWalkOutput walked = walk_window(ctx, window_walk(ctx, in.walk, energy, rc, out.layout, w, nullptr));
      out.visits.emplace_back(walked.visits.data1(), walked.visits.data1() + walked.visits.size());
      out.results.push_back(finish_window(ctx, in.walk, out.layout, w, nullptr, std::move(walked), start));
    }
  } catch (const RunStop&) {
    out.stopped = true;
    out.why = console.str();
    while (!out.why.empty() && out.why.back() == '\n') out.why.pop_back();
    const std::size_t nl = out.why.rfind('\n');
    if (nl != std::string::npos) out.why = out.why.substr(nl + 1);
  }
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// ---- joins -------------------------------------------------------------------------------

enum Variant { kPoint, kFit, kFitVisits, kFitSlope, kFitLowerHalf, kFitRamp, kVariants };
const char* const kVariantName[kVariants] = {"POINT", "FIT", "FIT-visits", "FIT-slope", "FIT-lowerhalf", "FIT-ramp"};

struct Factor {
  double factor = 1.0, se = 0.0;
};

// Chains the windows with a factor of the bench's own (the variants the library does not hold),
// over the overlap grains of the fitted join or a part of them:
//  - visits: log ratios weighted by the visits of both windows, H1 H2 / (H1 + H2);
//  - slope: the log ratio as a straight line over the overlap, taken at the splice grain;
//  - lower half: only the lower half of the overlap (away from the lower window's top);
//  - ramp: log ratios weighted by A + 1 - k, falling linearly towards the lower window's top.
void chain_variant(const Walked& run, std::vector<WindowResult>& windows, Variant v, std::vector<double>& se) {
  const WindowLayout& L = run.layout;
  auto T = [&](int w) -> Array1<double>& { return windows[static_cast<std::size_t>(w - 1)].relative_counts; };
  int s_prev = 0;
  for (int w = 2; w <= L.nwind(); ++w) {
    const int C = L.window(w - 1).ngrains_per_chunk;
    const int A = L.window(w - 1).ngrains_to_add;
    // The splice grain of the two windows, as the splice will find it.
    const int s = switch_index(T(w - 1), C, A, L.grid.dE, s_prev);
    s_prev = s;
    const std::span<const double> lower(T(w - 1).data1(), static_cast<std::size_t>(T(w - 1).size()));
    const std::span<const double> upper(T(w).data1(), static_cast<std::size_t>(T(w).size()));
    std::vector<double> x, r, wt;
    for (const OverlapGrain& g : overlap_grains(L, w, lower, upper)) {
      if (!(g.whole && g.lower_populated && g.upper_populated)) continue;
      if (v == kFitLowerHalf && 2 * g.k > A + 1) continue;
      x.push_back(g.k);
      r.push_back(std::log(lower[static_cast<std::size_t>(C + g.k - 1)]) -
                  std::log(upper[static_cast<std::size_t>(g.k - 1)]));
      const double hl =
          static_cast<double>(run.visits[static_cast<std::size_t>(w - 2)][static_cast<std::size_t>(C + g.k - 1)]);
      const double hu =
          static_cast<double>(run.visits[static_cast<std::size_t>(w - 1)][static_cast<std::size_t>(g.k - 1)]);
      wt.push_back(v == kFitRamp ? static_cast<double>(A + 1 - g.k) : hl * hu / (hl + hu));
    }
    const std::size_t n = r.size();
    Factor f;
    f.factor = T(w - 1)(C + windows[static_cast<std::size_t>(w - 1)].ref);
    const double mean = n ? std::accumulate(r.begin(), r.end(), 0.0) / static_cast<double>(n) : 0.0;
    double sd = 0.0;
    for (double y : r) sd += (y - mean) * (y - mean);
    sd = n > 1 ? std::sqrt(sd / static_cast<double>(n - 1)) : NAN;
    if ((v == kFitVisits || v == kFitRamp) && n > 0) {
      double sw = 0.0, swr = 0.0, sw2 = 0.0;
      for (std::size_t i = 0; i < n; ++i) sw += wt[i], swr += wt[i] * r[i], sw2 += wt[i] * wt[i];
      const double m = swr / sw;
      double ss = 0.0;
      for (std::size_t i = 0; i < n; ++i) ss += wt[i] * (r[i] - m) * (r[i] - m);
      const double sdw = n > 1 ? std::sqrt(ss / sw * static_cast<double>(n) / static_cast<double>(n - 1)) : NAN;
      f = {std::exp(m), sdw * std::sqrt(sw2) / sw};
    } else if (v == kFitSlope && n >= 3) {
      const double xs = s > 0 ? s + 0.5 : 0.5;
      const double xm = std::accumulate(x.begin(), x.end(), 0.0) / static_cast<double>(n);
      double sxx = 0.0, sxy = 0.0;
      for (std::size_t i = 0; i < n; ++i) sxx += (x[i] - xm) * (x[i] - xm), sxy += (x[i] - xm) * (r[i] - mean);
      const double b = sxy / sxx;
      const double a = mean + b * (xs - xm);
      double ss = 0.0;
      for (std::size_t i = 0; i < n; ++i) ss += std::pow(r[i] - mean - b * (x[i] - xm), 2);
      const double sdr = std::sqrt(ss / static_cast<double>(n - 2));
      f = {std::exp(a), sdr * std::sqrt(1.0 / static_cast<double>(n) + (xs - xm) * (xs - xm) / sxx)};
    } else if (n > 0) {
      f = {std::exp(mean), sd / std::sqrt(static_cast<double>(n))};
    }
    se.push_back(f.se);
    for (int k = 1; k <= T(w).size(); ++k) T(w)(k) = T(w)(k) * f.factor;
  }
}

struct JoinScore {
  bool joined = false;
  double mean_rel = 0.0, worst_rel = 0.0;      // sum of states, rows above the ground
  std::vector<double> scale_err, accumulated;  // windows 2..nwind
  int missing = 0;                             // grains with exact states that the curve holds as 0
};

// Compares the spliced curve with the exact counts.
JoinScore score(const Walked& run, const std::vector<double>& exact, const JoinedCurve& joined,
                const std::vector<double>& accumulated, double emax2) {
  JoinScore s;
  s.joined = true;
  const Array1<double>& J = joined.counts;
  const Array1<int>& bookmark = joined.splice_ends;
  const int rows = static_cast<int>(emax2 / run.layout.grid.dE) + 1;  // grains up to Emax2
  double sj = 0.0, sx = 0.0;
  int counted = 0;
  for (int I = 1; I <= rows && I <= static_cast<int>(exact.size()); ++I) {
    sj += J(I);
    sx += exact[static_cast<std::size_t>(I - 1)];
    if (exact[static_cast<std::size_t>(I - 1)] > 0.0 && !(J(I) > 0.0)) ++s.missing;
    if (I == 1) continue;
    const double e = std::fabs(sj / sx - 1.0);
    s.mean_rel += e;
    s.worst_rel = std::max(s.worst_rel, e);
    ++counted;
  }
  s.mean_rel /= counted;
  // Scale error of each window: the mean log deviation over the grains it contributes.
  const int nwind = run.layout.nwind();
  if (bookmark.size() < nwind - 1 || static_cast<int>(accumulated.size()) < nwind - 1) return s;
  std::vector<double> dev;
  for (int w = 1; w <= nwind; ++w) {
    const int first = w == 1 ? 1 : bookmark(w - 1) + 1;
    const int last = w < nwind ? bookmark(w) : std::min(rows, static_cast<int>(exact.size()));
    double d = 0.0;
    int n = 0;
    for (int I = first; I <= last && I <= static_cast<int>(exact.size()); ++I) {
      const double x = exact[static_cast<std::size_t>(I - 1)];
      if (x > 0.0 && J(I) > 0.0) d += std::log(J(I) / x), ++n;
    }
    dev.push_back(n > 0 ? d / n : 0.0);
  }
  for (int w = 2; w <= nwind; ++w) {
    s.scale_err.push_back(dev[static_cast<std::size_t>(w - 1)] - dev[0]);
    s.accumulated.push_back(accumulated[static_cast<std::size_t>(w - 2)]);
  }
  return s;
}

struct Outcome {
  const System* sys = nullptr;
  bool sparse = false;
  int nwind = 0, seed = 0;
  double overlap = 0.0;
  bool stopped = false;
  std::string why;
  bool fatal = false;  // the checked join stops
  std::string fatal_kind;
  int warnings = 0;
  double unchecked_worst = 0.0;  // the point join without its checks, where it stops
  JoinScore v[kVariants];
  std::vector<PairJoin> fit_pairs;
  std::vector<std::string> message;  // of a fatal finding
  // Per-grain log deviation of each window from the exact counts, less the window's mean over
  // its own populated grains, at its lowest and its highest grains (edge profile).
  std::vector<double> bottom = std::vector<double>(48, 0.0), top = std::vector<double>(48, 0.0);
  std::vector<int> nbottom = std::vector<int>(48, 0), ntop = std::vector<int>(48, 0);
  double seconds = 0.0;
};

const char* kind_name(JoinFindingKind k) {
  switch (k) {
    case JoinFindingKind::RefOutsideOverlap:
      return "reference outside overlap";
    case JoinFindingKind::RefUnvisited:
      return "reference grain unvisited";
    case JoinFindingKind::BadFactor:
      return "bad factor";
    case JoinFindingKind::NonFiniteCounts:
      return "counts overflow";
    default:
      return "warning";
  }
}

Outcome evaluate(const System& s, const Setup& setup, int nwind, int seed) {
  Outcome o;
  o.sys = &s;
  o.nwind = nwind;
  o.seed = seed;
  o.overlap = setup.overlap;
  o.sparse = setup.sparse;
  Walked run;
  walk_run(s, setup, nwind, seed, run);
  o.seconds = run.seconds;
  if (run.stopped) {
    o.stopped = true;
    o.why = run.why;
    return o;
  }
  const WindowLayout& layout = run.layout;
  const std::vector<double> exact = exact_counts(s, layout.grid.dE, layout.joined_grains());
  {
    int off = 0;
    for (int w = 1; w <= nwind; ++w) {
      const Array1<double>& T = run.results[static_cast<std::size_t>(w - 1)].relative_counts;
      const int npw = layout.window(w).ngrains_per_wind;
      std::vector<double> d(static_cast<std::size_t>(npw), NAN);
      double m = 0.0;
      int n = 0;
      for (int k = 1; k <= npw; ++k) {
        const int j = off + k;
        if (j > static_cast<int>(exact.size())) break;
        const double x = exact[static_cast<std::size_t>(j - 1)], t = T(k);
        if (x > 0.0 && t > 0.0) d[static_cast<std::size_t>(k - 1)] = std::log(t / x), m += std::log(t / x), ++n;
      }
      off += layout.window(w).ngrains_per_chunk;
      if (n == 0) continue;
      m /= n;
      for (int i = 0; i < 48 && i < npw; ++i) {
        const double b = d[static_cast<std::size_t>(i)], t = d[static_cast<std::size_t>(npw - 1 - i)];
        if (w > 1 && !std::isnan(b))
          o.bottom[static_cast<std::size_t>(i)] += b - m, ++o.nbottom[static_cast<std::size_t>(i)];
        if (w < nwind && !std::isnan(t))
          o.top[static_cast<std::size_t>(i)] += t - m, ++o.ntop[static_cast<std::size_t>(i)];
      }
    }
  }
  std::ostringstream sink;
  RunContext ctx;
  ctx.profile = &program_profile(s.program);
  ctx.nwind = nwind;
  ctx.attach(Channel::console, &sink);
  std::vector<WindowResult> windows;
  auto spans = [&] {
    std::vector<std::span<double>> c;
    for (WindowResult& r : windows)
      c.emplace_back(r.relative_counts.data1(), static_cast<std::size_t>(r.relative_counts.size()));
    return c;
  };
  std::vector<int> refs;
  for (const WindowResult& r : run.results) refs.push_back(r.ref);

  for (int v = 0; v < kVariants; ++v) {
    windows = run.results;
    std::vector<double> acc;
    if (v == kPoint || v == kFit) {
      const ChainResult r = chain_windows(layout, v == kPoint ? JoinMode::Point : JoinMode::Fit, spans(), refs);
      if (v == kPoint) {
        for (const JoinFinding& f : r.findings)
          if (f.kind == JoinFindingKind::OverlapGap) ++o.warnings;
      }
      if (r.fatal()) {
        o.fatal = true;
        o.fatal_kind = kind_name(r.findings.back().kind);
        if (v == kPoint) {
          o.message = fatal_join_message(r.findings.back(), layout);
          // What the point join without its checks would have written.
          windows = run.results;
          for (int w = 2; w <= nwind; ++w) {
            Array1<double>& T = windows[static_cast<std::size_t>(w - 1)].relative_counts;
            const double factor = windows[static_cast<std::size_t>(w - 2)].relative_counts(
                layout.window(w - 1).ngrains_per_chunk + windows[static_cast<std::size_t>(w - 1)].ref);
            for (int k = 1; k <= T.size(); ++k) T(k) = T(k) * factor;
          }
          try {
            o.unchecked_worst = score(run, exact, splice_windows(ctx, layout, windows), {}, setup.emax2).worst_rel;
          } catch (const RunStop&) {
            o.unchecked_worst = NAN;
          }
        }
        continue;
      }
      for (const PairJoin& p : r.pairs) acc.push_back(p.accumulated);
      if (v == kFit) o.fit_pairs = r.pairs;
    } else {
      if (o.fatal) continue;
      std::vector<double> se;
      chain_variant(run, windows, static_cast<Variant>(v), se);
      double a2 = 0.0;
      for (double e : se) acc.push_back(std::sqrt(a2 += e * e));
    }
    try {
      o.v[v] = score(run, exact, splice_windows(ctx, layout, windows), acc, setup.emax2);
    } catch (const RunStop&) {
      o.v[v].joined = false;
    }
  }
  return o;
}

// ---- the table -------------------------------------------------------------------------------

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == ',') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

struct Row {
  int runs = 0, stopped = 0, fatal = 0, warned = 0;
  double mean[kVariants] = {}, worst[kVariants] = {}, max_worst[kVariants] = {};
  int joined[kVariants] = {};
  int cover1[2] = {}, cover2[2] = {}, scales[2] = {}, runs_covered[2] = {};
  std::vector<std::string> notes;
};

void add(Row& row, const Outcome& o) {
  ++row.runs;
  if (o.stopped) {
    ++row.stopped;
    if (row.notes.size() < 2) row.notes.push_back("stopped: " + o.why);
    return;
  }
  if (o.fatal) {
    ++row.fatal;
    char b[160];
    std::snprintf(b, sizeof b, "join stops (%s); unchecked point join: worst row %.1f %%", o.fatal_kind.c_str(),
                  100.0 * o.unchecked_worst);
    if (row.notes.size() < 2) row.notes.push_back(b);
  }
  if (o.warnings > 0) ++row.warned;
  for (int v = 0; v < kVariants; ++v) {
    const JoinScore& s = o.v[v];
    if (!s.joined) continue;
    ++row.joined[v];
    row.mean[v] += s.mean_rel;
    row.worst[v] += s.worst_rel;
    row.max_worst[v] = std::max(row.max_worst[v], s.worst_rel);
    if (v <= kFit && !s.scale_err.empty()) {
      bool all = true;
      for (std::size_t i = 0; i < s.scale_err.size(); ++i) {
        ++row.scales[v];
        const double e = std::fabs(s.scale_err[i]), a = s.accumulated[i];
        if (e <= a) ++row.cover1[v];
        if (e <= 2.0 * a)
          ++row.cover2[v];
        else
          all = false;
      }
      if (all) ++row.runs_covered[v];
    }
  }
}

void print_row(const std::string& label, const Row& r) {
  std::printf("%-29s %3d/%-3d", label.c_str(), r.runs - r.stopped - r.fatal, r.runs);
  for (int v = 0; v < kVariants; ++v) {
    if (r.joined[v] == 0) {
      std::printf(" | %17s", "-");
      continue;
    }
    std::printf(" | %5.2f %5.2f %5.2f", 100.0 * r.mean[v] / r.joined[v], 100.0 * r.worst[v] / r.joined[v],
                100.0 * r.max_worst[v]);
  }
  for (int v = 0; v < 2; ++v) {
    if (r.scales[v] == 0) {
      std::printf(" | %11s", "-");
      continue;
    }
    std::printf(" | %3.0f %3.0f %3.0f", 100.0 * r.cover1[v] / r.scales[v], 100.0 * r.cover2[v] / r.scales[v],
                100.0 * r.runs_covered[v] / std::max(1, r.joined[v]));
  }
  std::printf(" | %d\n", r.warned);
  for (const std::string& n : r.notes) std::printf("      %s\n", n.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_MULTIPLE, &provided);
  int threads = 6, seeds = 8, spacing = 1;
  bool verbose = false;
  std::vector<int> windows = {1, 2, 4, 8};
  std::vector<double> overlaps = {30.0, 60.0};
  std::vector<std::string> only;
  std::vector<bool> steps = {false};  // sparse or not
  Setup grid;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i], v = argv[i + 1];
    if (a == "--threads")
      threads = std::max(1, std::atoi(v.c_str()));
    else if (a == "--seeds")
      seeds = std::max(1, std::atoi(v.c_str()));
    else if (a == "--seed-spacing")
      spacing = std::max(1, std::atoi(v.c_str()));
    else if (a == "--verbose")
      verbose = v == "1";
    else if (a == "--windows") {
      windows.clear();
      for (const std::string& w : split(v)) windows.push_back(std::atoi(w.c_str()));
    } else if (a == "--overlap") {
      overlaps.clear();
      for (const std::string& w : split(v)) overlaps.push_back(std::atof(w.c_str()));
    } else if (a == "--step") {
      steps.clear();
      for (const std::string& w : split(v)) steps.push_back(w == "SPARSE" || w == "sparse");
    } else if (a == "--systems") {
      only = split(v);
    } else if (a == "--dE") {
      grid.dE = std::atof(v.c_str());
    } else if (a == "--emax") {
      grid.emax2 = std::atof(v.c_str());
    } else if (a == "--walkers") {
      grid.walkers = std::max(0, std::atoi(v.c_str()));
    }
  }
  const std::vector<System> systems = all_systems();
  struct Task {
    const System* sys;
    int nwind, seed;
    double overlap;
    bool sparse;
  };
  std::vector<Task> tasks;
  for (const System& s : systems) {
    if (!only.empty() && std::find(only.begin(), only.end(), s.name) == only.end()) continue;
    for (double ov : overlaps)
      for (int w : windows)
        for (int seed = 1; seed <= seeds; ++seed)
          for (bool sparse : steps) tasks.push_back({&s, w, seed * spacing, ov, sparse});
  }
  // Longest first: the wide windows of few ranks.
  std::stable_sort(tasks.begin(), tasks.end(), [](const Task& a, const Task& b) { return a.nwind < b.nwind; });
  std::vector<Outcome> outcomes(tasks.size());
  std::atomic<std::size_t> next{0};
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (std::size_t i; (i = next++) < tasks.size();) {
        Setup setup = grid;
        setup.overlap = tasks[i].overlap;
        setup.sparse = tasks[i].sparse;
        outcomes[i] = evaluate(*tasks[i].sys, setup, tasks[i].nwind, tasks[i].seed);
      }
    });
  }
  for (std::thread& t : pool) t.join();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double cpu = 0.0;
  for (const Outcome& o : outcomes) cpu += o.seconds;

  if (verbose) {
    for (const Outcome& o : outcomes) {
      if (o.fatal && !o.message.empty()) {
        std::printf("%s %dw %.0f%% seed %d:\n", o.sys->name.c_str(), o.nwind, o.overlap, o.seed);
        for (const std::string& m : o.message) std::printf(" %s\n", m.c_str());
      }
      if (o.stopped || o.fatal || o.nwind < 2) continue;
      std::printf("%s %dw %.0f%% seed %d: POINT worst %.2f %%, FIT worst %.2f %%\n", o.sys->name.c_str(), o.nwind,
                  o.overlap, o.seed, 100 * o.v[kPoint].worst_rel, 100 * o.v[kFit].worst_rel);
      for (std::size_t i = 0; i < o.fit_pairs.size(); ++i) {
        const PairJoin& p = o.fit_pairs[i];
        std::printf("   w %d n %2d sd %.4f se %.4f acc %.4f | err FIT %+.4f POINT %+.4f\n", p.upper, p.grains, p.sd_log,
                    p.se_log, p.accumulated, o.v[kFit].scale_err[i], o.v[kPoint].scale_err[i]);
      }
    }
  }
  if (verbose) {
    std::vector<double> b(48, 0.0), t(48, 0.0);
    std::vector<int> nb(48, 0), nt(48, 0);
    for (const Outcome& o : outcomes) {
      if (o.stopped) continue;
      for (int i = 0; i < 48; ++i) b[i] += o.bottom[i], nb[i] += o.nbottom[i], t[i] += o.top[i], nt[i] += o.ntop[i];
    }
    std::printf("edge profile (grain from the lower bound of windows 2.., from the upper bound of windows ..n-1):\n");
    for (int i = 0; i < 48; ++i)
      std::printf("  %2d  bottom %+.4f (%4d)   top %+.4f (%4d)\n", i + 1, nb[i] ? b[i] / nb[i] : 0.0, nb[i],
                  nt[i] ? t[i] / nt[i] : 0.0, nt[i]);
  }
  std::printf("Sum of states against exact counts, rows above the ground up to %.0f cm-1 (dE %g), %d seeds %d apart.\n",
              grid.emax2, grid.dE, seeds, spacing);
  std::printf("Per join: mean row error, mean of each run's worst row, worst row of all runs (%%).\n");
  std::printf("Coverage (POINT, FIT): %% of window scales within 1 and 2 reported sigma, %% of runs all within 2.\n");
  std::printf("%-29s %-7s", "system / windows", "joined");
  for (int v = 0; v < kVariants; ++v) std::printf(" | %-17s", kVariantName[v]);
  std::printf(" | cov POINT  | cov FIT    | warned\n");
  std::map<std::string, Row> by_windows;
  for (double ov : overlaps) {
    for (const System& s : systems) {
      for (int w : windows) {
        for (bool sparse : steps) {
          Row row;
          for (const Outcome& o : outcomes)
            if (o.sys == &s && o.nwind == w && o.overlap == ov && o.sparse == sparse) add(row, o);
          if (row.runs == 0) continue;
          const char* step = steps.size() > 1 ? (sparse ? " SPARSE" : " FULL") : "";
          char label[80];
          std::snprintf(label, sizeof label, "%s %dw %.0f%%%s", s.name.c_str(), w, ov, step);
          print_row(label, row);
          char key[64];
          std::snprintf(key, sizeof key, "all %dw %.0f%%%s", w, ov, step);
          for (const Outcome& o : outcomes)
            if (o.sys == &s && o.nwind == w && o.overlap == ov && o.sparse == sparse) add(by_windows[key], o);
        }
      }
    }
  }
  std::printf("\n");
  for (auto& [key, row] : by_windows) {
    row.notes.clear();
    print_row(key, row);
  }
  std::printf("\n%zu runs, %.0f s of walks on %d threads, %.0f s wall\n", outcomes.size(), cpu, threads, wall);
  MPI_Finalize();
  return 0;
}
