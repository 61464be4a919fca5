#include "modes/tunnelling.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tq {

namespace {

constexpr double kPi = 3.141592653589793;

// Exponents of P = 1/(1 + exp(a)) beyond which the result is exactly 1 or exactly 0 in double
// precision: exp(-45) ~ 2.9e-20 is far below half an ulp of 1 (2^-53 ~ 1.1e-16), so 1 + exp(a)
// rounds to 1; exp(720) overflows to +inf (ln of the largest double is 709.78), so 1/(1 + inf) = 0.
// Both keep a wide margin to the true limits (-36.7 and 709.78), far beyond the relative error
// (< 1e-7, from the square root near saturation) of the computed exponent.
constexpr double kExponentOne = -45.0;
constexpr double kExponentZero = 720.0;

// Energy above the barrier top at which the exact exponent
//   a(u) = -4 pi u / (Omega (1 + sqrt(1 - u/d))) = -4 pi d (1 - sqrt(1 - u/d)) / Omega
// takes the value A. a decreases strictly with u (da/du = -2 pi / (Omega sqrt(1 - u/d))). With
// c = -A Omega / (4 pi) the crossing is u = c (2 - c/d); it exists only when c/d <= 1, otherwise
// the barrier saturates at u = d before a reaches A. For the parabolic barrier c/d = 0.
bool exponent_crossing(double A, double Omega, double d, bool parabolic, double& u) {
  const double c = -A * Omega / (4.0 * kPi);
  const double q = parabolic ? 0.0 : c / d;
  if (!(q <= 1.0)) return false;
  u = c * (2.0 - q);
  return true;
}

// The exponent 2 theta of P = 1/(1 + exp(2 theta)) between the saturation points, for dE above
// the barrier top and ratio = dE/d (0 for the parabolic barrier).
inline double barrier_exponent(double dE, double Omega, double ratio) {
  const double a = -(2.0 * kPi * dE / Omega) / (std::sqrt(1.0 - ratio) + 1.0);
  return a + a;
}

// Binary exponent of a normal double (floor(log2 |v|)); INT_MIN for zero, subnormals and
// non-finite values.
inline int normal_exponent(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const int e = static_cast<int>((bits >> 52) & 0x7FF);
  return (e == 0 || e == 0x7FF) ? INT_MIN : e - 1023;
}

// SS(i) += P(dE_i) * T for i = p0..p1-1, all of them strictly between the saturation points of
// the column (so the probability is the formula itself, with d = Omega^2/(4x) of the column).
// Every value is the one tunnelling_probability gives for the same pair: the exponents are
// formed two grains at a time with the same correctly rounded operations in the same order, and
// the exponential is the same library call.
//
// A term that cannot change the partial sum it is added to is not evaluated. The computed
// probability never exceeds exp(-a) (1 + 2^-50) (exp is accurate to 1 ulp), so the term is below
// |T| exp(-a) (1 + 2^-50); when SS(i) is a normal number of binary exponent e, every term of
// magnitude below 2^(e-54), a quarter of the spacing of the doubles next to SS(i), rounds back to
// SS(i). That holds when a > ln|T| + (55 - e) ln 2, with a margin of ln 2 for the round-off of the
// bound itself.
template <bool Parabolic>
void add_tunnelling_run(double* ss, int p0, int p1, double dE, double Vlow, double EV, double Omega, double d,
                        double T) {
  constexpr double kLn2 = 0.6931471805599453;
  constexpr int kBlock = 128;
  const double skip_base = std::log(std::fabs(T)) + 55.0 * kLn2;
  double buf[kBlock];
  for (int i0 = p0; i0 < p1; i0 += kBlock) {
    const int n = std::min(kBlock, p1 - i0);
    int m = 0;
#if defined(__SSE2__)
    const __m128d v_dE = _mm_set1_pd(dE), v_Vlow = _mm_set1_pd(Vlow), v_EV = _mm_set1_pd(EV);
    const __m128d v_2pi = _mm_set1_pd(2.0 * kPi), v_Omega = _mm_set1_pd(Omega), v_d = _mm_set1_pd(d);
    const __m128d v_one = _mm_set1_pd(1.0), v_sign = _mm_set1_pd(-0.0);
    for (; m + 1 < n; m += 2) {
      const int i = i0 + m;
      const __m128d E = _mm_mul_pd(_mm_set_pd(static_cast<double>(i), static_cast<double>(i - 1)), v_dE);
      const __m128d u = _mm_sub_pd(_mm_sub_pd(E, v_Vlow), v_EV);
      const __m128d num = _mm_div_pd(_mm_mul_pd(v_2pi, u), v_Omega);
      const __m128d ratio = Parabolic ? _mm_setzero_pd() : _mm_div_pd(u, v_d);
      const __m128d den = _mm_add_pd(_mm_sqrt_pd(_mm_sub_pd(v_one, ratio)), v_one);
      const __m128d a = _mm_div_pd(_mm_xor_pd(num, v_sign), den);
      _mm_storeu_pd(buf + m, _mm_add_pd(a, a));
    }
#endif
    for (; m < n; ++m) {
      const double u = (static_cast<double>(i0 + m - 1) * dE - Vlow) - EV;
      buf[m] = barrier_exponent(u, Omega, Parabolic ? 0.0 : u / d);
    }
    for (m = 0; m < n; ++m) {
      double& s = ss[i0 + m];
      const int e = normal_exponent(s);
      if (e != INT_MIN && buf[m] > skip_base - static_cast<double>(e) * kLn2) continue;
      s += 1.0 / (1.0 + std::exp(buf[m])) * T;
    }
  }
}

// Smallest i in [lo, hi] with pred(i) true for a predicate that is monotone (false, then true)
// in i; hi + 1 when it is never true.
template <class Pred>
int first_true(int lo, int hi, Pred pred) {
  int a = lo, b = hi + 1;
  while (a < b) {
    const int m = a + (b - a) / 2;
    if (pred(m))
      b = m;
    else
      a = m + 1;
  }
  return a;
}

}  // namespace

