// Per-window finish, reductions (one rank: copies), load report, switch search and the join.
#include "walk/join.h"

#include <gtest/gtest.h>
#include <mpi.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "common/format.h"
#include "walk/windows.h"

namespace tq {
namespace {

struct Channels {
  std::ostringstream console, info, log;
  RunContext ctx;
  explicit Channels(Program program, int nwind = 1) {
    ctx.program = program;
    ctx.nwind = nwind;
    ctx.console = &console;
    ctx.windows_info = &info;
    ctx.rank_log = &log;
  }
};

// Just the arrays the finish, the reductions and the join touch.
void allocate(WalkArrays& arr, int G, int nwind, int T) {
  arr.G = G;
  arr.NW = 1;
  arr.nwind = nwind;
  arr.T = T;
  arr.g.assign(G, 1, nwind);
  arr.g_ave.assign(G);
  arr.ref.assign(nwind);
  arr.ref_red.assign(nwind);
  arr.Tw.assign(G, nwind);
  arr.Tw_red.assign(G, nwind);
  arr.TTF_ave.assign(G, nwind);
  arr.EV_ave.assign(G, nwind);
  arr.TTF_red.assign(G, nwind);
  arr.EV_red.assign(G, nwind);
  arr.Ttot.assign(T);
  arr.TTFtot.assign(T);
  arr.EVtot.assign(T);
}

// A hand-made table of windows (chunk and borrowed grains per window).
WindowTable table(const std::vector<int>& chunk, const std::vector<int>& add) {
  WindowTable win;
  win.nwind = static_cast<int>(chunk.size());
  win.ngrains_per_chunk.assign(win.nwind);
  win.ngrains_to_add.assign(win.nwind);
  win.ngrains_per_wind.assign(win.nwind);
  win.wind_time.assign(win.nwind);
  win.wind_time_red.assign(win.nwind);
  win.lowbound.assign(win.nwind);
  win.upbound.assign(win.nwind);
  for (int i = 1; i <= win.nwind; ++i) {
    win.ngrains_per_chunk(i) = chunk[i - 1];
    win.ngrains_to_add(i) = add[i - 1];
    win.ngrains_per_wind(i) = chunk[i - 1] + add[i - 1];
    win.ngrains_per_wind_max = std::max(win.ngrains_per_wind_max, win.ngrains_per_wind(i));
  }
  return win;
}

std::vector<double> head(const Array1<double>& a, int n) {
  std::vector<double> v;
  for (int i = 1; i <= n; ++i) v.push_back(a(i));
  return v;
}

// ---- per-window finish ---------------------------------------------------------------------

TEST(FinishWindow, ReferenceGrainAndRelativeCounts) {
  Channels c(Program::Transition, 2);
  WindowTable win = table({4, 4}, {3, 3});
  WalkArrays arr;
  allocate(arr, 7, 2, 11);
  RunInput in;
  in.addwrite = 1;
  // Window 2: grains 1 and 2 never visited, grain 5 neither.
  const double x[7] = {0.0, 0.0, 2.0, 3.5, 0.0, 1.0, 6.0};
  for (int k = 1; k <= 7; ++k) arr.g(k, 1, 2) = x[k - 1];
  finish_window(c.ctx, in, win, 2, arr, MPI_Wtime());
  EXPECT_EQ(arr.ref(2), 3);
  for (int k = 1; k <= 7; ++k) {
    const double expect = x[k - 1] != 0.0 ? std::exp(x[k - 1] - 2.0) : 0.0;
    EXPECT_EQ(arr.Tw(k, 2), expect) << k;
  }
  EXPECT_EQ(arr.Tw(3, 2), 1.0);
  EXPECT_GE(win.wind_time(2), 0.0);
  EXPECT_EQ(c.log.str(), list_record({"wind", 2, "ref", 3}) + list_record({"wind", 2, "time", win.wind_time(2)}));

  // First grain populated: ref = 1. Density program: no ref line; addwrite 0: no lines at all.
  Channels d(Program::Density, 2);
  arr.g(1, 1, 1) = -4.0;
  arr.g(2, 1, 1) = -3.0;
  finish_window(d.ctx, in, win, 1, arr, MPI_Wtime());
  EXPECT_EQ(arr.ref(1), 1);
  EXPECT_EQ(arr.Tw(2, 1), std::exp(1.0));
  EXPECT_EQ(d.log.str(), list_record({"wind", 1, "time", win.wind_time(1)}));
  in.addwrite = 2;
  Channels quiet(Program::Transition, 2);
  finish_window(quiet.ctx, in, win, 1, arr, MPI_Wtime());
  EXPECT_EQ(quiet.log.str(), "");
}

struct OverlapCase {
  const char* name;
  std::vector<int> chunk, add;
  int w;
  int first_populated;
  bool stops;
};

class FinishOverlap : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(FinishOverlap, ReferenceBeyondTheOverlapStopsTheRank) {
  const OverlapCase& oc = GetParam();
  Channels c(Program::Transition, static_cast<int>(oc.chunk.size()));
  WindowTable win = table(oc.chunk, oc.add);
  WalkArrays arr;
  allocate(arr, win.ngrains_per_wind_max, win.nwind, 64);
  for (int k = oc.first_populated; k <= win.ngrains_per_wind(oc.w); ++k) arr.g(k, 1, oc.w) = 1.0 + k;
  RunInput in;
  if (oc.stops) {
    try {
      finish_window(c.ctx, in, win, oc.w, arr, MPI_Wtime());
      FAIL() << "no stop";
    } catch (const RunStop& s) {
      EXPECT_FALSE(s.every_rank);
    }
    EXPECT_EQ(c.console.str(), list_record({"*** Try with wider overlap ***"}));
  } else {
    finish_window(c.ctx, in, win, oc.w, arr, MPI_Wtime());
    EXPECT_EQ(arr.ref(oc.w), oc.first_populated);
    EXPECT_EQ(c.console.str(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FinishOverlap,
                         ::testing::Values(OverlapCase{"AtTheLastBorrowedGrain", {10, 10}, {3, 3}, 2, 3, false},
                                           OverlapCase{"BeyondOwnBorrowedGrains", {10, 10}, {3, 3}, 1, 4, true},
                                           OverlapCase{"OneWindowAccepts", {10}, {0}, 1, 4, false},
                                           // Within its own overlap but beyond the narrower overlap of the window
                                           // below, whose grain chunk + ref the join would have to read.
                                           OverlapCase{"BeyondTheOverlapBelow", {10, 10, 30}, {1, 1, 4}, 3, 3, true},
                                           OverlapCase{"NoOverlapAtAll", {10, 10}, {0, 0}, 2, 1, true}),
                         [](const ::testing::TestParamInfo<OverlapCase>& i) { return std::string(i.param.name); });

// ---- reductions ---------------------------------------------------------------------------

TEST(ReduceWindows, OneRankCopiesAndReleasesTheBounds) {
  for (Program program : {Program::Transition, Program::Density}) {
    Channels c(program, 2);
    WindowTable win = table({4, 4}, {2, 2});
    win.lowbound(1) = 0.0;
    win.lowbound(2) = 40.0;
    win.wind_time(1) = 1.5;
    win.wind_time(2) = 2.5;
    WalkArrays arr;
    allocate(arr, 6, 2, 10);
    arr.ref(1) = 1;
    arr.ref(2) = 2;
    for (int j = 1; j <= 6; ++j)
      for (int w = 1; w <= 2; ++w) {
        arr.Tw(j, w) = 0.1 * j + w;
        arr.TTF_ave(j, w) = 100.0 * w + j;
        arr.EV_ave(j, w) = 1000.0 * w + j;
      }
    GrainGrid grid;
    grid.Emin = 40.0;  // the working bottom of the last window
    reduce_windows(c.ctx, grid, win, arr);
    EXPECT_EQ(arr.ref_red(1), 1);
    EXPECT_EQ(arr.ref_red(2), 2);
    EXPECT_EQ(arr.Tw_red.a, arr.Tw.a);
    if (program == Program::Transition) {
      EXPECT_EQ(arr.TTF_red.a, arr.TTF_ave.a);
      EXPECT_EQ(arr.EV_red.a, arr.EV_ave.a);
    } else {
      EXPECT_EQ(arr.TTF_red(3, 2), 0.0);
      EXPECT_EQ(arr.EV_red(3, 2), 0.0);
    }
    EXPECT_EQ(win.wind_time_red(1), 1.5);
    EXPECT_EQ(win.wind_time_red(2), 2.5);
    EXPECT_EQ(grid.Emin, 0.0);
    EXPECT_FALSE(win.lowbound.allocated());
    EXPECT_FALSE(win.upbound.allocated());
    EXPECT_FALSE(arr.g_ave.allocated());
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
    WindowTable win = table(std::vector<int>(cs.times.size(), 4), std::vector<int>(cs.times.size(), 1));
    for (int i = 1; i <= win.nwind; ++i) win.wind_time_red(i) = cs.times[i - 1];
    EXPECT_EQ(report_window_load(c.ctx, win), cs.warns);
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

// One window column of 8 grains: chunk C = 4, A = 4 borrowed grains, so k = 1..3 compares the
// slope at grain 4+k with the slope at grain k. With the lower slopes all 1 and dE = 1,
// d(k) = |ln(upper slope k)|.
Array2<double> column_with_upper_slopes(double s1, double s2, double s3) {
  Array2<double> T;
  T.assign(8, 1);
  T(1, 1) = 1.0;
  T(2, 1) = 2.0;
  T(3, 1) = 3.0;
  T(4, 1) = 4.0;
  T(5, 1) = 10.0;
  T(6, 1) = T(5, 1) + s1;
  T(7, 1) = T(6, 1) + s2;
  T(8, 1) = T(7, 1) + s3;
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
    const Array2<double> T = column_with_upper_slopes(cs.s1, cs.s2, cs.s3);
    EXPECT_EQ(switch_index(T, 1, 4, 4, 1.0, 0), cs.expect) << cs.name;
  }
}

TEST(SwitchIndex, NoSearchBelowTwoBorrowedGrains) {
  const Array2<double> T = column_with_upper_slopes(8.0, 4.0, 2.0);
  EXPECT_EQ(switch_index(T, 1, 4, 1, 1.0, 0), 0);  // first window: meet at the chunk boundary
  EXPECT_EQ(switch_index(T, 1, 4, 1, 1.0, 1), 1);  // previous switch reused while it fits
  EXPECT_EQ(switch_index(T, 1, 4, 0, 1.0, 0), 0);
  EXPECT_EQ(switch_index(T, 1, 4, 1, 1.0, 3), 0);  // beyond this overlap: chunk boundary
}

TEST(SwitchIndex, UsesTheGrainSize) {
  // With dE = 2 the slopes are divided by dE inside the logarithm and the logs by dE:
  // d(1) = |ln(8/2) - ln(1/2)|/2 = ln(8)/2, d(2) = ln(2)/2, d(3) = ln(2)/2.
  const Array2<double> T = column_with_upper_slopes(8.0, 2.0, 2.0);
  EXPECT_EQ(switch_index(T, 1, 4, 4, 2.0, 0), 2);
}

// ---- join ---------------------------------------------------------------------------------

TEST(JoinWindows, OneWindowIsCopied) {
  Channels c(Program::Transition, 1);
  WindowTable win = table({5}, {0});
  WalkArrays arr;
  allocate(arr, 5, 1, 5);
  for (int k = 1; k <= 5; ++k) {
    arr.Tw_red(k, 1) = k * 0.5;
    arr.TTF_red(k, 1) = 100.0 + k;
    arr.EV_red(k, 1) = 1000.0 + k;
  }
  GrainGrid grid;
  grid.dE = 1.0;
  grid.ngrains = 5;
  join_windows(c.ctx, grid, win, arr);
  EXPECT_EQ(head(arr.Ttot, 5), (std::vector<double>{0.5, 1.0, 1.5, 2.0, 2.5}));
  EXPECT_EQ(head(arr.TTFtot, 5), (std::vector<double>{101, 102, 103, 104, 105}));
  EXPECT_EQ(head(arr.EVtot, 5), (std::vector<double>{1001, 1002, 1003, 1004, 1005}));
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
    WindowTable win = table({4, 4}, {4, 2});
    WalkArrays arr;
    allocate(arr, 8, 2, 10);
    const Array2<double> col = column_with_upper_slopes(8.0, 2.0, 2.0);  // 1 2 3 4 10 18 20 22
    for (int k = 1; k <= 8; ++k) {
      arr.Tw_red(k, 1) = col(k, 1);
      arr.TTF_red(k, 1) = 100.0 + k;
      arr.EV_red(k, 1) = -100.0 - k;
    }
    for (int k = 1; k <= 6; ++k) {
      arr.Tw_red(k, 2) = tc.raw2[k - 1];
      arr.TTF_red(k, 2) = 200.0 + k;
      arr.EV_red(k, 2) = -200.0 - k;
    }
    arr.ref_red(1) = 1;
    arr.ref_red(2) = tc.ref2;
    GrainGrid grid;
    grid.dE = 1.0;
    grid.ngrains = 8;
    const Array1<int> bookmark = join_windows(c.ctx, grid, win, arr);
    ASSERT_EQ(bookmark.size(), 1);
    EXPECT_EQ(bookmark(1), 6);
    EXPECT_EQ(head(arr.Ttot, 10), tc.Ttot);
    if (program == Program::Transition) {
      // Means are spliced at the same grains but never scaled.
      EXPECT_EQ(head(arr.TTFtot, 10), (std::vector<double>{101, 102, 103, 104, 105, 106, 203, 204, 205, 206}));
      EXPECT_EQ(head(arr.EVtot, 10), (std::vector<double>{-101, -102, -103, -104, -105, -106, -203, -204, -205, -206}));
    } else {
      EXPECT_EQ(head(arr.TTFtot, 10), std::vector<double>(10, 0.0));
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
  WindowTable win = table({4, 4, 3}, {4, 1, 1});
  WalkArrays arr;
  allocate(arr, 8, 3, 12);
  const Array2<double> col = column_with_upper_slopes(8.0, 2.0, 2.0);
  for (int k = 1; k <= 8; ++k) arr.Tw_red(k, 1) = col(k, 1);
  const double w2[5] = {0.5, 0.875, 1.0, 1.125, 1.25};
  for (int k = 1; k <= 5; ++k) arr.Tw_red(k, 2) = w2[k - 1];
  const double w3[4] = {1.0, 2.0, 3.0, 4.0};
  for (int k = 1; k <= 4; ++k) arr.Tw_red(k, 3) = w3[k - 1];
  arr.ref_red(1) = 1;
  arr.ref_red(2) = 1;
  arr.ref_red(3) = 1;
  GrainGrid grid;
  grid.dE = 1.0;
  grid.ngrains = 11;
  const Array1<int> bookmark = join_windows(c.ctx, grid, win, arr);
  // factor 2 = T(5,1) = 10: window 2 = 5 8.75 10 11.25 12.5; factor 3 = window 2 at grain 4+1.
  EXPECT_EQ(bookmark(1), 6);
  EXPECT_EQ(bookmark(2), 8);  // window 2 gives its grains 3..4
  EXPECT_EQ(head(arr.Ttot, 12), (std::vector<double>{1, 2, 3, 4, 10, 18, 10, 11.25, 12.5, 25, 37.5, 50}));
}

TEST(JoinWindows, AnOverlapWiderThanTheChunkAboveStops) {
  // Window 2's chunk of 2 grains lies wholly inside window 1's switch range: splicing would
  // repeat energy grains.
  Channels c(Program::Density, 3);
  WindowTable win = table({4, 2, 4}, {4, 1, 1});
  WalkArrays arr;
  allocate(arr, 8, 3, 12);
  const Array2<double> col = column_with_upper_slopes(4.0, 2.0, 1.0);  // s = 3
  for (int k = 1; k <= 8; ++k) arr.Tw_red(k, 1) = col(k, 1);
  for (int w = 2; w <= 3; ++w)
    for (int k = 1; k <= 5; ++k) arr.Tw_red(k, w) = k;
  for (int w = 1; w <= 3; ++w) arr.ref_red(w) = 1;
  GrainGrid grid;
  grid.dE = 1.0;
  grid.ngrains = 10;
  EXPECT_THROW(join_windows(c.ctx, grid, win, arr), RunStop);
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
    RunInput in;
    in.windows_balance = cs.mode;
    in.overlap = 20.0;
    GrainGrid grid;
    grid.dE = 10.0;
    grid.Emin = 0.0;
    grid.Emax = 2990.0 + grid.dE;
    size_grain_grid(c.ctx, grid);
    WindowTable win;
    set_up_windows(c.ctx, in, grid, win);
    const int L = grid.ngrains + win.ngrains_to_add(cs.nwind);
    WalkArrays arr;
    allocate(arr, win.ngrains_per_wind_max, cs.nwind, grid.ngrains + win.ngrains_to_add_max);
    auto lnf = [](int j) { return 3.0 * std::log(static_cast<double>(j)) + 0.002 * j; };
    const int first_state = 2;  // grain 1 holds no state
    int offset = 0;
    for (int w = 1; w <= cs.nwind; ++w) {
      const double constant = -7.5 * w;
      for (int k = 1; k <= win.ngrains_per_wind(w); ++k) {
        const int j = offset + k;
        arr.g(k, 1, w) = j >= first_state ? lnf(j) + constant : 0.0;
        arr.TTF_ave(k, w) = 1000.0 + j;
      }
      finish_window(c.ctx, in, win, w, arr, MPI_Wtime());
      offset += win.ngrains_per_chunk(w);
    }
    reduce_windows(c.ctx, grid, win, arr);
    join_windows(c.ctx, grid, win, arr);
    for (int I = 1; I <= L; ++I) {
      const double expect = I >= first_state ? std::exp(lnf(I) - lnf(first_state)) : 0.0;
      EXPECT_NEAR(arr.Ttot(I), expect, 1e-11 * expect) << cs.mode << " " << cs.nwind << " grain " << I;
      EXPECT_EQ(arr.TTFtot(I), 1000.0 + I) << cs.mode << " " << cs.nwind << " grain " << I;
    }
    EXPECT_EQ(arr.Ttot(first_state), 1.0);
  }
}

}  // namespace
}  // namespace tq
