// The checked chaining of the windows in both join modes: the scale recovered from noisy
// windows within the join's own reported error, the fatal findings and the warnings with their
// messages, the grains a window's bound cuts, the join's block of records, and the point join
// bit for bit as the chaining at the reference grains.
#include "walk/chain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/format.h"
#include "walk/join.h"
#include "walk/windows.h"

namespace tq {
namespace {

// Gaussian deviates from the raw 64-bit Mersenne twister (Box-Muller), the same on every
// standard library.
struct Gauss {
  std::mt19937_64 gen;
  explicit Gauss(std::uint64_t seed) : gen(seed) {}
  double uniform() { return (static_cast<double>(gen() >> 11) + 0.5) * 0x1.0p-53; }
  double operator()() { return std::sqrt(-2.0 * std::log(uniform())) * std::cos(6.283185307179586 * uniform()); }
};

// Smooth ln of a state count per grain j of the common grid.
double ln_count(int j) { return 2.5 * std::log(static_cast<double>(j)) + 0.004 * j; }

// A window layout of the program's set-up and the windows' results as the reductions hand them
// to the join.
struct Windows {
  std::ostringstream console, report;
  RunContext ctx;
  WindowLayout layout;
  std::vector<WindowResult> results;
  std::vector<int> offset;  // grain of the common grid before grain 1 of each window

  Windows(const char* mode, int nwind, double overlap, double Emax2 = 2980.0, double dE = 10.0) {
    ctx.profile = &program_profile(Program::Transition);
    ctx.nwind = nwind;
    ctx.attach(Channel::console, &console);
    ctx.attach(Channel::report, &report);
    WalkParameters walk;
    walk.windows_balance = mode;
    walk.overlap = overlap;
    GridInput gi;
    gi.dE = dE;
    gi.Emax2 = Emax2;
    layout = set_up_windows(ctx, walk, size_grain_grid(ctx, gi));
    console.str("");
    int o = 0;
    for (int w = 1; w <= nwind; ++w) {
      offset.push_back(o);
      o += layout.window(w).ngrains_per_chunk;
    }
  }
  int npw(int w) const { return layout.window(w).ngrains_per_wind; }
  int chunk(int w) const { return layout.window(w).ngrains_per_chunk; }
  int add(int w) const { return layout.window(w).ngrains_to_add; }
  WindowResult& win(int w) { return results[static_cast<std::size_t>(w - 1)]; }
  double& T(int k, int w) { return win(w).relative_counts(k); }  // grain k of window w

  // Window w holds exp(ln_count + c_w + noise per grain), grain 1 of the common grid empty;
  // its reference grain is its first populated grain, and it is normalised there as the
  // per-window finish does.
  void fill(const std::vector<double>& c, double sigma, Gauss& gauss) {
    results.clear();
    for (int w = 1; w <= layout.nwind(); ++w) {
      std::vector<double> x(static_cast<std::size_t>(npw(w)), 0.0);
      int ref = 0;
      for (int k = 1; k <= npw(w); ++k) {
        const int j = offset[static_cast<std::size_t>(w - 1)] + k;
        if (j < 2) continue;
        x[static_cast<std::size_t>(k - 1)] = ln_count(j) + c[static_cast<std::size_t>(w - 1)] + sigma * gauss();
        if (ref == 0) ref = k;
      }
      WindowResult r;
      r.w = w;
      r.ref = ref;
      r.relative_counts.assign(npw(w), 0.0);
      r.mean_frequency.assign(npw(w), 0.0);
      r.mean_energy.assign(npw(w), 0.0);
      for (int k = 1; k <= npw(w); ++k) {
        const double xk = x[static_cast<std::size_t>(k - 1)];
        r.relative_counts(k) = xk != 0.0 ? std::exp(xk - x[static_cast<std::size_t>(ref - 1)]) : 0.0;
        r.mean_frequency(k) = 1000.0 * w + k;
        r.mean_energy(k) = -1000.0 * w - k;
      }
      results.push_back(std::move(r));
    }
  }

