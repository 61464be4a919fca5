// The modified Arrhenius fit: linear least squares on ln k.
#include <array>
#include <cmath>
#include <vector>

#include "kinetics/kinetics.h"
#include "species/physical.h"

namespace tq {

double ArrheniusFit::k(double T) const { return A * std::pow(T, n) * std::exp(-theta / T); }

double ArrheniusFit::Ea_cal() const { return theta * kGasConstant / kCalorie; }

double ArrheniusFit::Ea_kJ() const { return theta * kGasConstant * 1e-3; }

ArrheniusFit fit_arrhenius(std::span<const double> T, std::span<const double> ln_k) {
  ArrheniusFit fit;
  const std::size_t m = T.size();
  if (m < 3 || ln_k.size() != m) return fit;
  // ln k = a + n u - phi w with u = ln(T/Tg), w = Tg/T about the geometric mean Tg of the
  // temperatures: the same model as [1, ln T, -1/T], with columns of like size. Solved by
  // Householder reflections of the m x 3 design matrix (the normal equations of nearly
  // collinear columns lose digits).
  double lnTg = 0.0;
  for (double t : T) lnTg += std::log(t);
  lnTg /= static_cast<double>(m);
  const double Tg = std::exp(lnTg);
  std::vector<std::array<double, 3>> X(m);
  std::vector<double> y(ln_k.begin(), ln_k.end());
  for (std::size_t i = 0; i < m; ++i) X[i] = {1.0, std::log(T[i]) - lnTg, -Tg / T[i]};
  std::array<double, 3> diag{};
  for (std::size_t j = 0; j < 3; ++j) {
    double norm = 0.0;
    for (std::size_t i = j; i < m; ++i) norm += X[i][j] * X[i][j];
    norm = std::sqrt(norm);
    if (norm == 0.0) return fit;
    const double alpha = X[j][j] > 0.0 ? -norm : norm;
    // v = x - alpha e_j, stored in place of column j below the diagonal.
    X[j][j] -= alpha;
    double vv = 0.0;
    for (std::size_t i = j; i < m; ++i) vv += X[i][j] * X[i][j];
    for (std::size_t c = j + 1; c < 3; ++c) {
      double s = 0.0;
      for (std::size_t i = j; i < m; ++i) s += X[i][j] * X[i][c];
      const double f = 2.0 * s / vv;
      for (std::size_t i = j; i < m; ++i) X[i][c] -= f * X[i][j];
    }
    double s = 0.0;
    for (std::size_t i = j; i < m; ++i) s += X[i][j] * y[i];
    const double f = 2.0 * s / vv;
    for (std::size_t i = j; i < m; ++i) y[i] -= f * X[i][j];
    diag[j] = alpha;
  }
  // R b = Q^T y, R upper triangular with diagonal diag and X above it.
  std::array<double, 3> b{};
  for (std::size_t jj = 3; jj-- > 0;) {
    double s = y[jj];
    for (std::size_t c = jj + 1; c < 3; ++c) s -= X[jj][c] * b[c];
    b[jj] = s / diag[jj];
  }
  fit.n = b[1];
  fit.theta = b[2] * Tg;
  fit.A = std::exp(b[0] - b[1] * lnTg);
  fit.points = m;
  fit.from = T[0];
  fit.to = T[0];
  for (std::size_t i = 0; i < m; ++i) {
    fit.from = std::fmin(fit.from, T[i]);
    fit.to = std::fmax(fit.to, T[i]);
    const double lnfit = b[0] + b[1] * (std::log(T[i]) - lnTg) - b[2] * Tg / T[i];
    fit.max_deviation = std::fmax(fit.max_deviation, 100.0 * std::fabs(std::expm1(lnfit - ln_k[i])));
  }
  return fit;
}

}  // namespace tq
