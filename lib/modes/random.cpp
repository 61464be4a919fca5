// Seeding of a walker's generator stream.
#include "modes/random.h"

#include <unordered_set>

namespace tq {

std::int32_t walker_seed(int seedmod, int k, int w, int nwalkers) {
  // Wrapping 32-bit arithmetic, as the integer type of the seed has it.
  const std::uint32_t s = static_cast<std::uint32_t>(seedmod) + static_cast<std::uint32_t>(k) +
                          static_cast<std::uint32_t>(w - 1) * static_cast<std::uint32_t>(nwalkers) -
                          static_cast<std::uint32_t>(1147483646);
  return static_cast<std::int32_t>(s);
}

SeedmodRange seedmod_range(std::int64_t W, std::int64_t NW) {
  // Walker k of window w has the seed seedmod + k + (w - 1) NW - 1147483646: the smallest is
  // walker 1 of window 1, the largest walker NW of window W.
  constexpr std::int64_t kOffset = 1147483646, kLowestSeed = -2147483646, kHighestSeed = -1;
  return {kLowestSeed + kOffset - 1, kHighestSeed + kOffset - W * NW};
}

namespace {

// The finaliser of SplitMix64: a bijective mix of 64 bits in which every input bit changes about
// half of the output bits.
std::uint64_t mix64(std::uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The state a walker's stream starts from, for a (negative) seed.
std::int64_t start_state(std::int32_t seed) { return seed < 0 ? -static_cast<std::int64_t>(seed) : 1; }

}  // namespace

std::vector<std::int32_t> replica_seeds(int seedmod, int R, int W, int NW) {
  constexpr std::int64_t kModulus = 2147483647;  // 2^31 - 1; states 1 .. 2^31 - 2
  constexpr std::int64_t kClasses = 64;
  constexpr std::int64_t kBand = std::int64_t{1} << 26;
  std::vector<std::int32_t> seeds;
  if (R < 2 || W < 1 || NW < 1) return seeds;
  // The states the walk itself starts from, and the band around those of nearby seedmod values.
  std::unordered_set<std::int64_t> taken;
  for (int w = 1; w <= W; ++w)
    for (int k = 1; k <= NW; ++k) taken.insert(start_state(walker_seed(seedmod, k, w, NW)));
  const std::int64_t centre = start_state(walker_seed(seedmod, 1, 1, NW));
  const std::int64_t cls = ((static_cast<std::int64_t>(seedmod) % kClasses) + kClasses) % kClasses;
  const std::uint64_t key = static_cast<std::uint64_t>(static_cast<std::int64_t>(seedmod)) * 0xD1B54A32D192ED03ull;
  for (int r = 2; r <= R; ++r)
    for (int w = 1; w <= W; ++w)
      for (int k = 1; k <= NW; ++k) {
        for (std::uint64_t attempt = 0;; ++attempt) {
          const std::uint64_t h =
              mix64(key ^ mix64((static_cast<std::uint64_t>(r) << 42) ^ (static_cast<std::uint64_t>(w) << 21) ^
                                static_cast<std::uint64_t>(k) ^ (attempt << 60)));
          const std::int64_t m = static_cast<std::int64_t>(h % static_cast<std::uint64_t>((kModulus - 1) / kClasses));
          const std::int64_t state = m * kClasses + cls;
          if (state < 1 || state > kModulus - 2) continue;
          if (state > centre - kBand && state < centre + kBand) continue;
          if (!taken.insert(state).second) continue;
          seeds.push_back(static_cast<std::int32_t>(-state));
          break;
        }
      }
  return seeds;
}

void seed_stream(RandomStream& st, std::int32_t seed) {
  st.idum = seed;
  (void)uniform_deviate(st);
}

}  // namespace tq
