// A state file is untrusted input: the bytes it holds, checksum and all, can be anything. Each
// case below is a file whose checksum is right but whose content no walk could have saved; the
// decoder must refuse it, since walking from it reads or writes outside the walker's grains or
// the generator's table, or overflows a counter.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "walk/walk_state.h"
#include "walk/walk_test_support.h"

namespace {

using namespace tq;
using namespace tq::testing_walk;

std::unique_ptr<WalkSetup> one_window_setup() { return stopping_setup(3); }

WalkIdentity identity() { return {"tallimor", 7, "TITLE", 1, 1, 1, 0, 3, 0, {1}, {24}}; }

std::atomic<bool> g_stop{false};
void stop_in_stage_three(int, int k, int stage) {
  if (k == 2 && stage == 3) g_stop.store(true);
}

// The progress of the window when the walk was stopped inside a stage after the first: one
// walker walking, the others finished or waiting.
WindowProgress saved_progress() { return progress_at_stop(*one_window_setup(), stop_in_stage_three, g_stop); }

std::string decoded(const WindowProgress& p) {
  auto s = one_window_setup();
  const std::string bytes = encode_walk_state(identity(), {&p});
  std::vector<WindowProgress> out;
  return decode_walk_state(s->ctx, bytes, identity(), {s->window()}, out);
}

std::size_t walker_in(const WindowProgress& p, WalkerPhase phase) {
  for (std::size_t i = 0; i < p.walkers.size(); ++i)
    if (p.walkers[i].phase == phase) return i;
  return p.walkers.size();
}

TEST(WalkStateDecode, StatesNoWalkCouldSaveAreRefused) {
  const WindowProgress good = saved_progress();
  ASSERT_GE(good.stage, 3);
  const std::size_t walking = walker_in(good, WalkerPhase::walking);
  ASSERT_LT(walking, good.walkers.size());
  ASSERT_EQ(decoded(good), "");

  struct Case {
    const char* what;
    void (*change)(Walker&);
  };
  const Case cases[] = {
      // walk_step raises H[grain - 1] and g[grain - 1] of the grain stood on: grain 0 is the
      // unused element 0 of the arrays, no grain of the window.
      {"a walking walker standing on grain 0", [](Walker& wk) { wk.grain = 0; }},
      // uniform_deviate indexes the shuffle table by iy / 2^26 + 1: a negative iy is below it.
      {"a generator whose last output is negative", [](Walker& wk) { wk.stream.iy = -1000000000; }},
      {"a generator whose shuffle table holds a negative entry",
       [](Walker& wk) {
         for (std::int32_t& v : wk.stream.iv) v = -1000000000;
       }},
      // walk_step adds 1 to the step counter, which wraps only when it equals 2e9.
      {"a step counter beyond its wrap", [](Walker& wk) { wk.nsteps = 2147483647; }},
  };
  for (const Case& c : cases) {
    WindowProgress p = good;
    c.change(p.walkers[walking]);
    EXPECT_NE(decoded(p), "") << c.what << " is accepted";
  }
  // begin_stage of a stage after the first keeps the grain the walker stands on.
  const std::size_t waiting = walker_in(good, WalkerPhase::waiting);
  if (waiting < good.walkers.size()) {
    WindowProgress p = good;
    p.walkers[waiting].grain = 0;
    EXPECT_NE(decoded(p), "") << "a waiting walker of stage " << good.stage << " standing on grain 0 is accepted";
  }
}

// The body length is read from the file; a length near 2^64 makes the bound check wrap and
// the checksum be read from outside the file's bytes.
TEST(WalkStateDecode, BodyLengthBeyondTheFileIsTruncated) {
  std::string bytes = "TQWALKST";
  const std::uint32_t version = kWalkStateVersion;
  bytes.append(reinterpret_cast<const char*>(&version), sizeof version);
  const std::uint64_t length = ~std::uint64_t{0};
  bytes.append(reinterpret_cast<const char*>(&length), sizeof length);
  bytes.append(16, '\0');
  auto s = one_window_setup();
  std::vector<WindowProgress> out;
  EXPECT_EQ(decode_walk_state(s->ctx, bytes, identity(), {s->window()}, out), "it is truncated");
}

}  // namespace