double tunnelling_probability(double dE, double Omega, double x) {
  if (Omega <= 0.0) return dE > 0.0 ? 1.0 : 0.0;  // classical step
  double ratio = 0.0;                             // dE/d; 0 for the parabolic barrier, where d is infinite
  if (x != 0.0) {
    const double d = Omega * Omega / (4.0 * x);
    if (d >= 0.0 && dE >= d) return 1.0;
    if (d <= 0.0 && dE <= d) return 0.0;
    ratio = dE / d;
  }
  return 1.0 / (1.0 + std::exp(barrier_exponent(dE, Omega, ratio)));
}

// The sum runs grain by grain of the coupled modes (column j outer, result grain i inner). Every
// N(E_i) still receives its terms in ascending j, so the result is the same, bit for bit, as the
// row-by-row sum over j = 1..i. Per column the work is cut without changing a bit:
//  - a grain with no states adds P*0 = 0 everywhere and is skipped;
//  - dE_i = (E_i - Vlow) - mean_energy(j) grows with i, so the grains with mean_energy(j) <= E_i, the grains
//    with P exactly 0 (below the saturation point of a negative x, or where exp(a) overflows) and
//    the grains with P exactly 1 (above the saturation point of a positive x, or where exp(a) is
//    negligible next to 1) are contiguous runs found by bisection on the same computed dE_i;
//  - the run with P = 0 is skipped (adding +-0 leaves N(E) as it is), the run with P = 1 adds
//    counts(j) itself, and only the grains between them evaluate the exponential.
// Columns with a non-finite count, energy or frequency go through every pair as written.
CrpCurve accumulate_crp(const RunContext& ctx, const ReactionCoordinate& rc, double dE, int ngrains,
                        const Array1<double>& counts, const Array1<double>& mean_frequency,
                        const Array1<double>& mean_energy) {
  const int ng = ngrains;
  const double Vlow = rc.Vlow;
  const double x = rc.xFF;
  CrpCurve out;
  allocate_or_stop(ctx, "SS", [&] { out.crp.assign(counts.size(), 0.0); });
  allocate_or_stop(ctx, "Ttot", [&] { out.increments = counts; });
  Array1<double>& SS = out.crp;
  double* ss = SS.data1() - 1;  // ss[i] == SS(i)

  const bool sane_grid = std::isfinite(dE) && dE > 0.0 && std::isfinite(Vlow) && std::isfinite(x);
  for (int j = 1; j <= ng; ++j) {
    const double T = counts(j);
    const double EV = mean_energy(j);
    const double Omega = mean_frequency(j);
    auto energy = [dE](int i) { return static_cast<double>(i - 1) * dE; };
    auto barrier_excess = [&](int i) { return (energy(i) - Vlow) - EV; };

    bool fast = sane_grid && std::isfinite(T) && std::isfinite(EV) && std::isfinite(Omega);
    const bool parabolic = (x == 0.0);
    double d = 0.0;                 // saturation point Omega^2/(4x) of the column
    double tau0 = 0.0, tau1 = 0.0;  // P = 0 for dE_i <= tau0, P = 1 for dE_i >= tau1
    if (fast && Omega > 0.0) {
      if (!parabolic) d = Omega * Omega / (4.0 * x);
      if (!parabolic && !(std::isfinite(d) && d != 0.0)) {
        fast = false;
      } else {
        double u = 0.0;
        if (exponent_crossing(kExponentOne, Omega, d, parabolic, u))
          tau1 = (!parabolic && d > 0.0) ? std::min(u, d) : u;
        else
          tau1 = d;
        if (exponent_crossing(kExponentZero, Omega, d, parabolic, u))
          tau0 = (!parabolic && d < 0.0) ? std::max(u, d) : u;
        else
          tau0 = d;
        fast = std::isfinite(tau0) && std::isfinite(tau1) && tau0 < tau1;
      }
    }

    if (!fast) {
      for (int i = j; i <= ng; ++i) {
        const double Ei = energy(i);
        if (EV <= Ei) SS(i) += tunnelling_probability((Ei - Vlow) - EV, Omega, x) * T;
      }
      continue;
    }
    if (T == 0.0) continue;

    const int start = first_true(j, ng, [&](int i) { return EV <= energy(i); });
    int p0 = start, p1 = start;
    if (Omega <= 0.0) {
      p1 = first_true(start, ng, [&](int i) { return barrier_excess(i) > 0.0; });
      p0 = p1;
    } else {
      p0 = first_true(start, ng, [&](int i) { return barrier_excess(i) > tau0; });
      p1 = first_true(p0, ng, [&](int i) { return barrier_excess(i) >= tau1; });
    }
    if (parabolic)
      add_tunnelling_run<true>(ss, p0, p1, dE, Vlow, EV, Omega, d, T);
    else
      add_tunnelling_run<false>(ss, p0, p1, dE, Vlow, EV, Omega, d, T);
    for (int i = p1; i <= ng; ++i) ss[i] += T;
  }

  // Per-grain increments of N(E), clipped at 0 where round-off lets N(E) dip.
  Array1<double>& inc = out.increments;
  if (ng >= 1) inc(1) = SS(1);
  for (int i = 2; i <= ng; ++i) {
    const double d = SS(i) - SS(i - 1);
    inc(i) = d >= 0.0 ? d : 0.0;
  }
  return out;
}

}  // namespace tq
