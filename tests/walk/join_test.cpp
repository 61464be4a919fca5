// Per-window finish, reductions (one rank: copies), load report, switch search and the join.
#include "walk/join.h"

#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "common/format.h"
#include "walk/walker.h"
#include "walk/windows.h"

namespace tq {
namespace {

// The rank log of a test context, where the window's records go.
std::ostream* rank_log(const tq::RunContext& ctx) {
  return ctx.has(tq::Channel::rank_log) ? &ctx.out(tq::Channel::rank_log) : nullptr;
}

}  // namespace

namespace {

struct Channels {
  std::ostringstream console, info, log;
  RunContext ctx;
  explicit Channels(Program program, int nwind = 1) {
    ctx.profile = &program_profile(program);
    ctx.nwind = nwind;
    ctx.attach(Channel::console, &console);
    ctx.attach(Channel::windows_info, &info);
    ctx.attach(Channel::rank_log, &log);
  }
};

// A hand-made layout of windows (chunk and borrowed grains per window) over a grid of ngrains
// grains of dE.
WindowLayout layout_of(const std::vector<int>& chunk, const std::vector<int>& add, int ngrains = 0, double dE = 1.0) {
  WindowLayout layout;
  layout.grid.dE = dE;
  layout.grid.ngrains = ngrains;
  layout.windows.assign(static_cast<int>(chunk.size()));
  for (int i = 1; i <= layout.nwind(); ++i) {
    EnergyWindow& e = layout.windows(i);
    e.ngrains_per_chunk = chunk[static_cast<std::size_t>(i - 1)];
    e.ngrains_to_add = add[static_cast<std::size_t>(i - 1)];
    e.ngrains_per_wind = e.ngrains_per_chunk + e.ngrains_to_add;
    layout.ngrains_per_wind_max = std::max(layout.ngrains_per_wind_max, e.ngrains_per_wind);
  }
  return layout;
}

Array1<double> array(const std::vector<double>& v) {
  Array1<double> a;
  a.assign(static_cast<int>(v.size()), 0.0);
  for (std::size_t i = 0; i < v.size(); ++i) a(static_cast<int>(i) + 1) = v[i];
  return a;
}

// What the walk of a window leaves: its common ln g.
WindowWalkOutput walked(const std::vector<double>& lng) {
  WindowWalkOutput out;
  out.lng = array(lng);
  return out;
}

// A window's result as the reductions hand it to the join.
WindowResult result(int w, int ref, const std::vector<double>& counts, const std::vector<double>& frequency = {},
                    const std::vector<double>& energy = {}) {
  WindowResult r;
  r.w = w;
  r.ref = ref;
  r.relative_counts = array(counts);
  if (!frequency.empty()) r.mean_frequency = array(frequency);
  if (!energy.empty()) r.mean_energy = array(energy);
  return r;
}

std::vector<double> head(const Array1<double>& a, int n) {
  std::vector<double> v;
  for (int i = 1; i <= n; ++i) v.push_back(a(i));
  return v;
}
std::vector<double> values(const Array1<double>& a) { return head(a, a.size()); }

// ---- per-window finish ---------------------------------------------------------------------

TEST(FinishWindow, ReferenceGrainAndRelativeCounts) {
  Channels c(Program::Transition, 2);
  const WindowLayout layout = layout_of({4, 4}, {3, 3});
  WalkParameters walk;
  walk.addwrite = 1;
  // Window 2: grains 1 and 2 never visited, grain 5 neither.
  const std::vector<double> x = {0.0, 0.0, 2.0, 3.5, 0.0, 1.0, 6.0};
  const WindowResult r = finish_window(c.ctx, walk, layout, 2, rank_log(c.ctx), walked(x), MPI_Wtime());
  EXPECT_EQ(r.w, 2);
  EXPECT_EQ(r.ref, 3);
  ASSERT_EQ(r.relative_counts.size(), 7);
  for (int k = 1; k <= 7; ++k) {
    const double xk = x[static_cast<std::size_t>(k - 1)];
    const double expect = xk != 0.0 ? std::exp(xk - 2.0) : 0.0;
    EXPECT_EQ(r.relative_counts(k), expect) << k;
  }
  EXPECT_EQ(r.relative_counts(3), 1.0);
  EXPECT_GE(r.seconds, 0.0);
  EXPECT_EQ(c.log.str(), list_record({"wind", 2, "ref", 3}) + list_record({"wind", 2, "time", r.seconds}));

  // First grain populated: ref = 1. Density program: no ref line; addwrite 0: no lines at all.
  Channels d(Program::Density, 2);
  const std::vector<double> x1 = {-4.0, -3.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  const WindowResult r1 = finish_window(d.ctx, walk, layout, 1, rank_log(d.ctx), walked(x1), MPI_Wtime());
  EXPECT_EQ(r1.ref, 1);
  EXPECT_EQ(r1.relative_counts(2), std::exp(1.0));
  EXPECT_EQ(d.log.str(), list_record({"wind", 1, "time", r1.seconds}));
  walk.addwrite = 2;
  Channels quiet(Program::Transition, 2);
  (void)finish_window(quiet.ctx, walk, layout, 1, rank_log(quiet.ctx), walked(x1), MPI_Wtime());
  EXPECT_EQ(quiet.log.str(), "");
}

struct OverlapCase {
  const char* name;
  std::vector<int> chunk, add;
  int w;
  int first_populated;
  bool stops;
  const char* why = "";  // the record after the stop's, which names the window and the grain
};

class FinishOverlap : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(FinishOverlap, ReferenceBeyondTheOverlapStopsTheRank) {
  const OverlapCase& oc = GetParam();
  Channels c(Program::Transition, static_cast<int>(oc.chunk.size()));
  WindowLayout layout = layout_of(oc.chunk, oc.add);
  double low = 0.0;  // the bounds of windows of 1 cm-1 grains from 0 up
  for (int i = 1; i <= layout.nwind(); ++i) {
    EnergyWindow& e = layout.windows(i);
    e.lowbound = low;
    e.upbound = low + e.ngrains_per_wind;
    low += e.ngrains_per_chunk;
  }
  std::vector<double> lng(static_cast<std::size_t>(layout.window(oc.w).ngrains_per_wind), 0.0);
  for (int k = oc.first_populated; k <= layout.window(oc.w).ngrains_per_wind; ++k)
    lng[static_cast<std::size_t>(k - 1)] = 1.0 + k;
  const WalkParameters walk;
  if (oc.stops) {
    try {
      (void)finish_window(c.ctx, walk, layout, oc.w, rank_log(c.ctx), walked(lng), MPI_Wtime());
      FAIL() << "no stop";
    } catch (const RunStop& s) {
      EXPECT_FALSE(s.every_rank);
    }
    EXPECT_EQ(c.console.str(), list_record({"*** Try with wider overlap ***"}) + list_record({oc.why}));
  } else {
    const WindowResult r = finish_window(c.ctx, walk, layout, oc.w, rank_log(c.ctx), walked(lng), MPI_Wtime());
    EXPECT_EQ(r.ref, oc.first_populated);
    EXPECT_EQ(c.console.str(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FinishOverlap,
                         ::testing::Values(OverlapCase{"AtTheLastBorrowedGrain", {10, 10}, {3, 3}, 2, 3, false},
                                           OverlapCase{"BeyondOwnBorrowedGrains",
                                                       {10, 10},
                                                       {3, 3},
                                                       1,
                                                       4,
                                                       true,
                                                       "Window 1 spans 0.00 to 13.00 cm-1 and first populated its "
                                                       "grain 4 at 3.00 cm-1; the join needs that grain among its "
                                                       "lowest 3 grains (up to 3.00 cm-1), as many as it borrows above "
                                                       "its chunk."},
                                           OverlapCase{"OneWindowAccepts", {10}, {0}, 1, 4, false},
                                           // Within its own overlap but beyond the narrower overlap of the window
                                           // below, whose grain chunk + ref the join would have to read.
                                           OverlapCase{"BeyondTheOverlapBelow",
                                                       {10, 10, 30},
                                                       {1, 1, 4},
                                                       3,
                                                       3,
                                                       true,
                                                       "Window 3 spans 20.00 to 54.00 cm-1 and first populated its "
                                                       "grain 3 at 22.00 cm-1; the join needs that grain among its "
                                                       "lowest 1 grain (up to 21.00 cm-1), the overlap with window 2."},
                                           OverlapCase{"NoOverlapAtAll",
                                                       {10, 10},
                                                       {0, 0},
                                                       2,
                                                       1,
                                                       true,
                                                       "Window 2 spans 10.00 to 20.00 cm-1 and first populated its "
                                                       "grain 1 at 10.00 cm-1; the join needs that grain among its "
                                                       "lowest 0 grains (up to 10.00 cm-1), as many as it borrows "
                                                       "above its chunk."}),
                         [](const ::testing::TestParamInfo<OverlapCase>& i) { return std::string(i.param.name); });

// ---- reductions ---------------------------------------------------------------------------

TEST(ReduceWindows, OneRankReceivesEveryWindowInWindowOrder) {
  for (Program program : {Program::Transition, Program::Density}) {
    Channels c(program, 2);
    const WindowLayout layout = layout_of({4, 4}, {2, 2});
    // Handed over out of order: each result lands at its own window.
    std::vector<WindowResult> mine;
    for (int w : {2, 1}) {
      std::vector<double> counts, frequency, energy;
      for (int j = 1; j <= 6; ++j) {
        counts.push_back(0.1 * j + w);
        frequency.push_back(100.0 * w + j);
        energy.push_back(1000.0 * w + j);
      }
      WindowResult r = result(w, w, counts, frequency, energy);
      r.seconds = w + 0.5;
      mine.push_back(r);
    }
    const std::vector<WindowResult> all = reduce_windows(c.ctx, layout, mine);
    ASSERT_EQ(all.size(), 2u);
    for (int w = 1; w <= 2; ++w) {
      const WindowResult& r = all[static_cast<std::size_t>(w - 1)];
      const WindowResult& given = mine[static_cast<std::size_t>(2 - w)];
      EXPECT_EQ(r.w, w);
      EXPECT_EQ(r.ref, w);
      EXPECT_EQ(r.seconds, w + 0.5);
      EXPECT_EQ(values(r.relative_counts), values(given.relative_counts));
      if (program == Program::Transition) {
        EXPECT_EQ(values(r.mean_frequency), values(given.mean_frequency));
        EXPECT_EQ(values(r.mean_energy), values(given.mean_energy));
      } else {  // the density program carries no means
        EXPECT_FALSE(r.mean_frequency.allocated());
        EXPECT_FALSE(r.mean_energy.allocated());
      }
    }
  }
}

// ---- load report --------------------------------------------------------------------------

TEST(LoadReport, WarnsOnlyAboveThreeTimesTheFastest) {
  const std::vector<std::string> box = {
      "*********************************************", "***                                       ***",
      "*** WARNING :  WINDOWS LOAD IS UNBALANCED ***", "*** for a better performance you should   ***",
      "*** modify the keyword 'windows balance'  ***", "***                                       ***",
      "*********************************************"};
  std::string box_text;
  for (const auto& r : box) box_text += list_record({r});
  struct Case {
    Program program;
    std::vector<double> times;
    bool warns;
  };
  const Case cases[] = {{Program::Transition, {1.0, 3.0}, false},
                        {Program::Transition, {3.5, 2.0, 1.0}, true},
                        {Program::Density, {1.0, 3.5}, true},
                        {Program::Density, {3.0, 1.0}, false},
                        {Program::Transition, {7.0}, false}};
  for (const Case& cs : cases) {
    Channels c(cs.program, static_cast<int>(cs.times.size()));
    std::vector<WindowResult> windows;
    for (std::size_t i = 0; i < cs.times.size(); ++i) {
      WindowResult r;
      r.w = static_cast<int>(i) + 1;
      r.seconds = cs.times[i];
      windows.push_back(r);
    }
    EXPECT_EQ(report_window_load(c.ctx, windows), cs.warns);
    const std::string expect = cs.warns ? box_text : "";
    if (cs.program == Program::Transition) {
      EXPECT_EQ(c.console.str(), expect);
      EXPECT_EQ(c.info.str(), "");
    } else {
      EXPECT_EQ(c.info.str(), expect);
      EXPECT_EQ(c.console.str(), "");
    }
  }
}

// ---- switch search ------------------------------------------------------------------------

// One window of 8 grains: chunk C = 4, A = 4 borrowed grains, so k = 1..3 compares the slope at
// grain 4+k with the slope at grain k. With the lower slopes all 1 and dE = 1,
// d(k) = |ln(upper slope k)|.
Array1<double> column_with_upper_slopes(double s1, double s2, double s3) {
  Array1<double> T;
  T.assign(8);
  T(1) = 1.0;
  T(2) = 2.0;
  T(3) = 3.0;
  T(4) = 4.0;
  T(5) = 10.0;
  T(6) = T(5) + s1;
  T(7) = T(6) + s2;
  T(8) = T(7) + s3;
  return T;
}

TEST(SwitchIndex, SmallestDifferenceWithItsTieAndNotANumberRules) {
  struct Case {
    const char* name;
    double s1, s2, s3;
    int expect;
  };
  const Case cases[] = {
      {"SmallestWins", 8.0, 4.0, 2.0, 3},
      {"FirstOfEqualValuesWins", 8.0, 2.0, 2.0, 2},
      {"AllEqual", 2.0, 2.0, 2.0, 1},
      {"NotANumberNeverReplacesANumber", 8.0, -1.0, 16.0, 1},
      {"NumberAfterNotANumber", 8.0, -1.0, 2.0, 3},
      // d(1) not a number starts the minimum; no later value compares below it.
      {"NotANumberFirstStays", -1.0, 2.0, 1.0, 1},
      // A flat upper slope gives ln 0 = -inf, an infinite difference that any number beats.
      {"InfiniteDifferenceIsReplaced", 0.0, 8.0, 4.0, 3},
  };
  for (const Case& cs : cases) {
    const Array1<double> T = column_with_upper_slopes(cs.s1, cs.s2, cs.s3);
    EXPECT_EQ(switch_index(T, 4, 4, 1.0, 0), cs.expect) << cs.name;
  }
}

TEST(SwitchIndex, NoSearchBelowTwoBorrowedGrains) {
  const Array1<double> T = column_with_upper_slopes(8.0, 4.0, 2.0);
  EXPECT_EQ(switch_index(T, 4, 1, 1.0, 0), 0);  // first window: meet at the chunk boundary
  EXPECT_EQ(switch_index(T, 4, 1, 1.0, 1), 1);  // previous switch reused while it fits
  EXPECT_EQ(switch_index(T, 4, 0, 1.0, 0), 0);
  EXPECT_EQ(switch_index(T, 4, 1, 1.0, 3), 0);  // beyond this overlap: chunk boundary
}

TEST(SwitchIndex, UsesTheGrainSize) {
  // With dE = 2 the slopes are divided by dE inside the logarithm and the logs by dE:
  // d(1) = |ln(8/2) - ln(1/2)|/2 = ln(8)/2, d(2) = ln(2)/2, d(3) = ln(2)/2.
  const Array1<double> T = column_with_upper_slopes(8.0, 2.0, 2.0);
  EXPECT_EQ(switch_index(T, 4, 4, 2.0, 0), 2);
}

// ---- join ---------------------------------------------------------------------------------

TEST(JoinWindows, OneWindowIsCopied) {
  Channels c(Program::Transition, 1);
  const WindowLayout layout = layout_of({5}, {0}, 5);
  const JoinedCurve curve = join_windows(
      c.ctx, layout,
      {result(1, 1, {0.5, 1.0, 1.5, 2.0, 2.5}, {101, 102, 103, 104, 105}, {1001, 1002, 1003, 1004, 1005})});
  ASSERT_EQ(curve.counts.size(), 5);
  EXPECT_EQ(values(curve.counts), (std::vector<double>{0.5, 1.0, 1.5, 2.0, 2.5}));
  EXPECT_EQ(values(curve.mean_frequency), (std::vector<double>{101, 102, 103, 104, 105}));
  EXPECT_EQ(values(curve.mean_energy), (std::vector<double>{1001, 1002, 1003, 1004, 1005}));
}

// Window 1 is the column above (switch at s = 2); window 2 has 6 grains whose first four lie
// over window 1's grains 5..8. Its raw values are on its own scale; the chain multiplies them
// by window 1's value at grain 4 + ref(2).
struct TwoWindowCase {
  const char* name;
  int ref2;
  std::vector<double> raw2;
  std::vector<double> Ttot;
};

class JoinTwo : public ::testing::TestWithParam<TwoWindowCase> {};

TEST_P(JoinTwo, ChainsAtTheReferenceGrainAndSplicesAtTheSwitch) {
  const TwoWindowCase& tc = GetParam();
  for (Program program : {Program::Transition, Program::Density}) {
    Channels c(program, 2);
    const WindowLayout layout = layout_of({4, 4}, {4, 2}, 8);
    const std::vector<double> col = values(column_with_upper_slopes(8.0, 2.0, 2.0));  // 1 2 3 4 10 18 20 22
    std::vector<double> f1, e1, f2, e2;
    for (int k = 1; k <= 8; ++k) {
      f1.push_back(100.0 + k);
      e1.push_back(-100.0 - k);
    }
    for (int k = 1; k <= 6; ++k) {
      f2.push_back(200.0 + k);
      e2.push_back(-200.0 - k);
    }
    const JoinedCurve curve =
        join_windows(c.ctx, layout, {result(1, 1, col, f1, e1), result(2, tc.ref2, tc.raw2, f2, e2)});
    ASSERT_EQ(curve.splice_ends.size(), 1);
    EXPECT_EQ(curve.splice_ends(1), 6);
    ASSERT_EQ(curve.counts.size(), 10);
    EXPECT_EQ(values(curve.counts), tc.Ttot);
    if (program == Program::Transition) {
      // Means are spliced at the same grains but never scaled.
      EXPECT_EQ(values(curve.mean_frequency), (std::vector<double>{101, 102, 103, 104, 105, 106, 203, 204, 205, 206}));
      EXPECT_EQ(values(curve.mean_energy),
                (std::vector<double>{-101, -102, -103, -104, -105, -106, -203, -204, -205, -206}));
    } else {
      EXPECT_EQ(values(curve.mean_frequency), std::vector<double>(10, 0.0));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JoinTwo,
    ::testing::Values(
        // ref 1: factor T(5,1) = 10. Window 1 gives grains 1..6, window 2 resumes at its grain 3.
        TwoWindowCase{
            "ReferenceAtOne", 1, {1.0, 1.75, 2.125, 2.25, 3.0, 4.0}, {1, 2, 3, 4, 10, 18, 21.25, 22.5, 30, 40}},
        // ref 2: factor T(6,1) = 18; window 2's unvisited grain 1 lies below the switch.
        TwoWindowCase{"ReferenceBeyondOne", 2, {0.0, 1.0, 1.25, 1.5, 2.0, 0.5}, {1, 2, 3, 4, 10, 18, 22.5, 27, 36, 9}}),
    [](const ::testing::TestParamInfo<TwoWindowCase>& i) { return std::string(i.param.name); });

TEST(JoinWindows, OverlapOfOneGrainSkipsTheSearch) {
  // Window 1 searches (s = 2), window 2 borrows one grain: no search, and s = 2 does not fit
  // its overlap, so windows 2 and 3 meet at the chunk boundary. Window 3 then starts at grain 1.
  Channels c(Program::Density, 3);
  const WindowLayout layout = layout_of({4, 4, 3}, {4, 1, 1}, 11);
  const std::vector<double> col = values(column_with_upper_slopes(8.0, 2.0, 2.0));
  const JoinedCurve curve = join_windows(
      c.ctx, layout,
      {result(1, 1, col), result(2, 1, {0.5, 0.875, 1.0, 1.125, 1.25}), result(3, 1, {1.0, 2.0, 3.0, 4.0})});
  // factor 2 = T(5,1) = 10: window 2 = 5 8.75 10 11.25 12.5; factor 3 = window 2 at grain 4+1.
  ASSERT_EQ(curve.splice_ends.size(), 2);
  EXPECT_EQ(curve.splice_ends(1), 6);
  EXPECT_EQ(curve.splice_ends(2), 8);  // window 2 gives its grains 3..4
  ASSERT_EQ(curve.counts.size(), 12);
  EXPECT_EQ(values(curve.counts), (std::vector<double>{1, 2, 3, 4, 10, 18, 10, 11.25, 12.5, 25, 37.5, 50}));
}

TEST(JoinWindows, AnOverlapWiderThanTheChunkAboveStops) {
  // Window 2's chunk of 2 grains lies wholly inside window 1's switch range: splicing would
  // repeat energy grains.
  Channels c(Program::Density, 3);
  const WindowLayout layout = layout_of({4, 2, 4}, {4, 1, 1}, 10);
  const std::vector<double> col = values(column_with_upper_slopes(4.0, 2.0, 1.0));  // s = 3
  EXPECT_THROW(
      (void)join_windows(c.ctx, layout, {result(1, 1, col), result(2, 1, {1, 2, 3}), result(3, 1, {1, 2, 3, 4, 5})}),
      RunStop);
  EXPECT_NE(c.console.str().find("cannot be joined"), std::string::npos);
}

// The whole chain on a real layout: every window walks (here: is given) ln g of one smooth
// curve f, on its own additive constant and with the lowest grains of the grid unvisited; the
// finish, the reductions and the join must give back f over ngrains + ngrains_to_add(nwind)
// grains, normalised at window 1's reference grain.
TEST(JoinWindows, RecoversOneCurveFromItsWindows) {
  struct Case {
    const char* mode;
    int nwind;
  };
  for (const Case cs : {Case{"COST", 4}, Case{"LOW", 5}, Case{"HIGH", 5}, Case{"HIGH", 3}, Case{"COST", 1}}) {
    Channels c(Program::Transition, cs.nwind);
    WalkParameters walk;
    walk.windows_balance = cs.mode;
    walk.overlap = 20.0;
    GridInput gi;
    gi.dE = 10.0;
    gi.Emax2 = 2990.0;
    const WindowLayout layout = set_up_windows(c.ctx, walk, size_grain_grid(c.ctx, gi));
    const int L = layout.joined_grains();
    ASSERT_EQ(L, layout.grid.ngrains + layout.window(cs.nwind).ngrains_to_add);
    auto lnf = [](int j) { return 3.0 * std::log(static_cast<double>(j)) + 0.002 * j; };
    const int first_state = 2;  // grain 1 holds no state
    int offset = 0;
    std::vector<WindowResult> mine;
    for (int w = 1; w <= cs.nwind; ++w) {
      const double constant = -7.5 * w;
      const int npw = layout.window(w).ngrains_per_wind;
      WindowWalkOutput out;
      out.lng.assign(npw, 0.0);
      out.mean_frequency.assign(npw, 0.0);
      out.mean_energy.assign(npw, 0.0);
      for (int k = 1; k <= npw; ++k) {
        const int j = offset + k;
        out.lng(k) = j >= first_state ? lnf(j) + constant : 0.0;
        out.mean_frequency(k) = 1000.0 + j;
      }
      mine.push_back(finish_window(c.ctx, walk, layout, w, rank_log(c.ctx), std::move(out), MPI_Wtime()));
      offset += layout.window(w).ngrains_per_chunk;
    }
    const JoinedCurve curve = join_windows(c.ctx, layout, reduce_windows(c.ctx, layout, mine));
    ASSERT_EQ(curve.counts.size(), L);
    for (int I = 1; I <= L; ++I) {
      const double expect = I >= first_state ? std::exp(lnf(I) - lnf(first_state)) : 0.0;
      EXPECT_NEAR(curve.counts(I), expect, 1e-11 * expect) << cs.mode << " " << cs.nwind << " grain " << I;
      EXPECT_EQ(curve.mean_frequency(I), 1000.0 + I) << cs.mode << " " << cs.nwind << " grain " << I;
    }
    EXPECT_EQ(curve.counts(first_state), 1.0);
  }
}

}  // namespace
}  // namespace tq
