// The shuffled minimal-standard generator: its published draws, the walker seeds, and the
// continuity of each walker's own stream over the stages of its window.
#include "modes/random.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "modes/energy.h"
#include "walk/walker.h"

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

// At the edges of the range of seedmod every walker of the walk starts a stream of its own, and
// one step beyond either edge two walkers share a stream, or one walker runs on the stream that
// every seed of 0 or more starts: the range is as wide as the generator allows, and no wider. The
// streams are told apart by their first draws after the seeding draw.
TEST(WalkerSeed, SeedmodRangeKeepsEveryWalkerOnAStreamOfItsOwn) {
  auto draws_of_seed = [](std::int32_t seed, int skip) {
    RandomStream st;
    seed_stream(st, seed);
    for (int i = 0; i < skip; ++i) (void)uniform_deviate(st);
    std::vector<double> d;
    for (int i = 0; i < 4; ++i) d.push_back(uniform_deviate(st));
    return d;
  };
  auto first_draws = [&](int seedmod, int k, int w, int NW) {
    return draws_of_seed(walker_seed(seedmod, k, w, NW), 0);
  };
  // The walkers' streams of a seedmod, and whether they are all usable and different.
  auto own_streams = [&](int seedmod, int W, int NW) {
    std::set<std::vector<double>> seen;
    for (int w = 1; w <= W; ++w)
      for (int k = 1; k <= NW; ++k) {
        const std::vector<double> d = first_draws(seedmod, k, w, NW);
        if (d.front() <= 0.0 || !seen.insert(d).second) return false;
      }
    return true;
  };
  const struct { int W, NW; } layouts[] = {{1, 1}, {1, 4}, {3, 2}, {8, 5}};
  for (const auto& l : layouts) {
    SCOPED_TRACE(std::to_string(l.W) + " windows of " + std::to_string(l.NW) + " walkers");
    const SeedmodRange r = seedmod_range(l.W, l.NW);
    EXPECT_EQ(r.lowest, -1000000001);
    EXPECT_EQ(r.highest, 1147483645 - l.W * l.NW);
    EXPECT_TRUE(own_streams(static_cast<int>(r.lowest), l.W, l.NW));
    EXPECT_TRUE(own_streams(static_cast<int>(r.highest), l.W, l.NW));
    EXPECT_TRUE(own_streams(0, l.W, l.NW));
    // Below: walker 1 of window 1 starts at the modulus, and then on the stream of seed -1.
    const std::vector<double> below = draws_of_seed(walker_seed(static_cast<int>(r.lowest) - 1, 1, 1, l.NW), 1);
    EXPECT_EQ(below, draws_of_seed(-1, 0));
    EXPECT_EQ(below, draws_of_seed(12345, 0));
    // Above: the last walker's seed is 0, which starts where -1 (or, alone, seedmod one lower) does.
    if (l.W * l.NW > 1) EXPECT_FALSE(own_streams(static_cast<int>(r.highest) + 1, l.W, l.NW));
  }
  // A walker alone above the range shares the stream of the highest seedmod; every seedmod above
  // it the same stream (the fault of a large seedmod: a Unix time gave all walkers one stream).
  const SeedmodRange one = seedmod_range(1, 1);
  EXPECT_EQ(first_draws(static_cast<int>(one.highest) + 1, 1, 1, 1),
            first_draws(static_cast<int>(one.highest), 1, 1, 1));
  EXPECT_EQ(first_draws(1766340000, 1, 1, 4), first_draws(1766340001, 3, 1, 4));
  // More walkers than the generator has states leave no seedmod.
  const SeedmodRange none = seedmod_range(2, 1073741824);
  EXPECT_GT(none.lowest, none.highest);
}

// Each walker draws from its own stream for the whole walk of its window: walkers that take
// turns in a stage leave each other's sequences alone, and a walker's next stage goes on with
// the sequence where its last stage stopped. A step draws one deviate per mode for its proposal
// and, unless the move goes out, one for the acceptance.
TEST(RandomStream, EachWalkerContinuesItsOwnSequenceAcrossStages) {
  CoupledModeSet modes;
  modes.n = 2;
  modes.wa.assign(2, 0.0);
  modes.xa.assign(2, 2, 0.0);
  modes.wa(1) = 100.0;
  modes.wa(2) = 170.0;
  modes.xa(1, 1) = -1.0;
  const EnergyModel em = build_energy_model(modes);
  WindowWalk ww;
  ww.w = 2;
  ww.lowbound = 0.0;
  ww.upbound = 1500.0;
  ww.dE = 10.0;
  ww.npw = 150;
  ww.p = move_probability(modes.n);
  ww.flatness = 2.0;  // never flat
  ww.seedmod = 3;
  ww.nwalkers = 3;
  ww.energy = &em;
  RunContext ctx;

  // The seeded stream of walker k and its uninterrupted sequence.
  auto seeded = [&](int k) {
    RandomStream st;
    seed_stream(st, walker_seed(ww.seedmod, k, ww.w, ww.nwalkers));
    return st;
  };
  auto sequence = [&](int k, int count) {
    RandomStream st = seeded(k);
    std::vector<double> r;
    for (int i = 0; i < count; ++i) r.push_back(uniform_deviate(st));
    return r;
  };
  // What the start of a stage sets: ln f, the histogram, the counters and the current energy.
  auto start_stage = [&](Walker& wk, int stage, double lnf) {
    wk.stage = stage;
    wk.lnf = lnf;
    wk.visits.fill(0);
    wk.Nout = wk.Nrej = wk.Nacc = wk.nsteps = wk.nwraps = 0;
    wk.E_current = walk_energy(em, wk.scratch, wk.current);
    wk.grain = grain_index(wk.E_current, ww.lowbound, ww.upbound, ww.dE);
  };
  // Steps of a walker; returns the deviates they drew.
  auto steps = [&](Walker& wk, int count) {
    int draws = 0;
    for (int t = 0; t < count; ++t) {
      const std::int32_t out = wk.Nout;
      walk_step(ww, wk);
      draws += modes.n + (wk.Nout == out ? 1 : 0);
    }
    return draws;
  };

  std::vector<Walker> walkers;
  for (int k : {2, 3}) {
    walkers.push_back(make_walker(ctx, ww, k));
    Walker& wk = walkers.back();
    wk.stream = seeded(k);
    wk.current(1) = 1;
    wk.current(2) = 1;
    start_stage(wk, 1, 1.0);
  }
  int drawn[2] = {0, 0};
  for (int stage = 1; stage <= 3; ++stage) {
    for (std::size_t w = 0; w < walkers.size(); ++w) {
      if (stage > 1) start_stage(walkers[w], stage, std::ldexp(1.0, 1 - stage));
      drawn[w] += steps(walkers[w], 400 + 150 * static_cast<int>(w));
    }
  }
  for (std::size_t w = 0; w < walkers.size(); ++w) {
    const int k = walkers[w].k;
    const std::vector<double> ref = sequence(k, drawn[w] + 20);
    ASSERT_GT(drawn[w], 3 * 400 * modes.n);
    for (int i = drawn[w]; i < drawn[w] + 20; ++i)
      EXPECT_EQ(uniform_deviate(walkers[w].stream), ref[static_cast<std::size_t>(i)]) << "walker " << k;
  }
}

}  // namespace
}  // namespace tq
