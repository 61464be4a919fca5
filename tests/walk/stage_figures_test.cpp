// The stage figures of every window, summed onto rank 0: each window's stages in order, with
// counts beyond 32 bits kept, and windows that this rank did not walk present and empty.
#include <gtest/gtest.h>

#include <vector>

#include "walk/stage_figures.h"

namespace tq {
namespace {

TEST(StageFigures, EveryWindowArrivesInOrderWithItsStages) {
  RunContext ctx;
  WindowLayout layout;
  layout.windows.assign(3);
  WindowResult w1, w3;
  w1.w = 1;
  for (int s = 1; s <= kStages; ++s) w1.stages.push_back({s, 3000000000LL * s, 0.25 * s});
  w3.w = 3;
  w3.stages = {{1, 10000, 0.5}, {2, 20000, 1.5}};
  const std::vector<WindowStages> all = reduce_stage_figures(ctx, layout, {w3, w1});
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].w, 1);
  ASSERT_EQ(all[0].stages.size(), static_cast<std::size_t>(kStages));
  for (int s = 1; s <= kStages; ++s) {
    const StageFigure& f = all[0].stages[static_cast<std::size_t>(s - 1)];
    EXPECT_EQ(f.stage, s);
    EXPECT_EQ(f.steps, 3000000000LL * s);
    EXPECT_EQ(f.seconds, 0.25 * s);
  }
  EXPECT_EQ(all[1].w, 2);
  EXPECT_TRUE(all[1].stages.empty());
  ASSERT_EQ(all[2].stages.size(), 2u);
  EXPECT_EQ(all[2].stages[1].steps, 20000);
  EXPECT_EQ(all[2].stages[1].seconds, 1.5);
}

}  // namespace
}  // namespace tq
