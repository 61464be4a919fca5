// The statistics of independent replicas of a walk and their combined curve.
#include "results/replicas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace tq;

StateTables curve(std::vector<double> density) {
  StateTables t;
  const int n = static_cast<int>(density.size());
  t.density.assign(n, 0.0);
  t.sum.assign(n, 0.0);
  double w = 0.0;
  for (int i = 1; i <= n; ++i) {
    t.density(i) = density[static_cast<std::size_t>(i - 1)];
    w += t.density(i);
    t.sum(i) = w;
  }
  return t;
}

// The combined curve is the geometric mean of the replicas at every grain, the top one
// included (the partition function of a transition state sums up to it), and 0 where a replica
// has no states.
TEST(CombinedTables, GeometricMeanAtEveryGrainUpToTheTop) {
  const std::vector<StateTables> replicas = {curve({1.0, 4.0, 0.0, 2.0}), curve({4.0, 9.0, 3.0, 8.0})};
  const StateTables t = combined_tables(replicas);
  ASSERT_EQ(t.density.size(), 4);
  const double expected[] = {2.0, 6.0, 0.0, 4.0};
  for (int i = 1; i <= 4; ++i) EXPECT_DOUBLE_EQ(t.density(i), expected[i - 1]) << "grain " << i;
  EXPECT_DOUBLE_EQ(t.sum(4), std::sqrt(7.0 * 24.0));
  // The statistics of the same curves: the mean log matches, the spread of two values.
  const ReplicaStatistics st = replica_statistics(replicas, 4, {});
  EXPECT_DOUBLE_EQ(std::exp(st.density.mean(2)), 6.0);
  EXPECT_DOUBLE_EQ(st.density.sd(1), std::log(4.0) / std::sqrt(2.0));
  EXPECT_TRUE(std::isnan(st.density.mean(3)));
}

}  // namespace
