#include "modes/move_sampler.h"

namespace tq {

MoveSampler make_move_sampler(int n, double p) {
  MoveSampler s;
  s.n = n > 0 ? n : 0;
  s.p = p;
  const double q = 1.0 - 2.0 * p;
  const std::size_t nn = static_cast<std::size_t>(s.n);
  s.pow.assign(nn + 2, 1.0);
  for (std::size_t g = 1; g <= nn; ++g) s.pow[g] = s.pow[g - 1] * q;
  s.pow[nn + 1] = -1.0;
  s.mid.assign(nn + 1, 0.0);
  for (std::size_t g = 0; g < nn; ++g) s.mid[g] = 0.5 * (s.pow[g] + s.pow[g + 1]);
  // Every deviate of bucket b is at most that of its largest value, so has a gap of at least g
  // whenever q^g is at least that deviate.
  s.guide.assign(kGuideBuckets, 0);
  int g = s.n;
  for (int b = 0; b < kGuideBuckets; ++b) {
    const double top =
        deviate_of(static_cast<std::int32_t>((static_cast<std::int64_t>(b) + 1) * (1 << kGuideShift) - 1));
    while (g > 0 && s.pow[static_cast<std::size_t>(g)] < top) --g;
    s.guide[static_cast<std::size_t>(b)] = g;
  }
  return s;
}

}  // namespace tq
