// Grain grid, window layouts of the three balance modes, Windows_info.txt and the rank map.
#include "walk/windows.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/format.h"
#include "modes/mode_set.h"
#include "walk/join.h"
#include "walk/walk_arrays.h"

namespace tq {
namespace {

struct Channels {
  std::ostringstream console, info, report;
  RunContext ctx;
  Channels(Program program, int nwind, int rank = 0, int nprocs = 1) {
    ctx.program = program;
    ctx.rank = rank;
    ctx.nprocs = nprocs;
    ctx.nwind = nwind;
    ctx.console = &console;
    if (rank == 0) {
      ctx.windows_info = &info;
      ctx.u9 = &report;
    }
  }
};

// The grid of a run: Emin = 0, Emax = Emax2 + dE.
GrainGrid grid_of(double dE, double Emax2) {
  GrainGrid g;
  g.dE = dE;
  g.Emin = 0.0;
  g.Emax = Emax2 + dE;
  return g;
}

std::vector<int> ints(const Array1<int>& a) {
  std::vector<int> v;
  for (int i = 1; i <= a.size(); ++i) v.push_back(a(i));
  return v;
}
std::vector<double> reals(const Array1<double>& a) {
  std::vector<double> v;
  for (int i = 1; i <= a.size(); ++i) v.push_back(a(i));
  return v;
}

TEST(GrainGrid, SizeIsTruncatedQuotientPlusOne) {
  EXPECT_EQ(count_grains(0.0, 20010.0, 10.0), 2002);  // Emax2 = 20000, dE = 10
  EXPECT_EQ(count_grains(0.0, 995.0, 10.0), 100);     // 99.5 + 1 truncated
  EXPECT_EQ(count_grains(0.0, 1000.0, 10.0), 101);
}

TEST(GrainGrid, NgrainsRecordGoesToTheProgramsChannelOnRankZeroOnly) {
  {
    Channels c(Program::Transition, 1);
    GrainGrid g = grid_of(10.0, 20000.0);
    size_grain_grid(c.ctx, g);
    EXPECT_EQ(g.ngrains, 2002);
    EXPECT_EQ(c.console.str(), list_record({"Ngrains: ", 2002}));
    EXPECT_EQ(c.info.str(), "");
  }
  {
    Channels c(Program::Density, 1);
    GrainGrid g = grid_of(10.0, 20000.0);
    size_grain_grid(c.ctx, g);
    EXPECT_EQ(c.console.str(), "");
    EXPECT_EQ(c.info.str(), list_record({"Ngrains: ", 2002}));
  }
  {
    Channels c(Program::Transition, 2, 1, 2);
    GrainGrid g = grid_of(10.0, 20000.0);
    size_grain_grid(c.ctx, g);
    EXPECT_EQ(g.ngrains, 2002);
    EXPECT_EQ(c.console.str(), "");
  }
}

struct LayoutCase {
  const char* name;
  const char* mode;
  int nwind;
  double dE, Emax2, overlap;
  int ngrains_after;
  double Emax_after;
  bool raised;
  std::vector<int> chunk, add;
  std::vector<double> low, up;
  int dim_wind, dim_add;
};

class Layout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layout, MatchesTheBalanceMode) {
  const LayoutCase& lc = GetParam();
  Channels c(Program::Transition, lc.nwind);
  RunInput in;
  in.windows_balance = lc.mode;
  in.overlap = lc.overlap;
  GrainGrid g = grid_of(lc.dE, lc.Emax2);
  size_grain_grid(c.ctx, g);
  WindowTable win;
  set_up_windows(c.ctx, in, g, win);

  EXPECT_EQ(g.ngrains, lc.ngrains_after);
  EXPECT_EQ(g.Emax, lc.Emax_after);
  EXPECT_EQ(ints(win.ngrains_per_chunk), lc.chunk);
  EXPECT_EQ(ints(win.ngrains_to_add), lc.add);
  std::vector<int> per_wind;
  for (int i = 0; i < lc.nwind; ++i) per_wind.push_back(lc.chunk[i] + lc.add[i]);
  EXPECT_EQ(ints(win.ngrains_per_wind), per_wind);
  EXPECT_EQ(reals(win.lowbound), lc.low);
  EXPECT_EQ(reals(win.upbound), lc.up);
  EXPECT_EQ(win.ngrains_per_wind_max, lc.dim_wind);
  EXPECT_EQ(win.ngrains_to_add_max, lc.dim_add);
  for (int i = 1; i <= lc.nwind; ++i) {
    EXPECT_EQ(win.wind_time(i), 0.0);
    EXPECT_EQ(win.wind_time_red(i), 0.0);
  }

