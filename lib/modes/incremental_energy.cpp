#include "modes/incremental_energy.h"

#include <cmath>
#include <limits>

namespace tq {

namespace {

// Powers 0..4 of x.
struct Powers {
  double p[5];
  explicit Powers(double x) : p{1.0, x, x * x, (x * x) * x, ((x * x) * x) * x} {}
};

// Column m of xu: the change of every second-order derivative when v_m rises by one.
inline const double* column(const EnergyModel& em, int m) {
  return em.xu.data() + static_cast<std::size_t>(em.np) * static_cast<std::size_t>(m - 1);
}

// The smallest of lanes 0..np-1 (np a multiple of 8), eight running minima side by side.
inline double smallest(const double* d, std::size_t np) {
  double lo[8];
  for (int t = 0; t < 8; ++t) lo[t] = d[t];
  for (std::size_t i = 8; i < np; i += 8)
    for (std::size_t t = 0; t < 8; ++t) lo[t] = d[i + t] < lo[t] ? d[i + t] : lo[t];
  double m = lo[0];
  for (int t = 1; t < 8; ++t) m = lo[t] < m ? lo[t] : m;
  return m;
}

// g[i] += s u_m[i] over the lanes of the padded mode range, for moves 0..k-1, the first two in
// one pass.
inline void add_second_order_moves(const EnergyModel& em, const ModeMove* moves, int k, const double* from, double* g) {
  const std::size_t np = static_cast<std::size_t>(em.np);
  if (k == 1) {
    const double s0 = static_cast<double>(moves[0].step);
    const double* u0 = column(em, moves[0].mode);
    for (std::size_t i = 0; i < np; ++i) g[i] = from[i] + s0 * u0[i];
    return;
  }
  const double s0 = static_cast<double>(moves[0].step), s1 = static_cast<double>(moves[1].step);
  const double *u0 = column(em, moves[0].mode), *u1 = column(em, moves[1].mode);
  for (std::size_t i = 0; i < np; ++i) g[i] = (from[i] + s0 * u0[i]) + s1 * u1[i];
  for (int a = 2; a < k; ++a) {
    const double s = static_cast<double>(moves[a].step);
    const double* u = column(em, moves[a].mode);
    for (std::size_t i = 0; i < np; ++i) g[i] += s * u[i];
  }
}

// Every change of a derivative by the cubic and quartic terms when the k moves are made one
// after the other, as f(lane, change): for a term c v_m^mult w_0 w_1 w_2 the derivative by v_m
// changes by mult R (now^(mult-1) - old^(mult-1)) with R = c w_0 w_1 w_2 (summed over the terms
// of m, then given), that by the mode of place p by c (product of the other two w) (now^mult -
// old^mult). iv.v is as it was afterwards.
template <class F>
void for_each_high_order_change(const EnergyModel& em, IncrementalEnergy& iv, const ModeMove* moves, int k, F&& f) {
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
      f(x.lane[0], c12 * dp);
      f(x.lane[1], c02 * dp);
      f(x.lane[2], c01 * dp);
    }
    f(static_cast<int>(m0), dm);
    v[m] = now;
  }
  for (int a = k - 1; a >= 0; --a) v[moves[a].mode] -= static_cast<double>(moves[a].step);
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
  least_derivative(em, iv);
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

double second_order_change(const EnergyModel& em, const IncrementalEnergy& iv, const ModeMove* moves, int k) {
  const double* g = em.quartic ? iv.d2.data() : iv.d.data();
  double e2 = 0.0;
  for (int a = 0; a < k; ++a) e2 += second_order_move(em, g, moves, a);
  return e2;
}

double high_order_change(const EnergyModel& em, IncrementalEnergy& iv, const ModeMove* moves, int k) {
  if (em.mode_terms.empty()) return 0.0;
  // The change of each term that holds the mode moved, the modes moved before it standing at
  // their new values.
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
  return e4;
}

double high_order_floor(const EnergyModel& em, IncrementalEnergy& iv, const ModeMove* moves, int k) {
  double high = 0.0;
  for_each_high_order_change(em, iv, moves, k, [&high](int, double c) { high += std::fabs(c); });
  return high;
}

void moved_derivatives(const EnergyModel& em, IncrementalEnergy& iv, const ModeMove* moves, int k,
                       MovedDerivatives& out) {
  const std::size_t np = static_cast<std::size_t>(em.np);
  if (out.d.size() != np + 1) out.d.assign(np + 1, 0.0);
  double* t = out.d.data();
  add_second_order_moves(em, moves, k, iv.d.data(), t);
  t[np] = 0.0;
  if (!em.mode_terms.empty()) for_each_high_order_change(em, iv, moves, k, [t](int lane, double c) { t[lane] += c; });
  t[np] = 0.0;
  out.smallest = smallest(t, np);
  out.valid = true;
}

void make_moves(const EnergyModel& em, IncrementalEnergy& iv, const ModeMove* moves, int k, double E, double E2,
                MovedDerivatives& moved) {
  const std::size_t np = static_cast<std::size_t>(em.np);
  if (moved.valid) {
    iv.d.swap(moved.d);
    iv.dmin = moved.smallest;
    moved.valid = false;
  } else {
    // The floor of the derivatives goes down by the most each move can lower one; it is raised
    // to their smallest when it no longer settles a bound test (least_derivative).
    double* d = iv.d.data();
    double floor = iv.dmin;
    for (int a = 0; a < k; ++a) floor -= em.xu_largest[static_cast<std::size_t>(moves[a].mode - 1)];
    add_second_order_moves(em, moves, k, d, d);
    if (!em.mode_terms.empty())
      for_each_high_order_change(em, iv, moves, k, [d, &floor](int lane, double c) {
        d[lane] += c;
        floor -= std::fabs(c);
      });
    d[np] = 0.0;
    iv.dmin = floor;
  }
  for (int a = 0; a < k; ++a) iv.v[static_cast<std::size_t>(moves[a].mode)] += static_cast<double>(moves[a].step);
  if (em.quartic) add_second_order_moves(em, moves, k, iv.d2.data(), iv.d2.data());
  iv.E = E;
  iv.E2 = E2;
}

void least_derivative(const EnergyModel& em, IncrementalEnergy& iv) {
  iv.dmin = em.n > 0 ? smallest(iv.d.data(), static_cast<std::size_t>(em.np)) : 0.0;
}

}  // namespace tq
