/*
 * Scales the barrier frequency once by the chosen perturbation order, then lowers it per state q
 * by the coupling sum, which reads the XI of the same record.
 */
#include "modes/reaction.h"

#include <cmath>

#include "common/text.h"

namespace tq {

ReactionCoordinate apply_vpt_order(const RunContext& ctx, const ReactionCoordinate& read) {
  ReactionCoordinate rc = read;
  double factor = 1.0;
  if (spelled_as(rc.vpt_key, kVpt2Words)) {
    factor = 1.0;
  } else if (spelled_as(rc.vpt_key, kVpt4aWords)) {
    // Equality passes: r = 1 gives wF = 0. With wF_read = 1000 and xFF = 600, r = 0.6 and the
    // factor is 0.8; VPT4B gives 0.82.
    if (std::fabs(rc.xFF) > rc.wF_read)
      stop_every_rank(ctx, {Channel::console, Channel::report},
                      {{"FATAL: VPT4A needs |xFF| <= wF (square root of 1 - (xFF/wF)**2), found wF = " +
                        show_real(rc.wF_read) + ", xFF = " + show_real(rc.xFF)}});
    const double r = rc.xFF / rc.wF_read;
    factor = std::sqrt(1.0 - r * r);
  } else if (spelled_as(rc.vpt_key, kVpt4bWords)) {
    const double r = rc.xFF / rc.wF_read;
    factor = 1.0 - 0.5 * (r * r);
  } else {
    stop_every_rank(ctx, {Channel::console},
                    {{" "}, {"******FATAL*******"}, {"VPTx keyword not recognized or not implemented"}, {" "}});
  }
  rc.wF = factor * rc.wF_read;
  return rc;
}

double coupling_sum(const ReactionCoordinate& rc, const Array1<int>& q) {
  double s = 0.0;
  // The half quantum counts even at q(k) = 0; XI(k) = 20 with q(k) = 1 adds 30.
  for (int k = 1; k <= rc.XI.size(); ++k) s += (static_cast<double>(q(k)) + 0.5) * rc.XI(k);
  return s;
}

double effective_frequency(const ReactionCoordinate& rc, const Array1<int>& q) { return rc.wF - coupling_sum(rc, q); }

}  // namespace tq