  // Windows_info.txt, record by record.
  std::string expect;
  if (lc.raised) {
    expect += list_record({std::string(24, '*')});
    expect += list_record({"WARNING! New parameters:"});
    expect += list_record({"ngrains: ", lc.ngrains_after});
    expect += list_record({"Emax: ", lc.Emax_after});
    expect += list_record({std::string(24, '*')});
  }
  for (int i = 1; i <= lc.nwind; ++i) {
    expect += list_record({"wind", i, "ngrains_per_wind", per_wind[i - 1]});
    expect += list_record({"wind", i, "ngrains_per_chunk", lc.chunk[i - 1]});
  }
  expect += list_record({"Lowbound array:"});
  for (int i = 1; i <= lc.nwind; ++i) expect += list_record({i, lc.low[i - 1]});
  expect += list_record({"Upbound array:"});
  for (int i = 1; i <= lc.nwind; ++i) expect += list_record({i, lc.up[i - 1]});
  EXPECT_EQ(c.info.str(), expect);
  EXPECT_EQ(c.console.str(), list_record({"Ngrains: ", count_grains(0.0, lc.Emax2 + lc.dE, lc.dE)}));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Layout,
    ::testing::Values(
        // 101 grains on 4 equal chunks of 26: raised to 104, Emax = 103 dE, chunk 1040/4.
        LayoutCase{"Cost101On4",
                   "COST",
                   4,
                   10.0,
                   990.0,
                   20.0,
                   104,
                   1030.0,
                   true,
                   {26, 26, 26, 26},
                   {3, 3, 3, 3},
                   {0.0, 260.0, 520.0, 780.0},
                   {290.0, 550.0, 810.0, 1070.0},
                   29,
                   3},
        // Divisible: no block; the chunk width 1005/4 is not a whole number of grains.
        LayoutCase{"CostDivisible",
                   "COST",
                   4,
                   10.0,
                   985.0,
                   20.0,
                   100,
                   995.0,
                   false,
                   {25, 25, 25, 25},
                   {3, 3, 3, 3},
                   {0.0, 251.25, 502.5, 753.75},
                   {281.25, 532.5, 783.75, 1035.0},
                   28,
                   3},
        // 1000 grains on 5: small 100, rest 800, big 267, raised to 1001 and Emax 1000 dE.
        LayoutCase{"Low1000On5",
                   "LOW ",
                   5,
                   10.0,
                   9980.0,
                   20.0,
                   1001,
                   10000.0,
                   true,
                   {100, 100, 267, 267, 267},
                   {5, 5, 27, 27, 27},
                   {0.0, 1000.0, 2000.0, 4670.0, 7340.0},
                   {1050.0, 2050.0, 4940.0, 7610.0, 10280.0},
                   294,
                   27},
        LayoutCase{"High1000On5",
                   "HIGH",
                   5,
                   10.0,
                   9980.0,
                   20.0,
                   1001,
                   10000.0,
                   true,
                   {267, 267, 267, 100, 100},
                   {27, 27, 27, 5, 5},
                   {0.0, 2670.0, 5340.0, 8010.0, 9010.0},
                   {2940.0, 5610.0, 8280.0, 9060.0, 10060.0},
                   294,
                   27},
        // Folded to upper case.
        LayoutCase{"LowerCaseLow",
                   "low",
                   5,
                   10.0,
                   9980.0,
                   20.0,
                   1001,
                   10000.0,
                   true,
                   {100, 100, 267, 267, 267},
                   {5, 5, 27, 27, 27},
                   {0.0, 1000.0, 2000.0, 4670.0, 7340.0},
                   {1050.0, 2050.0, 4940.0, 7610.0, 10280.0},
                   294,
                   27},
        // Two windows: ngrains unchanged, small = 1000/4; 250 * 5 % = 12.5 rounds to 13.
        LayoutCase{"LowOn2",
                   "LOW",
                   2,
                   10.0,
                   9980.0,
                   20.0,
                   1000,
                   9990.0,
                   false,
                   {250, 750},
                   {13, 75},
                   {0.0, 2500.0},
                   {2630.0, 10750.0},
                   825,
                   75},
        LayoutCase{"HighOn2",
                   "high",
                   2,
                   10.0,
                   9980.0,
                   20.0,
                   1000,
                   9990.0,
                   false,
                   {750, 250},
                   {75, 13},
                   {0.0, 7500.0},
                   {8250.0, 10130.0},
                   825,
                   75},
        // One window: the whole grid, nothing borrowed, in every mode.
        LayoutCase{"CostOne", "COST", 1, 10.0, 985.0, 20.0, 100, 995.0, false, {100}, {0}, {0.0}, {1005.0}, 100, 0},
        LayoutCase{"LowOne", "LOW", 1, 10.0, 985.0, 20.0, 100, 995.0, false, {100}, {0}, {0.0}, {1000.0}, 100, 0},
        // The density program's 5-character field: only the first four characters count.
        LayoutCase{"FiveCharacterField",
                   "HIGHx",
                   2,
                   10.0,
                   9980.0,
                   20.0,
                   1000,
                   9990.0,
                   false,
                   {750, 250},
                   {75, 13},
                   {0.0, 7500.0},
                   {8250.0, 10130.0},
                   825,
                   75}),
    [](const ::testing::TestParamInfo<LayoutCase>& i) { return std::string(i.param.name); });

TEST(Windows, RankZeroOwnsTheTopWindow) {
  Channels c(Program::Density, 4, 0, 4);
  RunInput in;
  in.windows_balance = "COST";
  in.overlap = 10.0;
  GrainGrid g = grid_of(10.0, 990.0);
  size_grain_grid(c.ctx, g);
  WindowTable win;
  set_up_windows(c.ctx, in, g, win);
  EXPECT_EQ(ints(win.wind_rank), (std::vector<int>{1, 2, 3, 0}));
  // Other ranks build the same table silently.
  Channels other(Program::Density, 4, 2, 4);
  GrainGrid g2 = grid_of(10.0, 990.0);
  size_grain_grid(other.ctx, g2);
  WindowTable win2;
  set_up_windows(other.ctx, in, g2, win2);
  EXPECT_EQ(ints(win2.ngrains_per_wind), ints(win.ngrains_per_wind));
  EXPECT_EQ(g2.ngrains, g.ngrains);
  EXPECT_EQ(other.console.str(), "");
}

TEST(Windows, UnknownBalanceModeStopsEveryRank) {
  Channels c(Program::Transition, 2);
  RunInput in;
  in.windows_balance = "MID";
  in.overlap = 10.0;
  GrainGrid g = grid_of(10.0, 990.0);
  WindowTable win;
  try {
    set_up_windows(c.ctx, in, g, win);
    FAIL() << "no stop";
  } catch (const RunStop& s) {
    EXPECT_TRUE(s.every_rank);
  }
  EXPECT_NE(c.console.str().find("windows balance 'MID '"), std::string::npos);
  EXPECT_EQ(c.report.str(), c.console.str());
  EXPECT_EQ(c.info.str(), "");

  Channels other(Program::Transition, 2, 1, 2);
  EXPECT_THROW(set_up_windows(other.ctx, in, g, win), RunStop);
  EXPECT_EQ(other.console.str(), "");
}

// The window loop of one rank computing every window, then the reductions and the join, on two
// harmonic modes whose states can be counted exactly: 100 v1 + 130 v2 above the zero point.
TEST(RunWindows, WalkedWindowsJoinToTheExactStateCounts) {
  Channels c(Program::Density, 2);
  std::ostringstream log;
  c.ctx.rank_log = &log;
  RunInput in;
  in.windows_balance = "COST";
  in.overlap = 40.0;
  in.dE = 20.0;
  in.Emax2 = 600.0;
  in.nwalkers = 2;
  in.flatness = 0.8;
  in.addwrite = 1;
  in.seedmod = 0;
  CoupledModeSet modes;
  allocate_coupled_modes(c.ctx, modes, 2);
  modes.Wtype = "We";
  modes.wa(1) = 100.0;
  modes.wa(2) = 130.0;
  derive_frequency_sets(modes);
  GrainGrid grid = grid_of(in.dE, in.Emax2);
  size_grain_grid(c.ctx, grid);
  WindowTable win;
  set_up_windows(c.ctx, in, grid, win);
  WalkArrays arr;
  allocate_walk_arrays(c.ctx, grid.ngrains, win.ngrains_to_add_max, win.ngrains_per_wind_max, in.nwalkers, win.nwind,
                       modes.n, arr);
  run_windows(c.ctx, in, modes, grid, win, arr);
  EXPECT_EQ(c.ctx.rank_log, nullptr);  // closed after the windows
  EXPECT_EQ(grid.Emin, win.lowbound(2));
  EXPECT_EQ(grid.Emax, win.upbound(2));
  const std::string text = log.str();
  const std::size_t first = text.find(list_record({"I am rank number", 0, "and I am computing window number ", 1}));
  const std::size_t second = text.find(list_record({"I am rank number", 0, "and I am computing window number ", 2}));
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_NE(text.find(list_record({"wind", 2, "time", win.wind_time(2)})), std::string::npos);

  reduce_windows(c.ctx, grid, win, arr);
  join_windows(c.ctx, grid, win, arr);
  const int L = grid.ngrains + win.ngrains_to_add(2);
  for (int I = 1; I <= L; ++I) {
    // Grain I holds [(I-1) dE, I dE); a state exactly at the window's top (700 = 7 x 100)
    // belongs to its last grain.
    const int top = I == L ? I * 20 + 1 : I * 20;
    int exact = 0;
    for (int v1 = 0; v1 * 100 < top; ++v1)
      for (int v2 = 0; v1 * 100 + v2 * 130 < top; ++v2)
        if (v1 * 100 + v2 * 130 >= (I - 1) * 20) ++exact;
    if (exact == 0)
      EXPECT_EQ(arr.Ttot(I), 0.0) << "grain " << I;
    else
      EXPECT_NEAR(arr.Ttot(I), exact, 0.15 * exact) << "grain " << I;  // a converged walk: a few %
  }
  EXPECT_EQ(arr.Ttot(1), 1.0);  // the zero-point state is the reference
}

}  // namespace
}  // namespace tq
