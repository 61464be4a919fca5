// Coupled-mode state energies and unbound tests.
//
// Every sum below is one accumulator that receives its terms one after another in the order of
// the loops of the energy expression; floating-point addition is not associative, so that order
// is what makes the walk reproducible. Terms whose constant is exactly zero are left out: their
// product is an exact zero, and adding an exact zero to the running sum leaves its bits as they
// are. The zero-point sums Z do not depend on the state and are computed once.
//
// The derivatives are independent sums, one per mode. Their sums over the harmonic couplings
// (j = 1..n ascending) are advanced side by side as a matrix-vector product with the mode index
// innermost; each mode's sum still receives its terms in its own order, so its bits are those of
// the mode-by-mode loop, and the test "some derivative <= 0" gives the answer of the loop that
// stops at the first failing mode.
#include "modes/energy.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

namespace tq {

namespace {

struct Constant {
  std::array<int, 4> key{};  // indices descending, zero padded: the loops' order is lexicographic
  int degree = 0;
  double value = 0.0;
};

bool key_less(const Constant& x, const Constant& y) { return x.key < y.key; }

// Indices as an unordered set, sorted descending; false when one lies outside 1..n.
template <std::size_t N>
bool canonical(std::array<int, N>& idx, int n) {
  for (int v : idx)
    if (v < 1 || v > n) return false;
  std::sort(idx.begin(), idx.end(), [](int a, int b) { return a > b; });
  return true;
}

// Cubic and quartic constants in loop order, one per index set (the later of two records wins).
std::vector<Constant> collect_constants(const CoupledModeSet& modes) {
  std::vector<Constant> out;
  const int n = modes.n;
  for (const CubicTerm& t : modes.cubic) {
    std::array<int, 3> idx{t.i, t.j, t.k};
    if (!canonical(idx, n)) continue;
    out.push_back({{idx[0], idx[1], idx[2], 0}, 3, t.value});
  }
  for (const QuarticTerm& t : modes.quartic) {
    std::array<int, 4> idx{t.i, t.j, t.k, t.l};
    if (!canonical(idx, n)) continue;
    out.push_back({{idx[0], idx[1], idx[2], idx[3]}, 4, t.value});
  }
  std::stable_sort(out.begin(), out.end(), key_less);
  std::vector<Constant> unique;
  for (std::size_t a = 0; a < out.size(); ++a) {
    if (a + 1 < out.size() && out[a].key == out[a + 1].key) continue;  // a later record follows
    unique.push_back(out[a]);
  }
  return unique;
}

void fill_v(const EnergyModel& em, EnergyScratch& s, const Array1<int>& q) {
  double* v = s.v.data();
  for (int i = 1; i <= em.n; ++i) v[i] = static_cast<double>(q(i)) + 0.5;
}

// d[i] += sum over j = 1..n, ascending, of v_j * mat(j)[i], for all lanes i of the padded mode
// range at once. Eight lanes are carried in registers through the whole j loop; every lane
// still receives its terms one after another in the order of j.
void add_matrix_vector(const double* v, const double* mat, int n, int np, double* d) {
  constexpr int B = 8;
  for (int ib = 0; ib < np; ib += B) {
    double acc[B];
    for (int t = 0; t < B; ++t) acc[t] = d[ib + t];
    const double* col = mat + ib;
    for (int j = 1; j <= n; ++j) {
      const double vj = v[j];
      const double* row = col + static_cast<std::size_t>(np) * static_cast<std::size_t>(j - 1);
      for (int t = 0; t < B; ++t) acc[t] += vj * row[t];
    }
    for (int t = 0; t < B; ++t) d[ib + t] = acc[t];
  }
}

// Second-order derivatives of all modes into s.d[0..n-1] (s.v filled): wa(i) + v_i*xa(i,i),
// then += v_j*xa(j,i) for j = 1..n.
void derivatives2(const EnergyModel& em, EnergyScratch& s) {
  const int n = em.n;
  const double* v = s.v.data();
  double* d = s.d.data();
  for (int i = 0; i < n; ++i) d[i] = em.wa[static_cast<std::size_t>(i)] + v[i + 1] * em.xd[static_cast<std::size_t>(i)];
  add_matrix_vector(v, em.xt.data(), n, em.np, d);
}

// The harmonic-coupling prefix of P for all modes into s.d: wa(i), then += v_m*xa(i,m) over
// m ascending, m != i (the diagonal entry of xo is zero: an exact zero added).
void quartic_prefix(const EnergyModel& em, EnergyScratch& s) {
  const int n = em.n;
  double* d = s.d.data();
  for (int i = 0; i < n; ++i) d[i] = em.wa[static_cast<std::size_t>(i)];
  add_matrix_vector(s.v.data(), em.xo.data(), n, em.np, d);
}

// Derivative of the quartic expression with respect to v_i, given the prefix P of its P sum:
// the partial sums J, L, M, P, each over its own list in ascending order of its free indices.
inline double quartic_derivative(const EnergyModel& em, const EnergyScratch& s, int i, double P) {
  const double* v = s.v.data();
  const std::size_t m = static_cast<std::size_t>(i - 1);
  const double V = v[i];
  const double J = em.J[m];
  double L = em.L0[m];
  for (int t = em.L_za_start[m]; t < em.L_za_start[m + 1]; ++t) {
    const DerivTerm1& x = em.L_za[static_cast<std::size_t>(t)];
    L += v[x.a] * x.c;
  }
  double M = em.xd[m];
  for (int t = em.M_ya_start[m]; t < em.M_ya_start[m + 1]; ++t) {
    const DerivTerm1& x = em.M_ya[static_cast<std::size_t>(t)];
    M += v[x.a] * x.c;
  }
  for (int t = em.M_za_start[m]; t < em.M_za_start[m + 1]; ++t) {
    const DerivTerm2& x = em.M_za[static_cast<std::size_t>(t)];
    M += (v[x.a] * x.c) * v[x.b];
  }
  for (int t = em.P_ya_start[m]; t < em.P_ya_start[m + 1]; ++t) {
    const DerivTerm2& x = em.P_ya[static_cast<std::size_t>(t)];
    P += (v[x.a] * x.c) * v[x.b];
  }
  for (int t = em.P_za_start[m]; t < em.P_za_start[m + 1]; ++t) {
    const DerivTerm3& x = em.P_za[static_cast<std::size_t>(t)];
    P += ((v[x.a] * v[x.b]) * v[x.c]) * x.coef;
  }
  return (2.0 * M + (3.0 * L) * V) * V + ((4.0 * J) * ((V * V) * V) + P);
}

template <class T>
void flatten(std::vector<std::vector<T>>& per_mode, std::vector<T>& flat, std::vector<int>& start) {
  start.assign(per_mode.size() + 1, 0);
  flat.clear();
  for (std::size_t i = 0; i < per_mode.size(); ++i) {
    start[i] = static_cast<int>(flat.size());
    flat.insert(flat.end(), per_mode[i].begin(), per_mode[i].end());
  }
  start[per_mode.size()] = static_cast<int>(flat.size());
}

}  // namespace

EnergyModel build_energy_model(const CoupledModeSet& modes) {
  EnergyModel em;
  const int n = modes.n > 0 ? modes.n : 0;
  em.n = n;
  em.quartic = modes.ncubic != 0 || modes.nquartic != 0;
  const std::size_t nn = static_cast<std::size_t>(n);

  // Second-order energy: i ascending; v_i*wa(i), then (v_j*v_i)*xa(j,i) for j = i..n.
  double Z = 0.0;
  for (int i = 1; i <= n; ++i) {
    if (modes.wa(i) != 0.0) em.e2.push_back({i, 0, modes.wa(i)});
    Z += 0.5 * modes.wa(i);
    for (int j = i; j <= n; ++j) {
      if (modes.xa(j, i) != 0.0) em.e2.push_back({j, i, modes.xa(j, i)});
      Z += 0.25 * modes.xa(j, i);
    }
  }
  em.Z2 = Z;

  // Energy with cubic and quartic terms: all terms keyed by their descending index set; the
  // zero-padded keys sort every set before its extensions, which is the nesting of the loops.
  const std::vector<Constant> constants = collect_constants(modes);
  std::vector<Constant> all;
  all.reserve(nn + nn * (nn + 1) / 2 + constants.size());
  for (int i = 1; i <= n; ++i) {
    all.push_back({{i, 0, 0, 0}, 1, modes.wa(i)});
    for (int j = 1; j <= i; ++j) all.push_back({{i, j, 0, 0}, 2, modes.xa(i, j)});
  }
  all.insert(all.end(), constants.begin(), constants.end());
  std::sort(all.begin(), all.end(), key_less);  // keys are unique
  Z = 0.0;
  static constexpr double zfac[5] = {0.0, 0.5, 0.25, 0.125, 0.0625};
  for (const Constant& c : all) {
    Z += zfac[c.degree] * c.value;
    if (c.value == 0.0) continue;
    const auto& k = c.key;
    switch (c.degree) {
      case 1:
        em.e4.push_back({0, 0, 0, k[0], c.value});
        break;
      case 2:
        em.e4.push_back({0, 0, k[1], k[0], c.value});
        break;
      case 3:
        em.e4.push_back({0, k[2], k[1], k[0], c.value});
        break;
      default:
        em.e4.push_back({k[3], k[2], k[1], k[0], c.value});
        break;
    }
  }
  em.Z4 = Z;

  // Derivatives.
  em.wa.assign(nn, 0.0);
  em.xd.assign(nn, 0.0);
  // Mode lanes padded to a multiple of 8 (the padding lanes hold zeros and are never read).
  em.np = (n + 7) / 8 * 8;
  const std::size_t np = static_cast<std::size_t>(em.np);
  em.xt.assign(np * nn, 0.0);
  em.xo.assign(np * nn, 0.0);
  for (int i = 1; i <= n; ++i) {
    em.wa[static_cast<std::size_t>(i - 1)] = modes.wa(i);
    em.xd[static_cast<std::size_t>(i - 1)] = modes.xa(i, i);
    for (int j = 1; j <= n; ++j) {
      em.xt[static_cast<std::size_t>(i - 1) + np * static_cast<std::size_t>(j - 1)] = modes.xa(j, i);
      if (j != i) em.xo[static_cast<std::size_t>(i - 1) + np * static_cast<std::size_t>(j - 1)] = modes.xa(i, j);
    }
  }
  em.J.assign(np, 0.0);
  em.L0.assign(np, 0.0);
  std::vector<std::vector<DerivTerm1>> L_za(nn), M_ya(nn);
  std::vector<std::vector<DerivTerm2>> M_za(nn), P_ya(nn);
  std::vector<std::vector<DerivTerm3>> P_za(nn);
  for (const Constant& c : constants) {
    const int deg = c.degree;
    for (int i = 1; i <= n; ++i) {
      // The indices other than i, still descending, and how often i occurs.
      int other[4] = {0, 0, 0, 0};
      int no = 0;
      for (int t = 0; t < deg; ++t)
        if (c.key[static_cast<std::size_t>(t)] != i) other[no++] = c.key[static_cast<std::size_t>(t)];
      const int count = deg - no;
      if (count == 0) continue;
      const std::size_t m = static_cast<std::size_t>(i - 1);
      if (deg == 3) {
        if (count == 3)
          em.L0[m] = c.value;
        else if (c.value == 0.0)
          continue;
        else if (count == 2)
          M_ya[m].push_back({other[0], c.value});
        else
          P_ya[m].push_back({other[0], other[1], c.value});
      } else {
        if (count == 4)
          em.J[m] = c.value;
        else if (c.value == 0.0)
          continue;
        else if (count == 3)
          L_za[m].push_back({other[0], c.value});
        else if (count == 2)
          M_za[m].push_back({other[0], other[1], c.value});
        else
          P_za[m].push_back({other[0], other[1], other[2], c.value});
      }
    }
  }
  // Each partial sum runs over its free indices in ascending loop order.
  for (std::size_t m = 0; m < nn; ++m) {
    std::sort(L_za[m].begin(), L_za[m].end(), [](const DerivTerm1& x, const DerivTerm1& y) { return x.a < y.a; });
    std::sort(M_ya[m].begin(), M_ya[m].end(), [](const DerivTerm1& x, const DerivTerm1& y) { return x.a < y.a; });
    auto less2 = [](const DerivTerm2& x, const DerivTerm2& y) { return std::tie(x.a, x.b) < std::tie(y.a, y.b); };
    std::sort(M_za[m].begin(), M_za[m].end(), less2);
    std::sort(P_ya[m].begin(), P_ya[m].end(), less2);
    std::sort(P_za[m].begin(), P_za[m].end(), [](const DerivTerm3& x, const DerivTerm3& y) {
      return std::tie(x.a, x.b, x.c) < std::tie(y.a, y.b, y.c);
    });
  }
  // For updates one mode at a time: the doubled diagonal, and the cubic and quartic terms seen
  // from each of their modes, once per mode.
  em.xu = em.xt;
  em.xu_largest.assign(nn, 0.0);
  for (int m = 1; m <= n; ++m) {
    em.xu[static_cast<std::size_t>(m - 1) + np * static_cast<std::size_t>(m - 1)] = 2.0 * modes.xa(m, m);
    for (int i = 1; i <= n; ++i)
      em.xu_largest[static_cast<std::size_t>(m - 1)] =
          std::max(em.xu_largest[static_cast<std::size_t>(m - 1)],
                   std::fabs(em.xu[static_cast<std::size_t>(i - 1) + np * static_cast<std::size_t>(m - 1)]));
  }
  std::vector<std::vector<ModeTerm>> by_mode(nn);
  for (const Constant& c : constants) {
    if (c.value == 0.0) continue;
    for (int p = 0; p < c.degree; ++p) {
      const int m = c.key[static_cast<std::size_t>(p)];
      if (p > 0 && m == c.key[static_cast<std::size_t>(p - 1)]) continue;  // the mode seen already
      ModeTerm t;
      t.coef = c.value;
      int no = 0;
      for (int q = 0; q < c.degree; ++q) {
        const int idx = c.key[static_cast<std::size_t>(q)];
        if (idx == m)
          t.mult += 1;
        else
          t.o[no++] = idx;
      }
      for (int q = 0; q < 3; ++q) t.lane[q] = t.o[q] > 0 ? t.o[q] - 1 : em.np;
      by_mode[static_cast<std::size_t>(m - 1)].push_back(t);
    }
  }
  flatten(by_mode, em.mode_terms, em.mode_terms_start);
  flatten(L_za, em.L_za, em.L_za_start);
  flatten(M_ya, em.M_ya, em.M_ya_start);
  flatten(M_za, em.M_za, em.M_za_start);
  flatten(P_ya, em.P_ya, em.P_ya_start);
  flatten(P_za, em.P_za, em.P_za_start);

  return em;
}

EnergyScratch make_energy_scratch(const EnergyModel& em) {
  EnergyScratch s;
  s.v.assign(static_cast<std::size_t>(em.n) + 1, 0.0);
  s.v[0] = 1.0;
  s.d.assign(static_cast<std::size_t>(em.np), 0.0);
  return s;
}

namespace {

double quartic_energy_unguarded(const EnergyModel& em, EnergyScratch& s, const Array1<int>& q) {
  fill_v(em, s, q);
  const double* v = s.v.data();
  double E = 0.0;
  for (const EnergyTerm4& t : em.e4) E += (((v[t.a] * v[t.b]) * v[t.c]) * v[t.d]) * t.coef;
  return E - em.Z4;
}

}  // namespace

double second_order_energy_unguarded(const EnergyModel& em, EnergyScratch& s, const Array1<int>& q) {
  fill_v(em, s, q);
  const double* v = s.v.data();
  double E = 0.0;
  for (const EnergyTerm2& t : em.e2) E += (v[t.a] * v[t.b]) * t.c;
  return E - em.Z2;
}

double state_energy(const EnergyModel& em, EnergyScratch& s, const Array1<int>& q) {
  return guarded_energy(second_order_energy_unguarded(em, s, q), kSecondOrderGuard);
}

double state_energy_quartic(const EnergyModel& em, EnergyScratch& s, const Array1<int>& q) {
  return guarded_energy(quartic_energy_unguarded(em, s, q), kQuarticGuard);
}

int unbound_state(const EnergyModel& em, EnergyScratch& s, const Array1<int>& q) {
  fill_v(em, s, q);
  derivatives2(em, s);
  int failed = 0;
  for (int i = 0; i < em.n; ++i) failed |= s.d[static_cast<std::size_t>(i)] <= 0.0;
  return failed;
}

int unbound_state_quartic(const EnergyModel& em, EnergyScratch& s, const Array1<int>& q) {
  fill_v(em, s, q);
  quartic_prefix(em, s);
  for (int i = 1; i <= em.n; ++i)
    if (quartic_derivative(em, s, i, s.d[static_cast<std::size_t>(i - 1)]) <= 0.0) return 1;
  return 0;
}

void mode_derivatives(const EnergyModel& em, EnergyScratch& s, const Array1<int>& q, Array1<double>& d) {
  fill_v(em, s, q);
  derivatives2(em, s);
  if (d.size() != em.n) d.assign(em.n);
  for (int i = 1; i <= em.n; ++i) d(i) = s.d[static_cast<std::size_t>(i - 1)];
}

void mode_derivatives_quartic(const EnergyModel& em, EnergyScratch& s, const Array1<int>& q, Array1<double>& d) {
  fill_v(em, s, q);
  quartic_prefix(em, s);
  if (d.size() != em.n) d.assign(em.n);
  for (int i = 1; i <= em.n; ++i) d(i) = quartic_derivative(em, s, i, s.d[static_cast<std::size_t>(i - 1)]);
}

double walk_energy(const EnergyModel& em, EnergyScratch& s, const Array1<int>& q) {
  return em.quartic ? state_energy_quartic(em, s, q) : state_energy(em, s, q);
}

double walk_energy_unguarded(const EnergyModel& em, EnergyScratch& s, const Array1<int>& q) {
  return em.quartic ? quartic_energy_unguarded(em, s, q) : second_order_energy_unguarded(em, s, q);
}

int walk_unbound(const EnergyModel& em, EnergyScratch& s, const Array1<int>& q) {
  return em.quartic ? unbound_state_quartic(em, s, q) : unbound_state(em, s, q);
}

}  // namespace tq
