#include "modes/incremental_energy.h"

#include <limits>
#include <utility>

namespace tq {

namespace {

// Powers 0..4 of x.
struct Powers {
  double p[5];
  explicit Powers(double x) : p{1.0, x, x * x, (x * x) * x, ((x * x) * x) * x} {}
};

// g[i] += s u_m[i] over the lanes of the padded mode range: the change of the second-order
// derivatives when mode m moves by s (u_m: column m of xu, with the doubled diagonal).
inline void add_second_order_move(const EnergyModel& em, int m, double s, double* g) {
  const std::size_t np = static_cast<std::size_t>(em.np);
  const double* u = em.xu.data() + np * static_cast<std::size_t>(m - 1);
  for (std::size_t i = 0; i < np; ++i) g[i] += s * u[i];
}

}  // namespace

void reset_incremental(const EnergyModel& em, EnergyScratch& s, const Array1<int>& q, IncrementalEnergy& iv) {
  const int n = em.n;
  const std::size_t np = static_cast<std::size_t>(em.np);
  iv.v.assign(static_cast<std::size_t>(n) + 1, 1.0);
  for (int i = 1; i <= n; ++i) iv.v[static_cast<std::size_t>(i)] = static_cast<double>(q(i)) + 0.5;
  Array1<double> d;
  if (em.quartic)
    mode_derivatives_quartic(em, s, q, d);
  else
    mode_derivatives(em, s, q, d);
  iv.d.assign(np + 1, std::numeric_limits<double>::infinity());
  for (int i = 1; i <= n; ++i) iv.d[static_cast<std::size_t>(i - 1)] = d(i);
  iv.d[np] = 0.0;
  iv.E = walk_energy_unguarded(em, s, q);
  if (em.quartic) {
    mode_derivatives(em, s, q, d);
    iv.d2.assign(np, 0.0);
    for (int i = 1; i <= n; ++i) iv.d2[static_cast<std::size_t>(i - 1)] = d(i);
    iv.E2 = second_order_energy_unguarded(em, s, q);
  } else {
    iv.d2.clear();
    iv.E2 = iv.E;
  }
}

double energy_change(const EnergyModel& em, IncrementalEnergy& iv, const ModeMove* moves, int k, double& dE2) {
  const std::size_t np = static_cast<std::size_t>(em.np);
  const double* g = em.quartic ? iv.d2.data() : iv.d.data();
  // Second order: s d_m + x_mm (s^2 = 1), with d_m raised by the modes moved before m.
  double e2 = 0.0;
  for (int a = 0; a < k; ++a) {
    const int m = moves[a].mode;
    double dm = g[m - 1];
    for (int b = 0; b < a; ++b)
      dm += static_cast<double>(moves[b].step) *
            em.xt[static_cast<std::size_t>(m - 1) + np * static_cast<std::size_t>(moves[b].mode - 1)];
    e2 += static_cast<double>(moves[a].step) * dm + em.xd[static_cast<std::size_t>(m - 1)];
  }
  dE2 = e2;
  if (em.mode_terms.empty()) return e2;
  // Cubic and quartic terms: the change of each term that holds the mode moved, the modes moved
  // before it standing at their new values.
  double* v = iv.v.data();
  double e4 = 0.0;
  for (int a = 0; a < k; ++a) {
    const int m = moves[a].mode;
    const double old = v[m], now = old + static_cast<double>(moves[a].step);
    const Powers po(old), pn(now);
    const std::size_t m0 = static_cast<std::size_t>(m - 1);
    for (int t = em.mode_terms_start[m0]; t < em.mode_terms_start[m0 + 1]; ++t) {
      const ModeTerm& x = em.mode_terms[static_cast<std::size_t>(t)];
      const double R = ((x.coef * v[x.o[0]]) * v[x.o[1]]) * v[x.o[2]];
      e4 += R * (pn.p[x.mult] - po.p[x.mult]);
    }
    v[m] = now;
  }
  for (int a = k - 1; a >= 0; --a) v[moves[a].mode] -= static_cast<double>(moves[a].step);
  return e2 + e4;
}

void moved_derivatives(const EnergyModel& em, IncrementalEnergy& iv, const ModeMove* moves, int k, double* trial) {
  const std::size_t np = static_cast<std::size_t>(em.np);
  const double* d = iv.d.data();
  // The first two moves in the pass that copies the derivatives, further ones after it.
  if (k == 1) {
    const double s0 = static_cast<double>(moves[0].step);
    const double* u0 = em.xu.data() + np * static_cast<std::size_t>(moves[0].mode - 1);
    for (std::size_t i = 0; i < np; ++i) trial[i] = d[i] + s0 * u0[i];
  } else {
    const double s0 = static_cast<double>(moves[0].step), s1 = static_cast<double>(moves[1].step);
    const double* u0 = em.xu.data() + np * static_cast<std::size_t>(moves[0].mode - 1);
    const double* u1 = em.xu.data() + np * static_cast<std::size_t>(moves[1].mode - 1);
    for (std::size_t i = 0; i < np; ++i) trial[i] = (d[i] + s0 * u0[i]) + s1 * u1[i];
    for (int a = 2; a < k; ++a) add_second_order_move(em, moves[a].mode, static_cast<double>(moves[a].step), trial);
  }
  trial[np] = 0.0;
  if (em.mode_terms.empty()) return;
  // Cubic and quartic terms c v_m^mult w_0 w_1 w_2: the derivative by v_m changes by
  // mult R (now^(mult-1) - old^(mult-1)) with R = c w_0 w_1 w_2, that by the mode of place p by
  // c (product of the other two w) (now^mult - old^mult).
  double* v = iv.v.data();
  for (int a = 0; a < k; ++a) {
    const int m = moves[a].mode;
    const double old = v[m], now = old + static_cast<double>(moves[a].step);
    const Powers po(old), pn(now);
    const std::size_t m0 = static_cast<std::size_t>(m - 1);
    double dm = 0.0;
    for (int t = em.mode_terms_start[m0]; t < em.mode_terms_start[m0 + 1]; ++t) {
      const ModeTerm& x = em.mode_terms[static_cast<std::size_t>(t)];
      const double w0 = v[x.o[0]], w1 = v[x.o[1]], w2 = v[x.o[2]];
      const double c12 = x.coef * (w1 * w2), c02 = x.coef * (w0 * w2), c01 = x.coef * (w0 * w1);
      const double dp = pn.p[x.mult] - po.p[x.mult];
      dm += (static_cast<double>(x.mult) * (c12 * w0)) * (pn.p[x.mult - 1] - po.p[x.mult - 1]);
      trial[x.lane[0]] += c12 * dp;
      trial[x.lane[1]] += c02 * dp;
      trial[x.lane[2]] += c01 * dp;
    }
    trial[m0] += dm;
    v[m] = now;
  }
  for (int a = k - 1; a >= 0; --a) v[moves[a].mode] -= static_cast<double>(moves[a].step);
}

void make_moves(const EnergyModel& em, IncrementalEnergy& iv, const ModeMove* moves, int k, LineVector<double>& trial,
                double E, double E2) {
  for (int a = 0; a < k; ++a) iv.v[static_cast<std::size_t>(moves[a].mode)] += static_cast<double>(moves[a].step);
  std::swap(iv.d, trial);
  if (em.quartic)
    for (int a = 0; a < k; ++a)
      add_second_order_move(em, moves[a].mode, static_cast<double>(moves[a].step), iv.d2.data());
  iv.E = E;
  iv.E2 = E2;
}

}  // namespace tq
