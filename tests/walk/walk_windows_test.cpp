// The walk of several windows on several threads against the same walk on one thread: the
// walkers' results and each window's log, bit for byte, whatever order the walkers finish in.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

#include "walk/walk_test_support.h"

namespace {

using namespace tq;
using namespace tq::testing_walk;

// Holds back walker 1 of window 1 in its first stages, so that the other walkers of the
// window, and the other window, finish before it.
void hold_back_first_walker(int w, int k, int stage) {
  if (w == 1 && k == 1 && stage <= 3) std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

// Holds back walker 1 of window 1 at the start of stage 2 long enough for progress lines.
void hold_back_stage_two(int w, int k, int stage) {
  if (w == 1 && k == 1 && stage == 2) std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

struct Walked {
  std::vector<WindowWalkOutput> out;
  std::string log1, log2, console;
};

// Two windows of three anharmonic modes, four walkers each, the stage-1 means of a transition
// state and every progress record on.
Walked walk_two_windows(int threads, bool hold_back, double progress_interval = kProgressInterval,
                        void (*hook)(int, int, int) = hold_back_first_walker, StepKind step = StepKind::Full) {
  SetupParams p{
      {1000.0, 1500.0, 700.0}, {{1, 1, -10.0}, {1, 2, -4.0}, {2, 2, -6.0}, {3, 3, -3.0}}, 0.0, 2400.0, 100.0, 24};
  p.nwalkers = 4;
  p.addwrite = 1;
  auto s = make_setup(p);
  s->walk.step = step;
  WindowWalk w1 = s->window();
  WindowWalk w2 = w1;
  w2.w = 2;
  w2.lowbound = 2000.0;
  w2.upbound = 4400.0;
  std::ostringstream log2;
  w2.log = &log2;
  w2.log_rank = 0;
  if (hold_back) w1.before_stage = w2.before_stage = hook;
  Walked r;
  WalkControl control;
  control.progress_every = progress_interval;
  r.out = walk_windows(s->ctx, {w1, w2}, threads, &control);
  r.log1 = s->log.str();
  r.log2 = log2.str();
  r.console = s->console.str();
  return r;
}

// The records of a log without their timings.
std::string without_times(const std::string& log) {
  std::istringstream in(log);
  std::string line, out;
  while (std::getline(in, line))
    if (line.find("Starting point selection time:") == std::string::npos) out += line + '\n';
  return out;
}

template <class T>
void expect_same_bits(const Array1<T>& a, const Array1<T>& b, const char* what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  EXPECT_EQ(std::memcmp(a.data1(), b.data1(), sizeof(T) * static_cast<std::size_t>(a.size())), 0) << what;
}

TEST(WalkWindows, ThreadsAndTheOrderOfFinishingLeaveEveryBit) {
  for (StepKind step : {StepKind::Full, StepKind::Sparse}) {
    const Walked one = walk_two_windows(1, false, kProgressInterval, hold_back_first_walker, step);
    for (const auto& [threads, hold_back] : {std::pair{4, false}, std::pair{3, true}, std::pair{8, true}}) {
      SCOPED_TRACE(::testing::Message() << "STEP " << step_kind_word(step) << ", " << threads << " threads"
                                        << (hold_back ? ", walker 1 held back" : ""));
      const Walked many = walk_two_windows(threads, hold_back, kProgressInterval, hold_back_first_walker, step);
      ASSERT_EQ(many.out.size(), 2u);
      for (std::size_t w = 0; w < 2; ++w) {
        expect_same_bits(many.out[w].lng, one.out[w].lng, "ln g");
        expect_same_bits(many.out[w].visits, one.out[w].visits, "visits");
        expect_same_bits(many.out[w].mean_frequency, one.out[w].mean_frequency, "mean frequency");
        expect_same_bits(many.out[w].mean_energy, one.out[w].mean_energy, "mean energy");
        ASSERT_EQ(many.out[w].stages.size(), static_cast<std::size_t>(kStages));
        for (int s = 0; s < kStages; ++s)
          EXPECT_EQ(many.out[w].stages[static_cast<std::size_t>(s)].steps,
                    one.out[w].stages[static_cast<std::size_t>(s)].steps);
      }
      EXPECT_EQ(without_times(many.log1), without_times(one.log1));
      EXPECT_EQ(without_times(many.log2), without_times(one.log2));
    }
    // The logs hold every walker of every stage, in walker order.
    EXPECT_NE(one.log1.find(" window  1 walker  4"), std::string::npos);
    EXPECT_NE(one.log2.find(" rank 0 f 21 Steps to flatness:"), std::string::npos);
    // Every stage ends well within the interval of the progress lines: there are none.
    EXPECT_EQ(one.console.find("walking:"), std::string::npos) << one.console;
  }
  // The two steps walk other streams: their walks differ.
  const Walked full = walk_two_windows(1, false),
               sparse = walk_two_windows(1, false, kProgressInterval, hold_back_first_walker, StepKind::Sparse);
  EXPECT_NE(std::memcmp(full.out[0].lng.data1(), sparse.out[0].lng.data1(), sizeof(double) * 24), 0);
}

// A stage that runs longer than the interval gets progress lines on the console while it runs,
// and the walk's results and logs stay as they are, bit for bit.
TEST(WalkWindows, ProgressLinesOfALongStageChangeNoResult) {
  const Walked plain = walk_two_windows(1, false);
  for (int threads : {1, 3}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    const Walked slow = walk_two_windows(threads, true, 0.05, hold_back_stage_two);
    for (std::size_t w = 0; w < 2; ++w) {
      expect_same_bits(slow.out[w].lng, plain.out[w].lng, "ln g");
      expect_same_bits(slow.out[w].visits, plain.out[w].visits, "visits");
      expect_same_bits(slow.out[w].mean_frequency, plain.out[w].mean_frequency, "mean frequency");
    }
    EXPECT_EQ(without_times(slow.log1), without_times(plain.log1));
    EXPECT_EQ(without_times(slow.log2), without_times(plain.log2));
    // The held stage shows its steps so far and the flatness against the criterion of 0.8; the
    // stage lines still close every stage.
    EXPECT_NE(slow.console.find(" window     1  stage  2/21  walking: steps so far "), std::string::npos)
        << slow.console;
    EXPECT_NE(slow.console.find(" of 0.8000  time "), std::string::npos) << slow.console;
    EXPECT_NE(slow.console.find(" window     1  stage 21/21  steps to flatness"), std::string::npos);
  }
}

}  // namespace
