// The saves of a walk that stops at a step boundary, when the save fails, and the threads of a
// walk continued from a stop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "walk/walk_test_support.h"

namespace {

using namespace tq;
using namespace tq::testing_walk;

std::unique_ptr<WalkSetup> one_window_setup(int nwalkers) { return stopping_setup(nwalkers); }

std::atomic<bool> g_stop{false};
void stop_when_walker_three_starts_stage_two(int, int k, int stage) {
  if (k == 3 && stage == 2) g_stop.store(true);
}

// The save made for a signal fails (the state file cannot be written): the programs' save
// stops the rank with a RunStop. The walk must give the stop back to its caller, as it does for
// a save that fails at the end of a stage, on one thread and on several.
TEST(WalkSaveFailure, AFailedSaveAtAStopEndsTheWalkWithTheStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int threads : {1, 3}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    EXPECT_EXIT(
        {
          alarm(20);  // a walk of a second that hangs is ended by SIGALRM, which fails the test
          auto s = one_window_setup(3);
          WindowWalk ww = s->window();
          ww.before_stage = stop_when_walker_three_starts_stage_two;
          g_stop.store(false);
          WalkControl control;
          control.interrupt = &g_stop;
          // Only the save of walkers stopped inside their stage fails.
          control.save = [&](const std::vector<const WindowProgress*>& all) {
            for (const Walker& wk : all.front()->walkers)
              if (wk.phase == WalkerPhase::walking)
                stop_this_rank(s->ctx, {Channel::console}, {{"FATAL: problem writing the state file"}});
          };
          try {
            walk_windows(s->ctx, {ww}, threads, &control);
          } catch (const RunStop&) {
            _exit(0);
          } catch (...) {
            _exit(2);
          }
          _exit(3);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// Asks for a stop while walker 3 of a stage after the first walks, and only then, so that the
// walk on one thread stops with walkers 1 and 2 finished and walker 3 left.
void stop_while_walker_three_walks(int, int k, int stage) { g_stop.store(k == 3 && stage >= 2); }

std::mutex g_ids_lock;
std::set<std::thread::id> g_ids;
int g_stopped_stage = 0;
void note_thread_after_the_stop(int, int, int stage) {
  if (stage > g_stopped_stage) {
    std::lock_guard<std::mutex> lk(g_ids_lock);
    g_ids.insert(std::this_thread::get_id());
  }
}

// A walk stopped when one walker of its stage was left goes on, on three threads, with its later
// stages shared out over the threads as an unstopped walk shares them.
TEST(WalkSaveFailure, AContinuedWalkKeepsItsThreads) {
  const WindowProgress saved = progress_at_stop(*one_window_setup(3), stop_while_walker_three_walks, g_stop);
  int left = 0;
  for (const Walker& wk : saved.walkers) left += wk.phase != WalkerPhase::finished ? 1 : 0;
  ASSERT_EQ(left, 1);

  auto again = one_window_setup(3);
  WindowWalk w2 = again->window();
  w2.before_stage = note_thread_after_the_stop;
  g_stopped_stage = saved.stage;
  std::vector<WindowProgress> resume{saved};
  WalkControl go_on;
  go_on.resume = &resume;
  g_ids.clear();
  walk_windows(again->ctx, {w2}, 3, &go_on);
  EXPECT_GT(g_ids.size(), 1u) << "the stages after stage " << saved.stage << " ran on one thread of three";
}

}  // namespace
