// The walk's congruential step (one 64-bit product folded modulo 2^31 - 1) against Schrage's
// factorisation, over every state of the generator.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "modes/random.h"

namespace {

// First state in [lo, hi) where the two forms differ, or -1.
std::int64_t first_difference(std::int64_t lo, std::int64_t hi) {
  for (std::int64_t s = lo; s < hi; ++s) {
    const auto v = static_cast<std::int32_t>(s);
    if (tq::congruential_step(v) != tq::schrage_step(v)) return s;
  }
  return -1;
}

TEST(CongruentialStep, EqualsSchragesFactorisationForEveryState) {
  // Every state 0 .. 2^31 - 1 (the stream's states are 1 .. 2^31 - 2; 0 and the modulus itself
  // map to 0 in both forms), shared out over a few threads.
  constexpr std::int64_t kStates = std::int64_t{1} << 31;
#if defined(__OPTIMIZE__)
  constexpr std::int64_t kStride = 1;
#else
  // Unoptimised builds (the sanitizer build) take every 251st state and the ends.
  constexpr std::int64_t kStride = 251;
#endif
  const int parts = 8;
  std::vector<std::int64_t> found(parts, -1);
  std::vector<std::thread> threads;
  for (int t = 0; t < parts; ++t) {
    threads.emplace_back([&, t] {
      const std::int64_t lo = kStates / parts * t, hi = kStates / parts * (t + 1);
      if (kStride == 1) {
        found[static_cast<std::size_t>(t)] = first_difference(lo, hi);
        return;
      }
      for (std::int64_t s = lo; s < hi; s += kStride)
        if (first_difference(s, s + 1) >= 0) {
          found[static_cast<std::size_t>(t)] = s;
          return;
        }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < parts; ++t) EXPECT_EQ(found[static_cast<std::size_t>(t)], -1) << "part " << t;
  EXPECT_EQ(first_difference(kStates - 1000, kStates), -1);
  EXPECT_EQ(tq::congruential_step(1), 16807);
  EXPECT_EQ(tq::congruential_step(2147483646), 2147466840);  // -16807 mod (2^31 - 1)
}

}  // namespace
