// The sparse step's proposal: over many proposals, the number of moved modes follows the
// binomial law of n independent modes that each move with probability 2p, every mode moves down
// and up p of the time, and neighbouring modes move together as often as independence says.
#include "modes/move_sampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "walk/walker.h"

namespace tq {
namespace {

// P(K = k) for K binomial(n, P).
std::vector<double> binomial(int n, double P) {
  std::vector<double> f(static_cast<std::size_t>(n) + 1);
  for (int k = 0; k <= n; ++k)
    f[static_cast<std::size_t>(k)] = std::exp(std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0) +
                                              k * std::log(P) + (n - k) * std::log1p(-P));
  return f;
}

struct Tally {
  std::vector<double> moved;     // proposals with k moved modes
  std::vector<double> down, up;  // per mode (index mode - 1)
  std::vector<double> together;  // modes i and i + 1 both moved (index i - 1)
  double deviates = 0.0;
};

Tally draw_many(const MoveSampler& s, int proposals, int seed) {
  const int n = s.n;
  Tally t;
  t.moved.assign(static_cast<std::size_t>(n) + 1, 0.0);
  t.down.assign(static_cast<std::size_t>(n), 0.0);
  t.up.assign(static_cast<std::size_t>(n), 0.0);
  t.together.assign(static_cast<std::size_t>(n), 0.0);
  RandomStream st, mirror;
  seed_stream(st, walker_seed(seed, 1, 1, 1));
  mirror = st;
  std::vector<ModeMove> mv(static_cast<std::size_t>(n));
  for (int p = 0; p < proposals; ++p) {
    const int k = draw_moves(s, st, mv.data());
    EXPECT_GE(k, 0);
    EXPECT_LE(k, n);
    t.moved[static_cast<std::size_t>(k)] += 1.0;
    for (int a = 0; a < k; ++a) {
      const ModeMove& m = mv[static_cast<std::size_t>(a)];
      EXPECT_TRUE(m.mode >= 1 && m.mode <= n) << m.mode;
      EXPECT_TRUE(m.step == -1 || m.step == 1) << m.step;
      if (a > 0) EXPECT_GT(m.mode, mv[static_cast<std::size_t>(a - 1)].mode) << "modes ascending, each once";
      if (m.mode < 1 || m.mode > n) return t;
      (m.step < 0 ? t.down : t.up)[static_cast<std::size_t>(m.mode - 1)] += 1.0;
      if (a > 0 && mv[static_cast<std::size_t>(a - 1)].mode == m.mode - 1)
        t.together[static_cast<std::size_t>(m.mode - 2)] += 1.0;
    }
  }
  while (mirror.idum != st.idum || mirror.iy != st.iy) {
    (void)uniform_deviate(mirror);
    t.deviates += 1.0;
  }
  return t;
}

// Counts within 5 standard deviations of their expectation, proposals * P each.
void expect_frequency(double count, double proposals, double P, const std::string& what) {
  const double mean = proposals * P, sd = std::sqrt(proposals * P * (1.0 - P));
  EXPECT_LT(std::fabs(count - mean), 5.0 * sd + 1e-9) << what << ": " << count << " against " << mean;
}

TEST(MoveSampler, MovedModesAndDirectionsFollowIndependentModes) {
  const int proposals = 200000;
  // 2000 modes put several powers q^g into one bucket of the guide table.
  for (int n : {1, 2, 3, 6, 30, 100, 2000}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    const double p = move_probability(n);
    const MoveSampler s = make_move_sampler(n, p);
    const Tally t = draw_many(s, proposals, n);
    // The moved-mode counts against the binomial law: a chi-square over the counts expected at
    // least 20 times (the rest pooled), well inside 5 standard deviations of its law. A sampler
    // that moved modes with probability p, or that skipped a mode after each move, lands
    // hundreds of standard deviations away.
    const std::vector<double> f = binomial(n, 2.0 * p);
    double chi2 = 0.0, pooled_count = 0.0, pooled_expect = 0.0;
    int bins = 0;
    for (int k = 0; k <= n; ++k) {
      const double e = proposals * f[static_cast<std::size_t>(k)], c = t.moved[static_cast<std::size_t>(k)];
      if (e >= 20.0) {
        chi2 += (c - e) * (c - e) / e;
        ++bins;
      } else {
        pooled_count += c;
        pooled_expect += e;
      }
    }
    if (pooled_expect >= 5.0) {
      chi2 += (pooled_count - pooled_expect) * (pooled_count - pooled_expect) / pooled_expect;
      ++bins;
    }
    const double dof = bins - 1;
    EXPECT_LT(chi2, dof + 5.0 * std::sqrt(2.0 * dof) + 5.0)
        << "chi-square of the moved-mode counts, " << bins << " bins";
    // Each mode down p and up p of the time, and two neighbours together (2p)^2 of the time
    // (summed over the pairs: a sampler that never moved neighbours together fails it).
    double together = 0.0;
    for (int i = 1; i <= n; ++i) {
      expect_frequency(t.down[static_cast<std::size_t>(i - 1)], proposals, p, "mode " + std::to_string(i) + " down");
      expect_frequency(t.up[static_cast<std::size_t>(i - 1)], proposals, p, "mode " + std::to_string(i) + " up");
      together += t.together[static_cast<std::size_t>(i - 1)];
    }
    if (n > 1) expect_frequency(together, static_cast<double>(proposals) * (n - 1), 4.0 * p * p, "neighbours together");
    // One deviate per moved mode and one that ends the list, at most: 1 + 2np on the mean.
    EXPECT_LE(t.deviates / proposals, 1.0 + 2.0 * n * p + 0.01);
  }
}

}  // namespace
}  // namespace tq
