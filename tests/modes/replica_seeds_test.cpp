// The seeds of the replicas of a walk: streams that start from states no walker of the walk
// itself, no other replica, and no replica or walk of a nearby seedmod starts from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "modes/random.h"

namespace {

using namespace tq;

// The state of a stream after its seeding: two seeds give the same stream exactly when they
// give the same state here (the shuffle table follows from it).
std::int64_t state_of(std::int32_t seed) {
  RandomStream st;
  seed_stream(st, seed);
  return st.idum;
}

TEST(ReplicaSeeds, NoTwoWalkersOfTheJobsOfNearbySeedmodsShareAStream) {
  constexpr int R = 6, W = 5, NW = 7;
  std::set<std::int64_t> replicas_states;  // over every seedmod of the range
  std::set<std::int64_t> walk_states;
  for (int seedmod = -40; seedmod <= 40; ++seedmod) {
    const std::vector<std::int32_t> seeds = replica_seeds(seedmod, R, W, NW);
    ASSERT_EQ(seeds.size(), static_cast<std::size_t>((R - 1) * W * NW));
    std::set<std::int64_t> mine;
    for (std::int32_t s : seeds) {
      EXPECT_LT(s, 0) << "a positive seed would give every walker the same stream";
      mine.insert(state_of(s));
    }
    EXPECT_EQ(mine.size(), seeds.size()) << "two walkers of the replicas of seedmod " << seedmod << " share a stream";
    for (int w = 1; w <= W; ++w)
      for (int k = 1; k <= NW; ++k) walk_states.insert(state_of(walker_seed(seedmod, k, w, NW)));
    // Replica sets of seedmod values less than 64 apart lie in different residue classes.
    for (std::int64_t st : mine) EXPECT_TRUE(replicas_states.insert(st).second) << "seedmod " << seedmod;
  }
  // Nor does any replica start where a walk of any of these seedmod values starts.
  for (std::int64_t st : replicas_states) EXPECT_EQ(walk_states.count(st), 0u);
}

TEST(ReplicaSeeds, TheRuleDependsOnEveryIndexAndOnlyOnThem) {
  const std::vector<std::int32_t> a = replica_seeds(3, 4, 2, 3);
  EXPECT_EQ(replica_seeds(3, 4, 2, 3), a);  // the same on every rank
  // The seeds of replica 2 do not depend on how many replicas follow.
  const std::vector<std::int32_t> b = replica_seeds(3, 2, 2, 3);
  EXPECT_TRUE(std::equal(b.begin(), b.end(), a.begin()));
  EXPECT_TRUE(replica_seeds(3, 1, 2, 3).empty());
}

}  // namespace
