// Grain grid, window layouts of the three balance modes, Windows_info.txt, the rank map, and the
// window loop joined against exact state counts.
#include "walk/windows.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/format.h"
#include "modes/coupled_modes.h"
#include "modes/energy.h"
#include "walk/join.h"
#include "walk/window_loop.h"

namespace tq {
namespace {

// Test double for a run: a context whose output channels are string streams, so a test can compare
// what was written character by character. The context is given the addresses of the streams
// beside it, so the object has to stay in place while its context is in use. The streams are
// declared before the context and are therefore destroyed after it.
struct Channels {
  std::ostringstream console, info, report;
  RunContext ctx;
  Channels(Program program, int nwind, int rank = 0, int nprocs = 1) {
    ctx.profile = &program_profile(program);
    ctx.rank = rank;
    ctx.nprocs = nprocs;
    ctx.nwind = nwind;
    ctx.attach(Channel::console, &console);
    // Windows_info.txt and the report exist on rank 0 only. A context of any other rank has just
    // the console attached, which is where the tests look for output that should not be there.
    if (rank == 0) {
      ctx.attach(Channel::windows_info, &info);
      ctx.attach(Channel::report, &report);
    }
  }
};

// The grid fields of an input.
GridInput grid_input(double dE, double Emax2) {
  // The fields not set here keep their defaults, since the grid sizing under test is driven by dE
  // and Emax2.
  GridInput g;
  g.dE = dE;
  g.Emax2 = Emax2;
  return g;
}

// The mode text is passed on as given, with its padding or lower case, because folding and cutting
// it is part of what the layout cases check. The overlap is a percentage of a chunk.
WalkParameters balance(const char* mode, double overlap) {
  WalkParameters walk;
  walk.windows_balance = mode;
  walk.overlap = overlap;
  return walk;
}

// One field of every window of the layout, in window order.
template <class F>
auto per_window(const WindowLayout& layout, F field) {
  // The call inside decltype is not evaluated; it only supplies the element type. Windows are
  // numbered from 1 while the vector starts at 0, so window i ends up in v[i - 1].
  std::vector<decltype(field(layout.window(1)))> v;
  for (int i = 1; i <= layout.nwind(); ++i) v.push_back(field(layout.window(i)));
  return v;
}
std::vector<int> chunks(const WindowLayout& l) {
  return per_window(l, [](const EnergyWindow& e) { return e.ngrains_per_chunk; });
}
// Grains a window takes beyond its own chunk. They reach into the next window, and it is this
// shared stretch that lets neighbouring curves be joined; the top window borrows too, above the
// end of the grid.
std::vector<int> borrowed(const WindowLayout& l) {
  return per_window(l, [](const EnergyWindow& e) { return e.ngrains_to_add; });
}
std::vector<int> per_wind(const WindowLayout& l) {
  return per_window(l, [](const EnergyWindow& e) { return e.ngrains_per_wind; });
}
std::vector<double> lows(const WindowLayout& l) {
  return per_window(l, [](const EnergyWindow& e) { return e.lowbound; });
}
std::vector<double> ups(const WindowLayout& l) {
  return per_window(l, [](const EnergyWindow& e) { return e.upbound; });
}
// Rank that computes each window, in window order.
std::vector<int> owners(const WindowLayout& l) {
  return per_window(l, [](const EnergyWindow& e) { return e.owner; });
}

// The upper bound counts as a point of the grid: 1000 / 10 is exactly 100, and the added one gives
// it a grain of its own, number 101. With 20010 the quotient is 2001, hence 2002 grains.
TEST(GrainGrid, SizeIsTruncatedQuotientPlusOne) {
  EXPECT_EQ(count_grains(0.0, 20010.0, 10.0), 2002);  // Emax2 = 20000, dE = 10
  EXPECT_EQ(count_grains(0.0, 995.0, 10.0), 100);     // 99.5 + 1 truncated
  EXPECT_EQ(count_grains(0.0, 1000.0, 10.0), 101);
}

// The same input is sized three times: the transition-state program reports on the console, the
// density program in Windows_info.txt, and rank 1 of two gets the same grid but writes nothing.
TEST(GrainGrid, NgrainsRecordGoesToTheProgramsChannelOnRankZeroOnly) {
  {
    Channels c(Program::Transition, 1);
    const GrainGrid g = size_grain_grid(c.ctx, grid_input(10.0, 20000.0));
    EXPECT_EQ(g.ngrains, 2002);
    EXPECT_EQ(g.dE, 10.0);
    EXPECT_EQ(g.Emin, 0.0);
    EXPECT_EQ(g.Emax, 20010.0);  // Emax2 + dE
    EXPECT_EQ(c.console.str(), list_record({"Ngrains: ", 2002}));
    EXPECT_EQ(c.info.str(), "");
  }
  {
    Channels c(Program::Density, 1);
    (void)size_grain_grid(c.ctx, grid_input(10.0, 20000.0));
    EXPECT_EQ(c.console.str(), "");
    EXPECT_EQ(c.info.str(), list_record({"Ngrains: ", 2002}));
  }
  {
    // Every rank sizes the grid for itself, so the count has to agree with rank 0 although no
    // record is printed.
    Channels c(Program::Transition, 2, 1, 2);
    const GrainGrid g = size_grain_grid(c.ctx, grid_input(10.0, 20000.0));
    EXPECT_EQ(g.ngrains, 2002);
    EXPECT_EQ(c.console.str(), "");
  }
}

// One layout input and everything expected from it. The "after" values are those once the layout
// has raised the grid to fill its chunks; raised tells whether that happened, and so whether the
// warning block is written. The vectors hold one entry per window, and the two dim fields are the
// largest window and the largest borrowed stretch, such as 267 + 27 = 294 and 27.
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

// Runs sizing and layout in the order of a real run, then checks the numbers and the exact text of
// both channels. The bounds are compared with plain equality, which works because the expected
// values, 251.25 among them, have exact binary forms.
TEST_P(Layout, MatchesTheBalanceMode) {
  const LayoutCase& lc = GetParam();
  Channels c(Program::Transition, lc.nwind);
  const GrainGrid g = size_grain_grid(c.ctx, grid_input(lc.dE, lc.Emax2));
  const WindowLayout layout = set_up_windows(c.ctx, balance(lc.mode, lc.overlap), g);

  EXPECT_EQ(layout.nwind(), lc.nwind);
  EXPECT_EQ(layout.grid.ngrains, lc.ngrains_after);
  EXPECT_EQ(layout.grid.Emax, lc.Emax_after);
  EXPECT_EQ(layout.grid.Emin, 0.0);
  EXPECT_EQ(layout.grid.dE, lc.dE);
  EXPECT_EQ(chunks(layout), lc.chunk);
  EXPECT_EQ(borrowed(layout), lc.add);
  // A window spans its chunk plus what it borrows, so this sum also ties the two expected columns
  // together: 26 + 3 = 29 grains in the first case.
  std::vector<int> expect_per_wind;
  for (int i = 0; i < lc.nwind; ++i) expect_per_wind.push_back(lc.chunk[i] + lc.add[i]);
  EXPECT_EQ(per_wind(layout), expect_per_wind);
  EXPECT_EQ(lows(layout), lc.low);
  EXPECT_EQ(ups(layout), lc.up);
  EXPECT_EQ(layout.ngrains_per_wind_max, lc.dim_wind);
  EXPECT_EQ(layout.ngrains_to_add_max, lc.dim_add);
  // The joined curve is longer than the grid by the top window's borrowed grains, for example 104
  // + 3 = 107.
  EXPECT_EQ(layout.joined_grains(), lc.ngrains_after + lc.add.back());

  // Windows_info.txt, record by record.
  std::string expect;
  // The warning block comes before any window record and is left out when the grid already fits.
  // The whole text is compared as one string, so a record in another place fails as surely as a
  // wrong number.
  if (lc.raised) {
    expect += list_record({std::string(24, '*')});
    expect += list_record({"WARNING! New parameters:"});
    expect += list_record({"ngrains: ", lc.ngrains_after});
    expect += list_record({"Emax: ", lc.Emax_after});
    expect += list_record({std::string(24, '*')});
  }
  // Both records of a window are written together before the next window starts; the two bound
  // arrays follow as separate lists.
  for (int i = 1; i <= lc.nwind; ++i) {
    expect += list_record({"wind", i, "ngrains_per_wind", expect_per_wind[i - 1]});
    expect += list_record({"wind", i, "ngrains_per_chunk", lc.chunk[i - 1]});
  }
  expect += list_record({"Lowbound array:"});
  for (int i = 1; i <= lc.nwind; ++i) expect += list_record({i, lc.low[i - 1]});
  expect += list_record({"Upbound array:"});
  for (int i = 1; i <= lc.nwind; ++i) expect += list_record({i, lc.up[i - 1]});
  EXPECT_EQ(c.info.str(), expect);
  // The console record is written while sizing, before the layout raises the grid, so it keeps the
  // earlier count: 101 in the first case, although the layout ends with 104.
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
  const WalkParameters walk = balance("COST", 10.0);
  const WindowLayout layout = set_up_windows(c.ctx, walk, size_grain_grid(c.ctx, grid_input(10.0, 990.0)));
  // Window i goes to rank i, and the last one wraps round to rank 0.
  EXPECT_EQ(owners(layout), (std::vector<int>{1, 2, 3, 0}));
  // Other ranks build the same table silently.
  Channels other(Program::Density, 4, 2, 4);
  const WindowLayout layout2 = set_up_windows(other.ctx, walk, size_grain_grid(other.ctx, grid_input(10.0, 990.0)));
  EXPECT_EQ(per_wind(layout2), per_wind(layout));
  EXPECT_EQ(owners(layout2), owners(layout));
  EXPECT_EQ(layout2.grid.ngrains, layout.grid.ngrains);
  EXPECT_EQ(other.console.str(), "");
}

// A mode that matches none of the three has to end the run on all ranks, with the message coming
// from rank 0 alone.
TEST(Windows, UnknownBalanceModeStopsEveryRank) {
  Channels c(Program::Transition, 2);
  const WalkParameters walk = balance("MID", 10.0);
  // The grid is filled by hand because sizing it would put an Ngrains record on the console, and
  // the comparison of console and report below needs the stop message to be the only text there.
  GrainGrid g;
  g.dE = 10.0;
  g.Emax = 1000.0;
  g.ngrains = count_grains(0.0, g.Emax, g.dE);
  // The exception is caught by hand rather than with EXPECT_THROW so that its every_rank flag can
  // be read.
  try {
    (void)set_up_windows(c.ctx, walk, g);
    FAIL() << "no stop";
  } catch (const RunStop& s) {
    EXPECT_TRUE(s.every_rank);
  }
  // The mode appears in the message in its four-character form, so MID is shown with a trailing
  // blank.
  EXPECT_NE(c.console.str().find("windows balance 'MID '"), std::string::npos);
  EXPECT_EQ(c.report.str(), c.console.str());
  // The stop comes before the first layout record, so no partial table is left behind.
  EXPECT_EQ(c.info.str(), "");

  Channels other(Program::Transition, 2, 1, 2);
  EXPECT_THROW((void)set_up_windows(other.ctx, walk, g), RunStop);
  EXPECT_EQ(other.console.str(), "");
}

// The window loop of one rank computing every window, then the reductions and the join, on two
// harmonic modes whose states can be counted exactly: 100 v1 + 130 v2 above the zero point.
TEST(RunWindows, WalkedWindowsJoinToTheExactStateCounts) {
  // Two windows but a single process, so this rank has to walk both and the reduction has only its
  // own results to combine.
  Channels c(Program::Density, 2);
  // One rank walks both windows and keeps the logs of both owners of the layout of one window
  // per rank: window 1 belongs to rank 1, window 2 (the top window) to rank 0.
  std::ostringstream log0, log1;
  c.ctx.attach(Channel::rank_log, &log0);
  WalkParameters walk = balance("COST", 40.0);
  walk.nwalkers = 2;
  walk.flatness = 0.8;
  walk.addwrite = 1;
  walk.seedmod = 0;
  CoupledModeSet modes;
  // The order matters: the arrays are allocated before the frequencies are stored, the derived
  // sets are computed from those frequencies, and the energy model is built last from the finished
  // set.
  allocate_coupled_modes(c.ctx, modes, 2);
  modes.Wtype = "We";
  modes.wa(1) = 100.0;
  modes.wa(2) = 130.0;
  derive_frequency_sets(modes);
  const EnergyModel energy = build_energy_model(modes);
  // Emax is 620, which gives 32 grains and two chunks of 16. Each borrows 20 % of 16, 3.2 rounded
  // to 3, so window 2 runs from 320 to 700.
  const GrainGrid grid = size_grain_grid(c.ctx, grid_input(20.0, 600.0));
  const WindowLayout layout = set_up_windows(c.ctx, walk, grid);
  // Each log is paired with the rank that owns it, so a window's records go to its owner's log
  // even though one rank does all the walking.
  const std::vector<WindowResult> mine = run_windows(c.ctx, walk, energy, nullptr, layout, {{0, &log0}, {1, &log1}}, 1);
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(mine[0].w, 1);
  EXPECT_EQ(mine[1].w, 2);
  const std::string text0 = log0.str(), text1 = log1.str();
  // A find result of 0 means that the record opens the log, not merely that it occurs somewhere.
  EXPECT_EQ(text1.find(list_record({"I am rank number", 1, "and I am computing window number ", 1})), 0u);
  EXPECT_EQ(text0.find(list_record({"I am rank number", 0, "and I am computing window number ", 2})), 0u);
  EXPECT_EQ(text0.find("window number  1"), std::string::npos);
  // The elapsed time differs from run to run, so the expected record is built from the seconds
  // stored in the result itself.
  EXPECT_NE(text0.find(list_record({"wind", 2, "time", mine[1].seconds})), std::string::npos);
  EXPECT_NE(text1.find(list_record({"wind", 1, "time", mine[0].seconds})), std::string::npos);

  const JoinedCurve curve = join_windows(c.ctx, layout, reduce_windows(c.ctx, layout, mine));
  const int L = layout.joined_grains();
  // 32 + 3 = 35 joined grains, the last of them ending at 700.
  ASSERT_EQ(L, layout.grid.ngrains + layout.window(2).ngrains_to_add);
  ASSERT_EQ(curve.counts.size(), L);
  for (int I = 1; I <= L; ++I) {
    // Grain I holds [(I-1) dE, I dE); a state exactly at the window's top (700 = 7 x 100)
    // belongs to its last grain.
    const int top = I == L ? I * 20 + 1 : I * 20;
    // Both loops stop at the grain's top and the test drops the states below its bottom. For grain
    // 35 the top is 701, so 690 = 3 x 130 + 3 x 100 and 700 both count and the result is 2; with a
    // top of 700 the second would be lost.
    int exact = 0;
    for (int v1 = 0; v1 * 100 < top; ++v1)
      for (int v2 = 0; v1 * 100 + v2 * 130 < top; ++v2)
        if (v1 * 100 + v2 * 130 >= (I - 1) * 20) ++exact;
    // A grain without states can never be entered, so its count has to be exactly zero rather than
    // merely small; grain 2, covering 20 to 40, is one. Populated grains carry the noise of the
    // walk and get a relative band.
    if (exact == 0)
      EXPECT_EQ(curve.counts(I), 0.0) << "grain " << I;
    else
      EXPECT_NEAR(curve.counts(I), exact, 0.15 * exact) << "grain " << I;  // a converged walk: a few %
  }
  // Grain 1 holds only v1 = v2 = 0. Its exact value fixes the absolute scale of the curve, since a
  // walk by itself yields only relative densities.
  EXPECT_EQ(curve.counts(1), 1.0);  // the zero-point state is the reference
}

}  // namespace
}  // namespace tq
