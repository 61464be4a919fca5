// Starting-point search: the climb from the zero-point state, its undo rules, the grain of the
// state found, the log records, and the stop when no state is found.
#include "walk/start_state.h"

#include <gtest/gtest.h>

#include <string>

#include "common/format.h"
#include "walk/walk_test_support.h"

namespace tq {
namespace {

using testing_walk::make_setup;
using testing_walk::SetupParams;
using testing_walk::WalkSetup;

struct Found {
  std::vector<int> q;
  double E = 0.0;
  int nold = 0;
  std::string log;  // the walker's records
};

// Walker k of window 1, freshly made and seeded as at the start of its first stage.
Walker seeded_walker(WalkSetup& s, const WindowWalk& ww, int k) {
  Walker wk = make_walker(s.ctx, ww, k);
  seed_stream(wk.stream, walker_seed(s.walk.seedmod, k, 1, s.walk.nwalkers));
  return wk;
}

Found search(WalkSetup& s, int k, int max_attempts = kStartAttempts) {
  const WindowWalk ww = s.window();
  Walker wk = seeded_walker(s, ww, k);
  Found f;
  f.E = find_start_state(s.ctx, ww, wk, max_attempts);
  f.nold = wk.grain;
  for (int i = 1; i <= s.modes.n; ++i) {
    f.q.push_back(wk.current(i));
    EXPECT_EQ(wk.trial(i), wk.current(i));
  }
  EXPECT_EQ(f.E, walk_energy(*ww.energy, wk.scratch, wk.current));
  EXPECT_EQ(f.nold, grain_index(f.E, ww.lowbound, ww.upbound, ww.dE));
  f.log = wk.log;
  return f;
}

TEST(FindStartState, WindowFromZeroNeverGivesTheZeroPointState) {
  auto s = make_setup({.wa = {300.0, 520.0, 710.0},
                       .x = {{1, 1, -3.0}, {1, 2, -1.0}},
                       .lowbound = 0.0,
                       .upbound = 2000.0,
                       .dE = 10.0,
                       .npw = 200,
                       .nwalkers = 8});
  for (int k = 1; k <= 8; ++k) {
    const Found f = search(*s, k);
    int quanta = 0;
    for (int q : f.q) quanta += q;
    EXPECT_GE(quanta, 1);
    EXPECT_GE(f.E, 0.0);
    EXPECT_LE(f.E, 2000.0);
    EXPECT_GE(f.nold, 2);  // the lowest level above zero lies at 300
  }
}

TEST(FindStartState, StateOnTheUpperBoundGetsTheLastGrain) {
  // Levels 0, 100, 200, ...: the climb keeps 100 (below the window) and stops at 200 = upbound,
  // whose grain is floor((200 - 150)/10) = 5, not 6.
  auto s = make_setup({.wa = {100.0}, .lowbound = 150.0, .upbound = 200.0, .dE = 10.0, .npw = 5});
  const Found f = search(*s, 1);
  EXPECT_EQ(f.q, std::vector<int>{2});
  EXPECT_EQ(f.E, 200.0);
  EXPECT_EQ(f.nold, 5);
}

TEST(FindStartState, UnboundStateBelowTheWindowIsUndone) {
  // Mode 1 is unbound from its first quantum on (g = 100 - 80 v < 0 at v = 3/2), at an energy of
  // 20, below the window. Kept, it would allow (1, 2) at 120, inside [100, 120]; undone, only
  // (0, 2) at 100 is reachable.
  auto s = make_setup({.wa = {100.0, 50.0},
                       .x = {{1, 1, -40.0}},
                       .lowbound = 100.0,
                       .upbound = 120.0,
                       .dE = 10.0,
                       .npw = 2,
                       .nwalkers = 12});
  int first_draw_on_mode_1 = 0;
  for (int k = 1; k <= 12; ++k) {
    RandomStream peek;
    seed_stream(peek, walker_seed(0, k, 1, 12));
    if (uniform_deviate(peek) <= 0.5) ++first_draw_on_mode_1;
    const Found f = search(*s, k);
    EXPECT_EQ(f.q, (std::vector<int>{0, 2})) << "walker " << k;
    EXPECT_EQ(f.nold, 1);
  }
  EXPECT_GT(first_draw_on_mode_1, 0);
}

TEST(FindStartState, TopOfWindowBeyondItsLastGrainIsAnOvershoot) {
  // A window [0, 105] of 10 grains of 10 (its top lies half a grain beyond them, as "COST" windows
  // can): the state (1, 0) at 102 would fall into grain 11. It must be treated as an overshoot.
  auto s = make_setup(
      {.wa = {102.0, 40.0}, .lowbound = 0.0, .upbound = 105.0, .dE = 10.0, .npw = 10, .G = 12, .nwalkers = 16});
  int first_draw_on_mode_1 = 0;
  for (int k = 1; k <= 16; ++k) {
    RandomStream peek;
    seed_stream(peek, walker_seed(0, k, 1, 16));
    if (uniform_deviate(peek) <= 0.5) ++first_draw_on_mode_1;
    const Found f = search(*s, k);
    EXPECT_LE(f.nold, 10);
    EXPECT_EQ(f.q[0], 0) << "walker " << k;
  }
  EXPECT_GT(first_draw_on_mode_1, 0);  // the case did arise
}

TEST(FindStartState, DeadEndStopsWithTheMessage) {
  // One mode, a window between two levels: every attempt that reaches past 100 overshoots.
  auto s = make_setup({.wa = {100.0}, .lowbound = 150.0, .upbound = 180.0, .dE = 10.0, .npw = 3});
  const WindowWalk ww = s->window();
  Walker wk = seeded_walker(*s, ww, 1);
  try {
    find_start_state(s->ctx, ww, wk, 1000);
    FAIL() << "no stop";
  } catch (const RunStop& stop) {
    EXPECT_FALSE(stop.every_rank);
  }
  const std::string advice =
      " Each window needs a state of the coupled modes above their zero-point level: use fewer, wider windows "
      "(--windows) or a larger Emax2, or check the frequencies and the anharmonicity matrix\n";
  EXPECT_EQ(s->console.str(),
            " Starting point not found\n window 1 of 1, walker 1: no bound state between 150.00 and 180.00 cm-1 was "
            "met in 1000 attempts of the climb from the zero-point level\n" +
                advice);
  // A window below the first level above the zero-point level, as in a grid that holds the
  // ground state alone: the message says where that level lies. Replica and window are named.
  auto low = make_setup({.wa = {100.0, 300.0}, .lowbound = 0.0, .upbound = 50.0, .dE = 10.0, .npw = 5});
  WindowWalk wl = low->window();
  wl.w = 2;
  wl.nwind = 3;
  wl.replica = 2;
  Walker wkl = seeded_walker(*low, wl, 4);
  EXPECT_THROW(find_start_state(low->ctx, wl, wkl, 1000), RunStop);
  EXPECT_EQ(low->console.str(),
            " Starting point not found\n window 2 of 3, replica 2, walker 4: no bound state between 0.00 and 50.00 "
            "cm-1 was met in 1000 attempts of the climb from the zero-point level (the lowest state one quantum "
            "above it lies at 100.00 cm-1, above the window)\n" +
                advice);
  // Without any mode the search fails at once.
  auto none = make_setup({.wa = {}, .lowbound = 0.0, .upbound = 100.0, .dE = 10.0, .npw = 10});
  const WindowWalk ww0 = none->window();
  Walker wk0 = seeded_walker(*none, ww0, 1);
  EXPECT_THROW(find_start_state(none->ctx, ww0, wk0), RunStop);
  EXPECT_EQ(none->console.str(),
            " Starting point not found\n window 1 of 1, walker 1: there is no coupled mode to excite\n" + advice);
}

TEST(FindStartState, LogRecords) {
  auto s = make_setup({.wa = {100.0, 50.0},
                       .x = {{1, 1, -40.0}},
                       .lowbound = 100.0,
                       .upbound = 120.0,
                       .dE = 10.0,
                       .npw = 2,
                       .nwalkers = 3,
                       .addwrite = 1});
  const std::string log = search(*s, 3).log;
  EXPECT_EQ(log.rfind(" Starting point selection time: ", 0), 0u) << log;
  const std::string tail = log.substr(log.find('\n') + 1);
  EXPECT_EQ(tail, " window  1 walker  3\n Emin - Emax  " + list_real(100.0) + "  -  " + list_real(120.0) +
                      "\n energy  " + list_real(100.0) + "\n quantum numbers  0 2\n nold  1\n");
  // Without the additional-writing switch only the selection time is written.
  auto quiet = make_setup({.wa = {100.0}, .lowbound = 150.0, .upbound = 200.0, .dE = 10.0, .npw = 5});
  const std::string q = search(*quiet, 1).log;
  EXPECT_EQ(q.rfind(" Starting point selection time: ", 0), 0u);
  EXPECT_EQ(q.find('\n'), q.size() - 1);
  // The records stay with the walker until its window writes them.
  EXPECT_EQ(s->log.str(), "");
  EXPECT_EQ(quiet->log.str(), "");
}

}  // namespace
}  // namespace tq
