// The shuffled minimal-standard generator: its published draws, the walker seeds, and the
// continuity of a saved and restored stream.
#include "modes/random.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace tq {
namespace {

TEST(UniformDeviate, FirstDrawsOfTheInitialisingSeeds) {
  const double expected[] = {0.41599935685098144, 0.09196489075755929, 0.7564104859514211, 0.5297001933351626,
                             0.9304364947278223};
  // 0, -1, the most negative state and a positive state met with an empty table (iy = 0) all
  // start from state 1.
  for (std::int32_t seed : {0, -1, 12345, INT_MIN}) {
    RandomStream st;
    st.idum = seed;
    for (double e : expected) EXPECT_EQ(uniform_deviate(st), e) << "seed " << seed;
  }
}

TEST(UniformDeviate, SeededDrawsOfWalkerOneOfWindowTwo) {
  const std::int32_t seed = walker_seed(0, 1, 2, 4);
  EXPECT_EQ(seed, 5 - 1147483646);
  RandomStream st;
  seed_stream(st, seed);  // the seeding draw is discarded
  EXPECT_EQ(uniform_deviate(st), 0.6895587806075619);
  EXPECT_EQ(uniform_deviate(st), 0.7426634504192804);
  EXPECT_EQ(uniform_deviate(st), 0.8958614067620884);
}

TEST(UniformDeviate, SmallestAndLargestOutputs) {
  // The value returned is the displaced table entry: 1 gives the smallest output, the largest
  // state 2^31 - 2 stays below 1.
  RandomStream st;
  st.idum = 1;
  st.iy = 1;  // table entry 1 is read next
  st.iv[1] = 1;
  EXPECT_EQ(uniform_deviate(st), 4.656612875245797e-10);
  st.iy = 1;
  st.iv[1] = 2147483646;
  const double top = uniform_deviate(st);
  EXPECT_LT(top, 1.0);
  EXPECT_LE(top, 0.9999999999999998);
}

TEST(WalkerSeed, SuccessorsAndWrapping) {
  // Raising seedmod by 1 hands every walker its successor's seed.
  EXPECT_EQ(walker_seed(1, 1, 1, 4), walker_seed(0, 2, 1, 4));
  EXPECT_EQ(walker_seed(1, 4, 1, 4), walker_seed(0, 1, 2, 4));
  // 32-bit signed arithmetic wraps.
  EXPECT_EQ(walker_seed(INT_MAX, 1, 1, 1),
            static_cast<std::int32_t>(static_cast<std::int64_t>(INT_MAX) + 1 - 1147483646));
  EXPECT_EQ(walker_seed(-1000000003, 1, 1, 1), INT_MIN);
  EXPECT_EQ(walker_seed(-1000000010, 1, 1, 1), INT_MAX - 6);
}

TEST(RandomStream, SaveAndRestoreContinueTheSequence) {
  RandomStream ref;
  seed_stream(ref, walker_seed(3, 2, 1, 3));
  std::vector<double> uninterrupted;
  for (int i = 0; i < 50; ++i) uninterrupted.push_back(uniform_deviate(ref));

  Array1<int> idum_cache, iy_cache;
  Array2<int> iv_cache;
  idum_cache.assign(3, 0);
  iy_cache.assign(3, 0);
  iv_cache.assign(32, 3, 0);

  RandomStream st;
  seed_stream(st, walker_seed(3, 2, 1, 3));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(uniform_deviate(st), uninterrupted[static_cast<std::size_t>(i)]);
  save_stream(st, 2, idum_cache, iv_cache, iy_cache);
  // Another walker uses the same stream object meanwhile, with its own seed.
  seed_stream(st, walker_seed(3, 3, 1, 3));
  for (int i = 0; i < 37; ++i) (void)uniform_deviate(st);
  restore_stream(st, 2, idum_cache, iv_cache, iy_cache);
  for (int i = 20; i < 50; ++i) EXPECT_EQ(uniform_deviate(st), uninterrupted[static_cast<std::size_t>(i)]);
}

}  // namespace
}  // namespace tq
