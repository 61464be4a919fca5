// Seeding of a walker's generator stream.
#include "modes/random.h"

namespace tq {

std::int32_t walker_seed(int seedmod, int k, int w, int nwalkers) {
  // Wrapping 32-bit arithmetic, as the integer type of the seed has it.
  const std::uint32_t s = static_cast<std::uint32_t>(seedmod) + static_cast<std::uint32_t>(k) +
                          static_cast<std::uint32_t>(w - 1) * static_cast<std::uint32_t>(nwalkers) -
                          static_cast<std::uint32_t>(1147483646);
  return static_cast<std::int32_t>(s);
}

void seed_stream(RandomStream& st, std::int32_t seed) {
  st.idum = seed;
  (void)uniform_deviate(st);
}

}  // namespace tq
