// Seeding and the per-walker saved copies of the generator stream.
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

void save_stream(const RandomStream& st, int k, Array1<int>& idum_cache, Array2<int>& iv_cache, Array1<int>& iy_cache) {
  idum_cache(k) = st.idum;
  for (int j = 1; j <= 32; ++j) iv_cache(j, k) = st.iv[j];
  iy_cache(k) = st.iy;
}

void restore_stream(RandomStream& st, int k, const Array1<int>& idum_cache, const Array2<int>& iv_cache,
                    const Array1<int>& iy_cache) {
  st.idum = idum_cache(k);
  for (int j = 1; j <= 32; ++j) st.iv[j] = iv_cache(j, k);
  st.iy = iy_cache(k);
}

}  // namespace tq