  std::vector<std::span<double>> counts() {
    std::vector<std::span<double>> s;
    for (WindowResult& r : results)
      s.emplace_back(r.relative_counts.data1(), static_cast<std::size_t>(r.relative_counts.size()));
    return s;
  }
  std::vector<int> refs() const {
    std::vector<int> r;
    for (const WindowResult& x : results) r.push_back(x.ref);
    return r;
  }
  ChainResult chain(JoinMode mode) {
    const std::vector<int> r = refs();
    return chain_windows(layout, mode, counts(), r);
  }
  std::vector<double> all_counts() const {
    std::vector<double> v;
    for (const WindowResult& r : results) v.insert(v.end(), r.relative_counts.a.begin(), r.relative_counts.a.end());
    return v;
  }
};

template <class V>
bool same_bits(const V& a, const V& b) {
  using T = typename V::value_type;
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

// ---- the scale and its error ---------------------------------------------------------------

// Windows with a random constant each and independent noise per grain: the error of window
// w's scale is ln(factor product) against the known constants. FIT must land within its own
// accumulated uncertainty as often as a standard error should (about 68 % within one, 95 %
// within two), and the point join within its (larger) one; FIT must be the closer of the two.
TEST(ChainWindows, TheFittedScaleLiesWithinItsOwnReportedError) {
  constexpr int kTrials = 400;
  constexpr double kSigma = 0.02;
  for (const JoinMode mode : {JoinMode::Fit, JoinMode::Point}) {
    int within1 = 0, within2 = 0, cases = 0;
    double sum_abs = 0.0, sum_sd = 0.0;
    Gauss gauss(mode == JoinMode::Fit ? 17 : 23);
    for (int t = 0; t < kTrials; ++t) {
      Windows run("COST", 4, 60.0);
      std::vector<double> c;
      for (int w = 1; w <= 4; ++w) c.push_back(3.0 * gauss());
      run.fill(c, kSigma, gauss);
      const ChainResult r = run.chain(mode);
      ASSERT_FALSE(r.fatal());
      ASSERT_EQ(r.pairs.size(), 3u);
      // The scale error of a window: its mean log deviation from the truth over its grains,
      // which averages the per-grain noise away, against the same for window 1 (whose own
      // normalisation at one grain is not the join's error).
      auto mean_deviation = [&](int w) {
        double e = 0.0;
        int n = 0;
        for (int k = 1; k <= run.npw(w); ++k) {
          const int j = run.offset[static_cast<std::size_t>(w - 1)] + k;
          if (j < 2) continue;
          e += std::log(run.T(k, w)) - (ln_count(j) - ln_count(2));
          ++n;
        }
        return e / n;
      };
      const double e1 = mean_deviation(1);
      for (const PairJoin& p : r.pairs) {
        const double err = mean_deviation(p.upper) - e1;
        ++cases;
        sum_abs += std::fabs(err);
        sum_sd += p.sd_log;
        if (std::fabs(err) <= p.accumulated) ++within1;
        if (std::fabs(err) <= 2.0 * p.accumulated) ++within2;
        EXPECT_EQ(p.grains, run.add(p.upper - 1) - 1);
      }
    }
    const double f1 = static_cast<double>(within1) / cases, f2 = static_cast<double>(within2) / cases;
    EXPECT_GT(f1, 0.55) << join_mode_word(mode);
    EXPECT_LT(f1, 0.85) << join_mode_word(mode);
    EXPECT_GT(f2, 0.88) << join_mode_word(mode);
    // The log ratio of two grains scatters by sigma sqrt(2).
    EXPECT_NEAR(sum_sd / cases, kSigma * std::sqrt(2.0), 0.05 * kSigma);
    if (mode == JoinMode::Fit) {
      EXPECT_LT(sum_abs / cases, 0.4 * kSigma);  // about sigma sqrt(2/n) per join, accumulated
    } else {
      EXPECT_GT(sum_abs / cases, 0.9 * kSigma);  // about sigma sqrt(2) per join, accumulated
    }
  }
}

TEST(ChainWindows, NoiselessWindowsJoinExactlyAndReportNoScatter) {
  for (const JoinMode mode : {JoinMode::Fit, JoinMode::Point}) {
    Windows run("HIGH", 5, 40.0);
    Gauss gauss(5);
    run.fill({0.0, -4.0, 7.5, 2.0, -1.0}, 0.0, gauss);
    const ChainResult r = run.chain(mode);
    ASSERT_FALSE(r.fatal());
    EXPECT_TRUE(r.findings.empty());
    for (const PairJoin& p : r.pairs) {
      EXPECT_NEAR(p.sd_log, 0.0, 1e-12);
      EXPECT_NEAR(p.accumulated, 0.0, 1e-12);
      const int w = p.upper;
      for (int k = 1; k <= run.npw(w); ++k) {
        const int j = run.offset[static_cast<std::size_t>(w - 1)] + k;
        const double expect = std::exp(ln_count(j) - ln_count(2));
        EXPECT_NEAR(run.T(k, w), expect, 1e-12 * expect) << w << " " << k;
      }
    }
  }
}

// ---- the point join is the chaining at the reference grains ----------------------------------

// Window w scaled by the rescaled window w-1 at the grain over its reference grain, written out
// here as the join has always chained its windows.
void chain_at_reference_grains(Windows& run) {
  for (int w = 2; w <= run.layout.nwind(); ++w) {
    const double factor = run.T(run.chunk(w - 1) + run.win(w).ref, w - 1);
    for (int k = 1; k <= run.npw(w); ++k) run.T(k, w) = run.T(k, w) * factor;
  }
}

TEST(ChainWindows, PointModeGivesTheBitsOfTheReferenceGrainChain) {
  struct Case {
    const char* mode;
    int nwind;
    double overlap;
  };
  for (const Case cs : {Case{"COST", 4, 30.0}, Case{"LOW", 5, 40.0}, Case{"HIGH", 3, 50.0}, Case{"COST", 1, 30.0}}) {
    Windows a(cs.mode, cs.nwind, cs.overlap), b(cs.mode, cs.nwind, cs.overlap);
    Gauss ga(99), gb(99);
    std::vector<double> c;
    for (int w = 1; w <= cs.nwind; ++w) c.push_back(1.5 * w - 4.0);
    a.fill(c, 0.03, ga);
    b.fill(c, 0.03, gb);
    ASSERT_TRUE(same_bits(a.all_counts(), b.all_counts()));
    chain_at_reference_grains(a);
    const JoinedCurve expect = splice_windows(a.ctx, a.layout, a.results);
    const JoinedCurve got = join_windows(b.ctx, b.layout, b.results, JoinMode::Point);
    EXPECT_TRUE(got.chain.findings.empty()) << cs.mode << cs.nwind;
    EXPECT_EQ(got.chain.windows, cs.nwind);
    EXPECT_EQ(b.console.str(), "");
    EXPECT_EQ(b.report.str(), "");
    EXPECT_TRUE(same_bits(expect.counts.a, got.counts.a)) << cs.mode << cs.nwind;
    EXPECT_TRUE(same_bits(expect.mean_frequency.a, got.mean_frequency.a)) << cs.mode << cs.nwind;
    EXPECT_TRUE(same_bits(expect.mean_energy.a, got.mean_energy.a)) << cs.mode << cs.nwind;
    EXPECT_EQ(expect.splice_ends.a, got.splice_ends.a);
    // The factors the chain reports are the ones applied.
    for (const PairJoin& p : got.chain.pairs)
      EXPECT_EQ(p.factor, a.T(a.chunk(p.upper - 1) + a.win(p.upper).ref, p.upper - 1));
  }
}

// ---- fatal findings ----------------------------------------------------------------------------

// Window 2's reference grain (its grain 1) lies over grain C+1 of window 1, which window 1
// never visited: the chaining factor would be zero and window 2 and 3 would be multiplied by it.
TEST(ChainWindows, AnUnvisitedReferenceGrainStopsWithItsMessage) {
  Windows run("COST", 3, 40.0);
  Gauss gauss(1);
  run.fill({0.0, 1.0, 2.0}, 0.01, gauss);
  const int C = run.chunk(1);
  ASSERT_EQ(run.win(2).ref, 1);
  run.T(C + 1, 1) = 0.0;
  try {
    (void)join_windows(run.ctx, run.layout, run.results, JoinMode::Fit);
    FAIL() << "no stop";
  } catch (const RunStop& s) {
    EXPECT_FALSE(s.every_rank);
  }
  // Grain 1 of window 2 starts at its lower bound, 1000 cm-1 (chunks of 100 grains of 10 cm-1).
  const std::string expect =
      list_record({std::string(96, '*')}) + list_record({"FATAL: windows 1 and 2 cannot be joined."}) +
      list_record({"Window 2 is chained to window 1 at the grain of 1000.00 cm-1 (the first grain window 2 "
                   "populated),"}) +
      list_record({"but window 1 never visited that grain: its walk did not reach the states there, and"}) +
      list_record({"window 2 and every window above it would be multiplied by zero."}) +
      list_record({"Window 1 spans 0.00 to 1200.00 cm-1, window 2 spans 1000.00 to 2200.00 cm-1;"}) +
      list_record({"their overlap holds 20 grains of 10.00 cm-1 from 1000.00 cm-1 up."}) +
      list_record({"Try fewer windows (--windows, or fewer ranks), a wider overlap, or another windows balance mode "
                   "(COST, LOW, HIGH)."}) +
      list_record({std::string(96, '*')});
  EXPECT_EQ(run.console.str(), expect);
  EXPECT_EQ(run.report.str(), expect);
}

TEST(ChainWindows, EveryFactorThatIsNotPositiveAndFiniteIsFatal) {
  struct Case {
    const char* name;
    JoinMode mode;
    void (*spoil)(Windows&);
    JoinFindingKind kind;
    int upper;
  };
  const Case cases[] = {
      {"NegativeAtTheReferenceGrain", JoinMode::Point, [](Windows& r) { r.T(r.chunk(1) + 1, 1) = -2.0; },
       JoinFindingKind::BadFactor, 2},
      // A negative count inside the overlap makes the fitted log ratio not a number.
      {"NegativeInTheOverlap", JoinMode::Fit, [](Windows& r) { r.T(r.chunk(1) + 5, 1) = -2.0; },
       JoinFindingKind::BadFactor, 2},
      // Ratios beyond the range of double precision: the fitted factor overflows.
      {"FittedFactorOverflows", JoinMode::Fit,
       [](Windows& r) {
         for (int k = 1; k <= r.npw(2); ++k) r.T(k, 2) *= 1e-300;
         for (int k = 1; k <= r.npw(1); ++k) r.T(k, 1) *= 1e300;
       },
       JoinFindingKind::BadFactor, 2},
      {"ReferenceGrainBeyondTheOverlap", JoinMode::Point, [](Windows& r) { r.win(3).ref = r.add(2) + 1; },
       JoinFindingKind::RefOutsideOverlap, 3},
      {"InfiniteCountInWindowOne", JoinMode::Point, [](Windows& r) { r.T(7, 1) = INFINITY; },
       JoinFindingKind::NonFiniteCounts, 1},
      {"ScaledCountsOverflow", JoinMode::Point, [](Windows& r) { r.T(r.npw(3), 3) = 1e308; },
       JoinFindingKind::NonFiniteCounts, 3},
  };
  for (const Case& c : cases) {
    Windows run("COST", 3, 40.0);
    Gauss gauss(2);
    run.fill({0.0, 1.0, 2.0}, 0.01, gauss);
    c.spoil(run);
    const ChainResult r = run.chain(c.mode);
    ASSERT_TRUE(r.fatal()) << c.name;
    const JoinFinding& f = r.findings.back();
    EXPECT_EQ(f.kind, c.kind) << c.name;
    EXPECT_EQ(f.upper, c.upper) << c.name;
    EXPECT_EQ(static_cast<int>(r.pairs.size()), c.kind == JoinFindingKind::NonFiniteCounts ? c.upper - 1 : c.upper - 2)
        << c.name;
    const std::vector<std::string> m = fatal_join_message(f, run.layout);
    ASSERT_GE(m.size(), 4u) << c.name;
    EXPECT_EQ(m.front(), std::string(96, '*'));
    EXPECT_EQ(m.back(), std::string(96, '*'));
    EXPECT_EQ(m[1].rfind("FATAL:", 0), 0u) << c.name;
  }
}

// ---- warnings ----------------------------------------------------------------------------------

// One overlap grain that only window 2 populated and one that only window 1 did: the join goes
// on, the warning names both windows and the grains' energies on the console, and the curve
// carries the findings for the report.
TEST(ChainWindows, AnOverlapGrainPopulatedByOneWindowOnlyIsWarnedAbout) {
  for (const JoinMode mode : {JoinMode::Fit, JoinMode::Point}) {
    Windows run("COST", 2, 40.0);
    Gauss gauss(3);
    run.fill({0.0, 1.0}, 0.01, gauss);
    const int C = run.chunk(1);
    run.T(C + 4, 1) = 0.0;  // at 1530 cm-1
    run.T(9, 2) = 0.0;      // at 1580 cm-1
    const JoinedCurve curve = join_windows(run.ctx, run.layout, run.results, mode);
    const ChainResult& r = curve.chain;
    ASSERT_FALSE(r.fatal());
    ASSERT_EQ(r.findings.size(), 2u);
    EXPECT_EQ(r.findings[0].kind, JoinFindingKind::OverlapGap);
    EXPECT_EQ(r.findings[0].grain, 4);
    EXPECT_FALSE(r.findings[0].populated_by_lower);
    EXPECT_EQ(r.findings[1].grain, 9);
    EXPECT_TRUE(r.findings[1].populated_by_lower);
    ASSERT_EQ(r.pairs.size(), 1u);
    EXPECT_EQ(r.pairs[0].grains, run.add(1) - 3);  // the top grain and the two gaps left out
    const std::string text = run.console.str();
    std::string warning;
    for (const std::string& line : join_warning_message(r, run.layout)) warning += list_record({line});
    EXPECT_EQ(text, warning);
    EXPECT_EQ(run.report.str(), "");
    EXPECT_NE(text.find("WARNING: the join of windows 1 and 2."), std::string::npos) << text;
    EXPECT_NE(text.find("grain at 1530.00 cm-1: populated by window 2, never visited by window 1"), std::string::npos)
        << text;
    EXPECT_NE(text.find("grain at 1580.00 cm-1: populated by window 1, never visited by window 2"), std::string::npos)
        << text;
    EXPECT_EQ(curve.splice_ends.size(), 1);
  }
}

TEST(ChainWindows, NarrowOverlapsWarnThatTheirErrorIsUnknown) {
  // Half of 1 % of 150 grains: one borrowed grain, window 1's top grain, which is not used.
  Windows run("COST", 2, 1.0);
  ASSERT_EQ(run.add(1), 1);
  Gauss gauss(4);
  run.fill({0.0, 1.0}, 0.01, gauss);
  const ChainResult fit = run.chain(JoinMode::Fit);
  ASSERT_FALSE(fit.fatal());
  ASSERT_EQ(fit.findings.size(), 2u);
  EXPECT_EQ(fit.findings[0].kind, JoinFindingKind::FitFallback);
  EXPECT_EQ(fit.findings[1].kind, JoinFindingKind::FewOverlapGrains);
  EXPECT_EQ(fit.pairs[0].grains, 0);
  EXPECT_TRUE(std::isnan(fit.pairs[0].accumulated));
  const std::vector<std::string> m = join_warning_message(fit, run.layout);
  std::string all;
  for (const std::string& s : m) all += s + "\n";
  EXPECT_NE(all.find("JOIN FIT found no grain of the overlap"), std::string::npos) << all;
  EXPECT_NE(all.find("the error of this join cannot be estimated"), std::string::npos) << all;
}

// Two small windows at the bottom borrow one grain each; the wide windows above borrow six. The
// joins without a scatter of their own take the scatter of the others.
TEST(ChainWindows, JoinsWithoutScatterTakeThePooledScatterOfTheChain) {
  for (const JoinMode mode : {JoinMode::Point, JoinMode::Fit}) {
    Windows run("LOW", 5, 10.0);
    ASSERT_EQ(run.add(1), 1);
    ASSERT_EQ(run.add(2), 1);
    Gauss gauss(8);
    run.fill({0.0, 1.0, 2.0, 3.0, 4.0}, 0.02, gauss);
    const ChainResult r = run.chain(mode);
    ASSERT_FALSE(r.fatal());
    ASSERT_EQ(r.pairs.size(), 4u);
    const PairJoin &p2 = r.pairs[0], &p3 = r.pairs[1], &p4 = r.pairs[2], &p5 = r.pairs[3];
    EXPECT_EQ(p2.grains, 0);
    EXPECT_EQ(p3.grains, 0);
    ASSERT_GE(p4.grains, 2);
    ASSERT_GE(p5.grains, 2);
    EXPECT_TRUE(std::isnan(p2.sd_log));
    const double pooled =
        std::sqrt(((p4.grains - 1) * p4.sd_log * p4.sd_log + (p5.grains - 1) * p5.sd_log * p5.sd_log) /
                  (p4.grains - 1 + p5.grains - 1));
    EXPECT_DOUBLE_EQ(p2.se_log, pooled);
    EXPECT_DOUBLE_EQ(p3.se_log, pooled);
    EXPECT_DOUBLE_EQ(p4.se_log, mode == JoinMode::Fit ? p4.sd_log / std::sqrt(p4.grains) : p4.sd_log);
    EXPECT_DOUBLE_EQ(p5.accumulated,
                     std::sqrt(pooled * pooled + pooled * pooled + p4.se_log * p4.se_log + p5.se_log * p5.se_log));
  }
}

// ---- grains that a window's bound cuts ---------------------------------------------------------

TEST(OverlapGrains, TheTopGrainAndGrainsAcrossABoundAreNotWhole) {
  const std::vector<double> ones(400, 1.0);
  // Whole grains of 10 cm-1: window 2 starts 100 grains above window 1, which borrows 20.
  {
    Windows run("COST", 3, 40.0);
    const std::vector<OverlapGrain> g = overlap_grains(run.layout, 2, ones, ones);
    ASSERT_EQ(g.size(), 20u);
    for (const OverlapGrain& x : g) EXPECT_EQ(x.whole, x.k < 20) << x.k;
    EXPECT_EQ(g[0].energy, 1000.0);
  }
  // Emax2 = 2995 is not a whole number of grains: 301 grains, which 7 windows share without a
  // raise (301 = 7 * 43), and every chunk is 3015/7 cm-1, not 43 grains. Window 2 then starts
  // 0.71 cm-1 above the start of grain 44 of window 1, which so reaches below window 2's bound.
  {
    Windows run("COST", 7, 40.0, 2995.0);
    ASSERT_EQ(run.layout.grid.ngrains, 301);
    ASSERT_NE(run.layout.window(2).lowbound, 430.0);
    const std::vector<OverlapGrain> g = overlap_grains(run.layout, 2, ones, ones);
    ASSERT_EQ(static_cast<int>(g.size()), run.add(1));
    EXPECT_FALSE(g.front().whole);
    EXPECT_FALSE(g.back().whole);
    for (std::size_t i = 1; i + 1 < g.size(); ++i) EXPECT_TRUE(g[i].whole) << i;
  }
}

// States that lie exactly on a window's upper bound belong to its top grain, while the window
// above counts them one grain higher: the fitted scale must not see them.
TEST(ChainWindows, StatesOnTheUpperBoundDoNotBiasTheFit) {
  Windows run("LOW", 4, 40.0);
  Gauss gauss(6);
  run.fill({0.0, 0.5, 1.0, 1.5}, 0.0, gauss);
  run.T(run.npw(1), 1) *= 1.5;
  const ChainResult r = run.chain(JoinMode::Fit);
  ASSERT_FALSE(r.fatal());
  EXPECT_NEAR(r.pairs[0].sd_log, 0.0, 1e-12);
  const int w = 2;
  for (int k = 1; k <= run.npw(w); ++k) {
    const double expect = std::exp(ln_count(run.offset[1] + k) - ln_count(2));
    EXPECT_NEAR(run.T(k, w), expect, 1e-12 * expect);
  }
}

// ---- the join's block ------------------------------------------------------------------------

TEST(JoinErrors, OneRecordPerWindowOrTheCheckpointFile) {
  ChainResult r;
  r.mode = JoinMode::Fit;
  r.windows = 4;
  r.pairs = {{2, 14, 123.456, 0.0125, 0.00334, 0.00334}, {3, 1, 0.5, NAN, 0.0125, 0.0129}};
  std::ostringstream out;
  EXPECT_TRUE(write_join_errors(out, r));
  EXPECT_EQ(out.str(),
            "\n"
            " Join of the windows: JOIN FIT\n"
            "  wind  grains      scale factor sd(ln ratio)   rel. error  accumulated\n"
            "     1       0   1.000000000E+00   0.0000E+00   0.0000E+00   0.0000E+00\n"
            "     2      14   1.234560000E+02   1.2500E-02   3.3400E-03   3.3400E-03\n"
            "     3       1   5.000000000E-01          NaN   1.2500E-02   1.2900E-02\n"
            " Windows above window 3 were not joined.\n");

  std::ostringstream restart;
  EXPECT_TRUE(write_no_join(restart, "h2co.chk       "));
  EXPECT_EQ(restart.str(),
            "\n Join of the windows: none in this run; the joined counts were read from the checkpoint file "
            "h2co.chk\n");

  std::ostringstream failed;
  failed.setstate(std::ios::badbit);
  EXPECT_FALSE(write_join_errors(failed, r));
}

}  // namespace
}  // namespace tq
