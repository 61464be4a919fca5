#include "separable/convolution.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <string>
#include <string_view>

#include "common/constants.h"
#include "common/format.h"
#include "common/nint.h"
#include "common/text.h"
#include "separable/hindered.h"

namespace tq {

namespace {

// Level tables of the quantized rotor, the K-rotor and the particle in a box stop here.
constexpr int kMaxLevels = 20001;

// Integer part (truncation toward zero), kept inside the int range; NaN gives 0 levels.
int int_part(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT_MAX;
  if (v <= -2147483648.0) return INT_MIN;
  return static_cast<int>(v);
}

// x^n by repeated squaring, n >= 0.
double ipow(double x, int n) {
  double r = 1.0;
  while (n > 0) {
    if (n & 1) r *= x;
    x *= x;
    n >>= 1;
  }
  return r;
}

}  // namespace

double ln_gamma(double x) {
  if (x <= 0.0) return 0.0;
  double s = 0.0;
  while (x < 1.5) {
    s += std::log(x);
    x += 1.0;
  }
  const double x2 = x * x;
  const double x3 = x2 * x;
  const double x5 = x3 * x2;
  const double x7 = x5 * x2;
  return (x - 0.5) * std::log(x) - x + 0.9189385332046727 + 1.0 / (12.0 * x) - 1.0 / (360.0 * x3) +
         1.0 / (1260.0 * x5) - 1.0 / (1680.0 * x7) - s;
}

void shift_and_add(int L, double g, int N, const Array1<double>& src, Array1<double>& scratch) {
  const long long lo = std::max<long long>(1, 1LL + L);
  const long long hi = std::min<long long>(N, static_cast<long long>(N) + L);
  if (lo > hi) return;
  double* __restrict out = scratch.a.data() + lo;
  const double* __restrict in = src.a.data() + (lo - L);
  const long long n = hi - lo + 1;
  for (long long m = 0; m < n; ++m) out[m] += g * in[m];
}

void finish_fold(int N, double sigma, Array1<double>& counts, Array1<double>& scratch) {
  for (int k = 1; k <= N; ++k) {
    counts(k) = (counts(k) + scratch(k)) / sigma;
    scratch(k) = 0.0;
  }
}

double fold_vibration(const RunContext& ctx, double dE, int N, double We, double Xe, Array1<double>& counts,
                      Array1<double>& scratch) {
  // Morse-type: the last level below the dissociation limit; otherwise every level in the grid.
  const int vmax = Xe < 0.0 ? int_part(-0.5 * (We + Xe) / Xe) : int_part(static_cast<double>(N) * dE / We);
  write_list(ctx.out(Channel::console), {"NMAX=", vmax});
  const double zpe = 0.5 * We + 0.25 * Xe;
  for (int v = 1; v <= vmax; ++v) {
    const double vv = static_cast<double>(v);
    const double eps = (Xe * vv + We + Xe) * vv;  // E(v) - E(0)
    // The levels rise with v up to vmax (below the dissociation limit of a Morse-type one): once a
    // level lies a grain beyond the grid, it and every level above add nothing.
    if (eps / dE > static_cast<double>(N) + 1.0) break;
    shift_and_add(nearest_int(eps / dE), 1.0, N, counts, scratch);
  }
  finish_fold(N, 1.0, counts, scratch);
  return zpe;
}

void fold_quantized_rotor(double dE, int N, double B, int d, int sigma, Array1<double>& counts,
                          Array1<double>& scratch) {
  const double Emax = static_cast<double>(N - 1) * dE;
  const int Jmax = std::min(int_part(std::sqrt(Emax / B)), kMaxLevels);
  if (d >= 1 && d <= 3) {
    for (int J = 1; J <= Jmax; ++J) {
      const double j = static_cast<double>(J);
      const double energy = d == 1 ? B * (j * j) : B * j * (j + 1.0);
      const double two_j1 = 2.0 * j + 1.0;
      const double g = d == 1 ? 2.0 : d == 2 ? two_j1 : two_j1 * two_j1;
      shift_and_add(nearest_int(energy / dE), g, N, counts, scratch);
    }
  }
  finish_fold(N, static_cast<double>(sigma), counts, scratch);
}

void fold_k_rotor(double dE, int N, double B, int J, int sigma, Array1<double>& counts, Array1<double>& scratch) {
  const double Emax = static_cast<double>(N - 1) * dE;
  int Kmax = std::min(J, int_part(std::sqrt(Emax / B)));
  Kmax = std::min(Kmax, kMaxLevels);
  if (Kmax <= 0) return;
  for (int K = 1; K <= Kmax; ++K) {
    const double k = static_cast<double>(K);
    shift_and_add(nearest_int(B * (k * k) / dE), 2.0, N, counts, scratch);
  }
  finish_fold(N, static_cast<double>(sigma), counts, scratch);
}

void classical_rotor_counts(double dE, int N, double B, int d, int sigma, Array1<double>& R) {
  const double half_d = 0.5 * static_cast<double>(d);
  const double c = std::exp(ln_gamma(half_d)) / (static_cast<double>(sigma) * std::exp(ln_gamma(half_d + 1.0)));
  const double Bd = ipow(B, d);
  // E^d, B^d or their quotient may leave the range of a double where (E/B)^(d/2) does not (a
  // high dimension): that power then comes in one piece.
  auto W = [&](double E) {
    const double q = ipow(E, d) / Bd;
    if (std::isfinite(q) && Bd > 0.0) return c * std::sqrt(q);
    return c * std::pow(E / B, half_d);
  };
  if (N >= 1) R(1) = 1.0;
  double W_prev = W(0.0);
  for (int i = 2; i <= N; ++i) {
    const double W_i = W(static_cast<double>(i - 1) * dE);
    R(i) = W_i - W_prev;
    W_prev = W_i;
  }
}

// counts'(i) = sum_{k=1..i} counts(k) R(i-k+1) is built grain k by grain k: grain k adds counts(k) times
// the rotor counts shifted by k-1 grains, and every scratch(i) receives its terms in ascending k, as
// in the direct sum. kRotorBlock grains k are applied in one pass over i, each scratch(i) adding their
// terms one after the other in ascending k, so that scratch is read and written once per block. Empty
// grains add 0 * R = +-0, which leaves a partial sum as it is (a sum that starts at +0 never
// becomes -0), so a block may hold them and a block of empty grains is skipped; with non-finite
// rotor counts (where 0 * R is not 0) every grain is applied one by one.
constexpr int kRotorBlock = 8;  // the unrolled pass below holds 8 terms

void fold_classical_rotor(const RunContext& ctx, double dE, int N, double B, int d, int sigma, Array1<double>& counts,
                          Array1<double>& scratch) {
  Array1<double> R;
  allocate_or_stop(ctx, "R", [&] { R.assign(N, 0.0); });
  classical_rotor_counts(dE, N, B, d, sigma, R);
  bool finite = true;
  for (int i = 1; i <= N; ++i) finite = finite && std::isfinite(R(i));

  int k = 1;
  if (finite) {
    double* __restrict at = scratch.a.data();
    const double* __restrict r = R.a.data();
    for (; k + kRotorBlock - 1 <= N; k += kRotorBlock) {
      double t[kRotorBlock];
      bool empty = true;
      for (int m = 0; m < kRotorBlock; ++m) {
        t[m] = counts(k + m);
        empty = empty && t[m] == 0.0;
      }
      if (empty) continue;
      // Grains k..k+kRotorBlock-2 receive only the terms of the grains at or below them.
      for (int i = k; i < k + kRotorBlock - 1; ++i) {
        double s = at[i];
        for (int m = 0; m <= i - k; ++m) s += t[m] * r[i - k - m + 1];
        at[i] = s;
      }
      for (int i = k + kRotorBlock - 1; i <= N; ++i) {
        const double* rr = r + (i - k + 1);  // rr[-m] == R(i - (k + m) + 1)
        double s = at[i];
        s += t[0] * rr[0];
        s += t[1] * rr[-1];
        s += t[2] * rr[-2];
        s += t[3] * rr[-3];
        s += t[4] * rr[-4];
        s += t[5] * rr[-5];
        s += t[6] * rr[-6];
        s += t[7] * rr[-7];
        at[i] = s;
      }
    }
  }
  for (; k <= N; ++k) {
    const double t = counts(k);
    if (finite && t == 0.0) continue;
    shift_and_add(k - 1, t, N, R, scratch);
  }
  for (int i = 1; i <= N; ++i) {
    counts(i) = scratch(i);
    scratch(i) = 0.0;
  }
}

void fold_box(double dE, int N, double a, int d, Array1<double>& counts, Array1<double>& scratch) {
  const double Emax = static_cast<double>(N - 1) * dE;
  const int nlev = std::min(int_part(std::sqrt(Emax / a)), kMaxLevels);
  for (int dim = 1; dim <= d; ++dim) {
    for (int q = 2; q <= nlev + 1; ++q) {
      const double qq = static_cast<double>(q);
      shift_and_add(nearest_int((qq * qq - 1.0) * a / dE), 1.0, N, counts, scratch);
    }
    finish_fold(N, 1.0, counts, scratch);
  }
}

void fold_symmetric_top(double dE, int ngrains, double B2, double B1, int sigma, Array1<double>& counts,
                        Array1<double>& scratch) {
  const int N = ngrains;
  const double Emax = static_cast<double>(N - 1) * dE;
  const long long Jmax = static_cast<long long>(int_part(std::sqrt(Emax / B2))) + 1;
  for (long long J = 1; J <= Jmax; ++J) {
    const double j = static_cast<double>(J);
    const double two_j1 = 2.0 * j + 1.0;
    for (long long K = 0; K <= J; ++K) {
      const double k = static_cast<double>(K);
      const double E = B2 * j * (j + 1.0) + (B1 - B2) * (k * k);
      if (E < 0.0 || E > Emax) continue;
      shift_and_add(nearest_int(E / dE), K == 0 ? two_j1 : 2.0 * two_j1, N, counts, scratch);
    }
  }
  finish_fold(N, static_cast<double>(sigma), counts, scratch);
}

namespace {

// After a degree of freedom is folded in: every count of the grid's grains (those above it are
// never read, and no fold moves counts down) a finite number and the zero-point energy too, or
// this rank stops naming it and the first grain that is not. States beyond the range of
// a double (about 1.8e308) are a real count that the tables cannot hold: a lower top of the grid
// keeps them out.
void check_fold(const RunContext& ctx, const SeparableDof& dof, int V, const Array1<double>& counts, int ngrains,
                double dE, double total_zpe) {
  const char* kind = std::visit(
      Overloaded{[](const Vibration&) { return "a vibration"; },
                 [](const ClassicalRotor&) { return "a classical rotor"; },
                 [](const QuantizedRotor&) { return "a quantized rotor"; }, [](const KRotor&) { return "a K-rotor"; },
                 [](const ParticleInBox&) { return "a particle in a box"; },
                 [](const SymmetricTop&) { return "a symmetric top"; },
                 [](const SymmetricTorsion&) { return "a hindered rotor"; },
                 [](const NonRigidTorsion&) { return "a non-rigid rotor"; }},
      dof.model);
  const std::string what = "FATAL: after d.o.f. # " + std::to_string(V) + " (" + kind + ") is folded in, ";
  if (!std::isfinite(total_zpe))
    stop_this_rank(ctx, {Channel::console, Channel::report},
                   {{what + "the total zero-point energy is " + show_real(total_zpe)}});
  for (int k = 1; k <= ngrains && k <= counts.size(); ++k) {
    if (std::isfinite(counts(k))) continue;
    stop_this_rank(ctx, {Channel::console, Channel::report},
                   {{what + "the count of grain " + std::to_string(k) +
                     " (E = " + show_real(static_cast<double>(k - 1) * dE) + " cm-1) is " + show_real(counts(k)) +
                     ": the number of states exceeds the range of a double (about 1.8e308); a lower maximum energy "
                     "(Emax2) keeps the grid below it"}});
  }
}

}  // namespace

ConvolvedCounts convolve_separable(const RunContext& ctx, const SeparableSet& separable, double coupled_zpe, double dE,
                                   int ngrains, Array1<double> counts) {
  const int N = counts.size();
  Array1<double> scratch;
  allocate_or_stop(ctx, "AT", [&] { scratch.assign(N, 0.0); });

  ConvolvedCounts out;
  out.total_zpe = coupled_zpe;
  TorsionWorkspace ws;
  int V = separable.first;
  for (const SeparableDof& dof : separable.dofs) {
    std::visit(
        Overloaded{
            [&](const Vibration& v) { out.total_zpe += fold_vibration(ctx, dE, N, v.We, v.Xe, counts, scratch); },
            [&](const ClassicalRotor& r) {
              fold_classical_rotor(ctx, dE, N, kBI / r.I, r.dim, r.sigma, counts, scratch);
            },
            [&](const QuantizedRotor& r) { fold_quantized_rotor(dE, N, kBI / r.I, r.dim, r.sigma, counts, scratch); },
            [&](const KRotor& r) { fold_k_rotor(dE, N, kBI / r.I, r.J, r.sigma, counts, scratch); },
            [&](const ParticleInBox& b) { fold_box(dE, N, b.a, b.dim, counts, scratch); },
            [&](const SymmetricTop& t) { fold_symmetric_top(dE, ngrains, t.B2, t.B1, t.sigma, counts, scratch); },
            [&](const SymmetricTorsion& t) {
              double B0 = 0.0;
              const TorsionFunctions fn = torsion_functions(t, B0);
              out.torsions.push_back(fold_hindered_rotor(ctx, fn, B0, t.fold, dE, N, counts, scratch, ws));
              out.total_zpe += out.torsions.back().zpe;
            },
            [&](const NonRigidTorsion& t) {
              double B0 = 0.0;
              const TorsionFunctions fn = torsion_functions(ctx, t, B0);
              out.torsions.push_back(fold_hindered_rotor(ctx, fn, B0, t.sigma, dE, N, counts, scratch, ws));
              out.total_zpe += out.torsions.back().zpe;
            },
        },
        dof.model);
    check_fold(ctx, dof, V++, counts, ngrains, dE, out.total_zpe);
  }
  out.counts = std::move(counts);
  return out;
}

void write_total_zpe(const RunContext& ctx, double total_zpe) {
  for (Channel c : kResultFiles) {
    if (!ctx.has(c)) continue;
    write_formatted(ctx.out(c),
                    "(/, 'TOTAL ZPEanh: ', F10.3, ' cm-1 for all coupled & ', "
                    "'separable D.O.F.; omits the reaction coordinate and ', 'Go from VPT2.', /)",
                    {total_zpe});
  }
}

}  // namespace tq
