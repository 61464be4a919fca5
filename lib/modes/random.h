#pragma once
// The uniform generator of the walk: the minimal-standard multiplicative congruential generator
// (multiplier 16807, modulus 2^31 - 1) with a 32-entry Bays-Durham shuffle of its output. Each
// walker owns its stream for the whole walk of its window.
#include <cstdint>
#include <vector>

namespace tq {

struct RandomStream {
  std::int32_t idum = 0;     // congruential state; <= 0 requests (re)initialisation
  std::int32_t iv[33] = {};  // shuffle table, entries 1..32
  std::int32_t iy = 0;       // last value taken from the table; 0 also requests initialisation
};

// One congruential step s -> 16807 s mod (2^31 - 1) in 32-bit arithmetic without overflow,
// by Schrage's factorisation of the modulus (127773 = M div 16807, 2836 = M mod 16807).
inline std::int32_t schrage_step(std::int32_t s) {
  const std::int32_t k = s / 127773;
  s = 16807 * (s - k * 127773) - 2836 * k;
  if (s < 0) s += 2147483647;
  return s;
}

// The same step as one exact 64-bit product folded modulo 2^31 - 1: with x = 16807 s =
// hi 2^31 + lo and 2^31 = 1 (mod 2^31 - 1), x = hi + lo, which lies below 2 (2^31 - 1) and so
// needs at most one subtraction. It gives Schrage's integer for every state 0 .. 2^31 - 1 (the
// test runs all of them); the walk uses it, as it needs no division.
inline std::int32_t congruential_step(std::int32_t s) {
  const std::uint64_t x = 16807u * static_cast<std::uint64_t>(static_cast<std::uint32_t>(s));
  std::uint64_t r = (x & 0x7FFFFFFFu) + (x >> 31);
  if (r >= 0x7FFFFFFFu) r -= 0x7FFFFFFFu;
  return static_cast<std::int32_t>(r);
}

// Next value of the shuffled stream, 1 .. 2^31 - 2 (iy, the table entry taken).
inline std::int32_t shuffled_value(RandomStream& st) {
  if (st.idum <= 0 || st.iy == 0) {
    // Negate in 32-bit arithmetic (the most negative value stays negative and becomes 1).
    const std::int32_t neg = static_cast<std::int32_t>(-static_cast<std::int64_t>(st.idum));
    st.idum = neg < 1 ? 1 : neg;
    for (int j = 40; j >= 1; --j) {
      st.idum = congruential_step(st.idum);
      if (j <= 32) st.iv[j] = st.idum;
    }
    st.iy = st.iv[1];
  }
  st.idum = congruential_step(st.idum);
  const int j = static_cast<int>(static_cast<std::uint32_t>(st.iy) >> 26);  // iy / 2^26, iy >= 0
  st.iy = st.iv[j + 1];
  st.iv[j + 1] = st.idum;
  return st.iy;
}

// The deviate of a value of the stream: value / (2^31 - 1), at most 0.9999999999999998.
inline double deviate_of(std::int32_t value) {
  const double r = static_cast<double>(value) * 4.656612875245797e-10;
  return r < 0.9999999999999998 ? r : 0.9999999999999998;
}

// Next uniform deviate in (0, 1); never 0, at most 0.9999999999999998.
inline double uniform_deviate(RandomStream& st) { return deviate_of(shuffled_value(st)); }

// Seed of walker k (1..nwalkers) of window w: seedmod + k + (w-1)*nwalkers - 1147483646 in
// 32-bit signed arithmetic (wrapping).
std::int32_t walker_seed(int seedmod, int k, int w, int nwalkers);

// The seedmod values with which every walker of a walk of W windows of NW walkers starts a stream
// of its own: its seeds then lie in -2147483646 ... -1 and start the generator at the states
// 2147483646 ... 1, one state each. Any seed of 0 or more starts it at state 1, as -1 does (and a
// wrapped seed is one of those), and -2147483647 at the modulus itself, which the congruential
// step turns into 0, so that the next draw starts again from state 1: the stream of -1 with one
// draw more in front. The range is empty (lowest > highest) when W NW exceeds 2147483646.
struct SeedmodRange {
  std::int64_t lowest = 0;
  std::int64_t highest = 0;
};
SeedmodRange seedmod_range(std::int64_t W, std::int64_t NW);

// Seeds of the walkers of the replicas r = 2 .. R of a walk of W windows of NW walkers, in the
// order (r, w, k) with k fastest: replica_seeds(...)[((r - 2) W + w - 1) NW + k - 1]. Replica 1
// is the walk itself, seeded by walker_seed. The seeds of replica r > 1 start their streams at
// states drawn from a 64-bit integer hash of (seedmod, r, w, k): a state of the residue class
// seedmod mod 64, so that the replicas of seedmod values less than 64 apart never start from the
// same state; never within 2^26 of the states that the walks themselves of seedmod values near
// this one start from; and never one taken by another walker of the job (a taken state is drawn
// again). A stream of the generator repeats after 2^31 - 2 draws, so streams of very long walks
// can still run into each other's states; their starting points are apart.
std::vector<std::int32_t> replica_seeds(int seedmod, int R, int W, int NW);

// Stores the seed into the stream and makes the seeding draw, whose value is discarded.
void seed_stream(RandomStream& st, std::int32_t seed);

}  // namespace tq
