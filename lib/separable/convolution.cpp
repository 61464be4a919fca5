#include "separable/convolution.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <string>
#include <string_view>

#include "common/format.h"
#include "input/keywords.h"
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

// Type codes are compared blank-padded.
std::string_view trimmed(const std::string& s) {
  std::string_view v(s);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  return v;
}

void write_zpe_record(std::ostream* out, double zpe) {
  if (out == nullptr) return;
  write_formatted(*out,
                  "(/, 'TOTAL ZPEanh: ', F10.3, ' cm-1 for all coupled & ', "
                  "'separable D.O.F.; omits the reaction coordinate and ', 'Go from VPT2.', /)",
                  {zpe});
}

void write_dispatch_failure(std::ostream* out, int V) {
  if (out == nullptr) return;
  const std::string stars(36, '*');
  write_list(*out, {stars});
  write_list(*out, {"FATAL: MISTAKES at convolution step"});
  write_list(*out, {"Degree of freedom #", V});
  write_list(*out, {stars});
  out->flush();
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

void shift_and_add(int L, double g, int N, const Array1<double>& src, Array1<double>& AT) {
  const long long lo = std::max<long long>(1, 1LL + L);
  const long long hi = std::min<long long>(N, static_cast<long long>(N) + L);
  if (lo > hi) return;
  double* __restrict out = AT.a.data() + lo;
  const double* __restrict in = src.a.data() + (lo - L);
  const long long n = hi - lo + 1;
  for (long long m = 0; m < n; ++m) out[m] += g * in[m];
}

void finish_fold(int N, double sigma, Array1<double>& Ttot, Array1<double>& AT) {
  for (int k = 1; k <= N; ++k) {
    Ttot(k) = (Ttot(k) + AT(k)) / sigma;
    AT(k) = 0.0;
  }
}

double fold_vibration(RunContext& ctx, double dE, int N, double We, double Xe, Array1<double>& Ttot,
                      Array1<double>& AT) {
  // Morse-type: the last level below the dissociation limit; otherwise every level in the grid.
  const int vmax = Xe < 0.0 ? int_part(-0.5 * (We + Xe) / Xe) : int_part(static_cast<double>(N) * dE / We);
  if (ctx.console != nullptr) write_list(*ctx.console, {"NMAX=", vmax});
  const double zpe = 0.5 * We + 0.25 * Xe;
  for (int v = 1; v <= vmax; ++v) {
    const double vv = static_cast<double>(v);
    const double eps = (Xe * vv + We + Xe) * vv;  // E(v) - E(0)
    shift_and_add(nearest_int(eps / dE), 1.0, N, Ttot, AT);
  }
  finish_fold(N, 1.0, Ttot, AT);
  return zpe;
}

void fold_quantized_rotor(double dE, int N, double B, int d, int sigma, Array1<double>& Ttot, Array1<double>& AT) {
  const double Emax = static_cast<double>(N - 1) * dE;
  const int Jmax = std::min(int_part(std::sqrt(Emax / B)), kMaxLevels);
  if (d >= 1 && d <= 3) {
    for (int J = 1; J <= Jmax; ++J) {
      const double j = static_cast<double>(J);
      const double energy = d == 1 ? B * (j * j) : B * j * (j + 1.0);
      const double two_j1 = 2.0 * j + 1.0;
      const double g = d == 1 ? 2.0 : d == 2 ? two_j1 : two_j1 * two_j1;
      shift_and_add(nearest_int(energy / dE), g, N, Ttot, AT);
    }
  }
  finish_fold(N, static_cast<double>(sigma), Ttot, AT);
}

void fold_k_rotor(double dE, int N, double B, int J, int sigma, Array1<double>& Ttot, Array1<double>& AT) {
  const double Emax = static_cast<double>(N - 1) * dE;
  int Kmax = std::min(J, int_part(std::sqrt(Emax / B)));
  Kmax = std::min(Kmax, kMaxLevels);
  if (Kmax <= 0) return;
  for (int K = 1; K <= Kmax; ++K) {
    const double k = static_cast<double>(K);
    shift_and_add(nearest_int(B * (k * k) / dE), 2.0, N, Ttot, AT);
  }
  finish_fold(N, static_cast<double>(sigma), Ttot, AT);
}

void classical_rotor_counts(double dE, int N, double B, int d, int sigma, Array1<double>& R) {
  const double half_d = 0.5 * static_cast<double>(d);
  const double c = std::exp(ln_gamma(half_d)) / (static_cast<double>(sigma) * std::exp(ln_gamma(half_d + 1.0)));
  const double Bd = ipow(B, d);
  auto W = [&](double E) { return c * std::sqrt(ipow(E, d) / Bd); };
  if (N >= 1) R(1) = 1.0;
  double W_prev = W(0.0);
  for (int i = 2; i <= N; ++i) {
    const double W_i = W(static_cast<double>(i - 1) * dE);
    R(i) = W_i - W_prev;
    W_prev = W_i;
  }
}

// Ttot'(i) = sum_{k=1..i} Ttot(k) R(i-k+1) is built grain k by grain k: grain k adds Ttot(k) times
// the rotor counts shifted by k-1 grains, and every AT(i) receives its terms in ascending k, as
// in the direct sum. kRotorBlock grains k are applied in one pass over i, each AT(i) adding their
// terms one after the other in ascending k, so that AT is read and written once per block. Empty
// grains add 0 * R = +-0, which leaves a partial sum as it is (a sum that starts at +0 never
// becomes -0), so a block may hold them and a block of empty grains is skipped; with non-finite
// rotor counts (where 0 * R is not 0) every grain is applied one by one.
constexpr int kRotorBlock = 8;  // the unrolled pass below holds 8 terms

void fold_classical_rotor(RunContext& ctx, double dE, int N, double B, int d, int sigma, Array1<double>& Ttot,
                          Array1<double>& AT) {
  Array1<double> R;
  try {
    R.assign(N, 0.0);
  } catch (const std::bad_alloc&) {
    stop_not_enough_memory(ctx, "R");
  }
  classical_rotor_counts(dE, N, B, d, sigma, R);
  bool finite = true;
  for (int i = 1; i <= N; ++i) finite = finite && std::isfinite(R(i));

  int k = 1;
  if (finite) {
    double* __restrict at = AT.a.data();
    const double* __restrict r = R.a.data();
    for (; k + kRotorBlock - 1 <= N; k += kRotorBlock) {
      double t[kRotorBlock];
      bool empty = true;
      for (int m = 0; m < kRotorBlock; ++m) {
        t[m] = Ttot(k + m);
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
    const double t = Ttot(k);
    if (finite && t == 0.0) continue;
    shift_and_add(k - 1, t, N, R, AT);
  }
  for (int i = 1; i <= N; ++i) {
    Ttot(i) = AT(i);
    AT(i) = 0.0;
  }
}

void fold_box(double dE, int N, double a, int d, Array1<double>& Ttot, Array1<double>& AT) {
  const double Emax = static_cast<double>(N - 1) * dE;
  const int nlev = std::min(int_part(std::sqrt(Emax / a)), kMaxLevels);
  for (int dim = 1; dim <= d; ++dim) {
    for (int q = 2; q <= nlev + 1; ++q) {
      const double qq = static_cast<double>(q);
      shift_and_add(nearest_int((qq * qq - 1.0) * a / dE), 1.0, N, Ttot, AT);
    }
    finish_fold(N, 1.0, Ttot, AT);
  }
}

void fold_symmetric_top(double dE, int ngrains, double B2, double B1, int sigma, Array1<double>& Ttot,
                        Array1<double>& AT) {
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
      shift_and_add(nearest_int(E / dE), K == 0 ? two_j1 : 2.0 * two_j1, N, Ttot, AT);
    }
  }
  finish_fold(N, static_cast<double>(sigma), Ttot, AT);
}

double convolve_separable(RunContext& ctx, const CoupledModeSet& modes, SeparableDofs& sep, const GrainGrid& grid,
                          int N, WalkArrays& arr) {
  const double dE = grid.dE;
  Array1<double>& Ttot = arr.Ttot;
  Array1<double>& AT = arr.AT;
  for (int k = 1; k <= N; ++k) AT(k) = 0.0;

  double zpe = modes.zpe;
  TorsionWorkspace ws;
  for (int V = sep.n + 1; V <= sep.n + sep.nsep; ++V) {
    const std::string_view code = trimmed(sep.DTYPE(V));
    if (code == "HRA" || code == "HRB" || code == "HRC" || code == "HRD") {
      fold_hindered_rotor(ctx, sep, V, dE, N, Ttot, AT, ws);
      zpe += sep.HRzpe(V);
    } else if (code == "ROT") {
      fold_classical_rotor(ctx, dE, N, kBI / sep.RI(V), sep.IDIM(V), sep.NRSN(V), Ttot, AT);
    } else if (code == "QRO") {
      fold_quantized_rotor(dE, N, kBI / sep.RI(V), sep.IDIM(V), sep.NRSN(V), Ttot, AT);
    } else if (code == "KRO") {
      fold_k_rotor(dE, N, kBI / sep.RI(V), sep.IDIM(V), sep.NRSN(V), Ttot, AT);
    } else if (code == "TOP") {
      fold_symmetric_top(dE, grid.ngrains, sep.B2, sep.B1, sep.NG(V), Ttot, AT);
    } else if (code == "BOX") {
      fold_box(dE, N, sep.RI(V), sep.IDIM(V), Ttot, AT);
    } else if (code == "VIB") {
      zpe += fold_vibration(ctx, dE, N, sep.RI(V), sep.RJ(V), Ttot, AT);
    } else {
      write_dispatch_failure(ctx.console, V);
      write_dispatch_failure(ctx.u9, V);
      stop_this_rank();
    }
  }

  write_zpe_record(ctx.u8, zpe);
  write_zpe_record(ctx.u9, zpe);
  write_zpe_record(ctx.u10, zpe);

  arr.SS.fill(0.0);
  arr.DS.fill(0.0);
  if (grid.ngrains >= 1) {
    arr.SS(1) = Ttot(1);
    arr.DS(1) = Ttot(1) / dE;
  }
  for (int i = 2; i <= grid.ngrains; ++i) {
    arr.SS(i) = arr.SS(i - 1) + Ttot(i);
    arr.DS(i) = Ttot(i) / dE;
  }
  return zpe;
}

}  // namespace tq
