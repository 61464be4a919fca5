// The NASA-7 polynomials: evaluation and the constrained least-squares fit to a table.
#include "thermo/nasa7.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/text.h"
#include "common/tool_error.h"
#include "thermo/table.h"

namespace tq::thermo {

namespace {

constexpr int kUnknowns = 7;  // a1..a5 of the low range and the two terms the high range adds
constexpr int kMinRows = 5;   // rows of the table in each range
// In kelvin. Range ends are compared with table temperatures through this margin, so rounding in a
// stored temperature does not drop a row that sits on an end.
constexpr double kSlack = 1e-9;

using Row7 = std::array<double, kUnknowns>;

// The least-squares solution of A x = y by Householder reflections (A has full column rank).
Row7 least_squares(std::vector<Row7> A, std::vector<double> y) {
  // Both arguments are working copies: A turns into the triangle R and y into the right-hand side
  // under the same reflections. At least seven rows are needed; the caller's minimum of five per
  // range gives ten.
  const std::size_t m = A.size();
  for (int k = 0; k < kUnknowns; ++k) {
    double norm = 0.0;
    for (std::size_t i = static_cast<std::size_t>(k); i < m; ++i) norm += A[i][k] * A[i][k];
    norm = std::sqrt(norm);
    // alpha takes the sign opposite to the diagonal, so the subtraction below adds magnitudes and
    // loses no digits. For a column (3, 4) the norm is 5, alpha is -5 and v is (8, 4); then d =
    // 40, vv = 80, f = 1, and the column reflects to (-5, 0).
    const double alpha = A[k][k] > 0.0 ? -norm : norm;
    // v = a_k - alpha e_k, stored in place below the diagonal; H = I - 2 v v^T / v^T v.
    A[k][k] -= alpha;
    double vv = 0.0;
    for (std::size_t i = static_cast<std::size_t>(k); i < m; ++i) vv += A[i][k] * A[i][k];
    if (vv > 0.0) {
      for (int j = k + 1; j < kUnknowns; ++j) {
        double d = 0.0;
        for (std::size_t i = static_cast<std::size_t>(k); i < m; ++i) d += A[i][k] * A[i][j];
        const double f = 2.0 * d / vv;
        for (std::size_t i = static_cast<std::size_t>(k); i < m; ++i) A[i][j] -= f * A[i][k];
      }
      double d = 0.0;
      for (std::size_t i = static_cast<std::size_t>(k); i < m; ++i) d += A[i][k] * y[i];
      const double f = 2.0 * d / vv;
      for (std::size_t i = static_cast<std::size_t>(k); i < m; ++i) y[i] -= f * A[i][k];
    }
    A[k][k] = alpha;  // the diagonal of R
  }
  Row7 x{};
  // Back substitution runs from the last unknown up, since each one needs those after it. It reads
  // the diagonal and what lies above it, so the remains of the reflection vectors below do no
  // harm. A zero on the diagonal, which full column rank excludes, would be a division by zero.
  for (int k = kUnknowns - 1; k >= 0; --k) {
    double r = y[static_cast<std::size_t>(k)];
    for (int j = k + 1; j < kUnknowns; ++j) r -= A[k][j] * x[j];
    x[k] = r / A[k][k];
  }
  return x;
}

std::string kelvin(double T) { return show_real(T) + " K"; }

// The figure of the grid's top needed, rounded up to three significant digits.
std::string wavenumber_up(double e) {
  // scale is the unit of the third significant digit: for e = 12345 the logarithm's floor is 4,
  // scale is 100, and 123.45 rounds up to 124, giving 12400.
  const double scale = std::pow(10.0, std::floor(std::log10(e)) - 2.0);
  char b[40];
  std::snprintf(b, sizeof b, "%.0f", std::ceil(e / scale) * scale);
  return b;
}

[[noreturn]] void refuse_truncated(const StandardTable& t, double high, std::size_t first_cut) {
  std::string m = "the top of the run's grid truncates its part from " + kelvin(t.rows[first_cut].T) +
                  " on, inside the fit's range, which reaches " + kelvin(high) + ": ";
  // With the first row already cut there is no whole temperature to scale the grid's top from, and
  // rows[first_cut - 1] would not exist.
  if (first_cut == 0) {
    m += "the grid truncates every temperature of the table; the grid must reach far higher";
    throw ToolError(m);
  }
  const double last = t.rows[first_cut - 1].T;
  m += "the last temperature that the grid leaves whole is " + kelvin(last) + ". To fit up to " + kelvin(high) +
       " the grid must reach ";
  // Without a usable zero-point energy the estimate is made with 0, which can only lower it, so
  // the message then says "at least".
  const bool zpe = t.zero_point > 0.0 && std::isfinite(t.zero_point);
  if (t.grid_top > 0.0 && std::isfinite(t.grid_top))
    m += (zpe ? "about " : "at least about ") +
         wavenumber_up(grid_top_needed(t.grid_top, zpe ? t.zero_point : 0.0, last, high)) + " cm-1 (now " +
         show_real(t.grid_top) + " cm-1)";
  else
    m += "higher";
  m += "; or end the fit at " + kelvin(last) + ", or let it take the truncated rows";
  throw ToolError(m);
}

// The largest deviation and its temperature; the first row's stands until one exceeds it.
void note_max(double dev, double T, double& max, double& at, bool first) {
  // The maxima start at 0, so without the first flag a range that fits exactly would report its
  // largest deviation at 0 K.
  if (first || dev > max) {
    max = dev;
    at = T;
  }
}

}  // namespace

double grid_top_needed(double grid_top, double zero_point, double T_whole, double T_top) {
  const double shift = 0.5 * zero_point;
  // For a top of 20000 cm-1, a zero-point energy of 4000 cm-1, and 2000 K to be raised to 2500 K:
  // 22000 * 1.25 - 2000 = 25500 cm-1. With no zero-point energy it is 25000 cm-1.
  return (grid_top + shift) * T_top / T_whole - shift;
}

double cp_over_r(const Nasa7Coefficients& a, double T) {
  return a[0] + T * (a[1] + T * (a[2] + T * (a[3] + T * a[4])));
}

// The integral of Cp/R over T, divided by T, in nested form. a[5] is an integration constant in
// kelvin, so T must not be zero.
double h_over_rt(const Nasa7Coefficients& a, double T) {
  return a[0] + T * (a[1] / 2.0 + T * (a[2] / 3.0 + T * (a[3] / 4.0 + T * a[4] / 5.0))) + a[5] / T;
}

double s_over_r(const Nasa7Coefficients& a, double T) {
  return a[0] * std::log(T) + T * (a[1] + T * (a[2] / 2.0 + T * (a[3] / 3.0 + T * a[4] / 4.0))) + a[6];
}

Nasa7Fit fit_nasa7(const StandardTable& t, const FitOptions& o) {
  if (t.rows.empty()) throw ToolError("the table has no row to fit");
  // A high end of zero or below stands for the table's last temperature; from here on the local
  // high is used, not o.high.
  const double low = o.low, mid = o.mid, high = o.high > 0.0 ? o.high : t.rows.back().T;
  if (!std::isfinite(low) || !std::isfinite(mid) || !std::isfinite(high) || !(low > 0.0) || !(low < mid) ||
      !(mid < high))
    throw ToolError("the fit's temperatures " + show_real(low) + ", " + show_real(mid) + " and " + show_real(high) +
                    " K are not ascending and positive: the middle temperature must lie between the ends");
  if (t.rows.front().T > low + kSlack || t.rows.back().T < high - kSlack)
    throw ToolError("the table runs from " + kelvin(t.rows.front().T) + " to " + kelvin(t.rows.back().T) +
                    ", which does not cover the fit's range " + show_real(low) + "-" + kelvin(high));

  std::vector<Row7> A;
  std::vector<double> y;
  int n_low = 0, n_high = 0;
  bool truncated = false;
  for (std::size_t j = 0; j < t.rows.size(); ++j) {
    const StandardRow& r = t.rows[j];
    if (r.T < low - kSlack || r.T > high + kSlack) continue;
    // Rows outside the range were skipped above, so a truncated row there neither refuses the fit
    // nor sets the flag.
    if (r.truncated) {
      if (!o.allow_truncated) refuse_truncated(t, high, j);
      truncated = true;
    }
    // Cp/R in tau = T/mid: the low quartic, and above mid the same plus c3 (tau - 1)^3 + c4 (tau - 1)^4,
    // which leaves Cp and its first two derivatives continuous at mid.
    const double tau = r.T / mid;
    const double cp = r.total.cp / kGasConstant;
    Row7 row{1.0, tau, tau * tau, tau * tau * tau, tau * tau * tau * tau, 0.0, 0.0};
    // These two tests are not exclusive: the row at mid enters both times, counts for both ranges
    // and so weighs double in the least squares. Its second entry has u = 0, or nearly, and adds
    // nothing on c3 and c4.
    if (r.T <= mid + kSlack) {
      A.push_back(row);
      y.push_back(cp);
      ++n_low;
    }
    if (r.T >= mid - kSlack) {
      const double u = tau - 1.0;
      row[5] = u * u * u;
      row[6] = u * u * u * u;
      A.push_back(row);
      y.push_back(cp);
      ++n_high;
    }
  }
  if (n_low < kMinRows || n_high < kMinRows)
    throw ToolError("the fit needs at least " + std::to_string(kMinRows) +
                    " temperatures of the table in each range: " + show_real(low) + "-" + kelvin(mid) + " holds " +
                    std::to_string(n_low) + ", " + show_real(mid) + "-" + kelvin(high) + " holds " +
                    std::to_string(n_high));
  const Row7 c = least_squares(A, y);

  // Back to powers of T: (tau - 1)^3 and (tau - 1)^4 expanded.
  const double c3 = c[5], c4 = c[6];
  // The terms added for c3 (-1, 3, -3, 1) and for c4 (1, -4, 6, -4, 1) each sum to zero, so both
  // quartics agree at tau = 1.
  const std::array<double, 5> high_tau = {c[0] - c3 + c4, c[1] + 3.0 * c3 - 4.0 * c4, c[2] - 3.0 * c3 + 6.0 * c4,
                                          c[3] + c3 - 4.0 * c4, c[4] + c4};
  Nasa7Fit fit;
  Nasa7& p = fit.poly;
  p.t_low = low;
  p.t_mid = mid;
  p.t_high = high;
  // scale runs through the powers of mid, since c tau^k = (c / mid^k) T^k. With mid at 1000 K the
  // coefficient of T^2 is c[2] / 1e6.
  double scale = 1.0;
  for (int k = 0; k < 5; ++k) {
    p.low[k] = c[k] / scale;
    p.high[k] = high_tau[k] / scale;
    scale *= mid;
  }
  // a6 and a7: the table's H and S at 298.15 K in the low range, continuity at mid in the high one.
  const StandardRow& r0 = t.rows[t.standard_row];
  const double T0 = kReferenceTemperature;
  const double h298 = std::isfinite(t.formation298) ? t.formation298 : 0.0;
  // The constants must be zero while the polynomial part is evaluated, because the evaluators add
  // them in. What is missing from the target is then the constant itself. The low polynomial is
  // used at 298.15 K even if t_low lies above it.
  p.low[5] = 0.0;
  p.low[6] = 0.0;
  p.low[5] = 1000.0 * h298 / kGasConstant - T0 * h_over_rt(p.low, T0);
  p.low[6] = r0.total.s / kGasConstant - s_over_r(p.low, T0);
  p.high[5] = 0.0;
  p.high[6] = 0.0;
  // This needs the finished constants of the low range. The difference in H/RT is multiplied by
  // mid because a6 enters as a6/T; a7 enters S/R as it is.
  p.high[5] = mid * (h_over_rt(p.low, mid) - h_over_rt(p.high, mid));
  p.high[6] = s_over_r(p.low, mid) - s_over_r(p.high, mid);

  fit.truncated_rows = truncated;
  const double R = kGasConstant;
  // The table's h counts from 298.15 K while the polynomial's H includes the enthalpy of
  // formation, so this is subtracted before the two are compared.
  const double h_fit298 = R * T0 * h_over_rt(p.low, T0) / 1000.0;
  for (const StandardRow& r : t.rows) {
    if (r.T < low - kSlack || r.T > high + kSlack) continue;
    // The row at mid is measured against both polynomials, as it was fitted in both ranges.
    for (FitDeviation* d : {&fit.low, &fit.high}) {
      const bool in_low = d == &fit.low;
      if (in_low ? r.T > mid + kSlack : r.T < mid - kSlack) continue;
      const Nasa7Coefficients& a = in_low ? p.low : p.high;
      const bool first = d->rows++ == 0;
      const double dcp = std::fabs(R * cp_over_r(a, r.T) - r.total.cp);
      note_max(dcp, r.T, d->cp, d->cp_T, first);
      note_max(100.0 * dcp / std::fabs(r.total.cp), r.T, d->cp_percent, d->cp_percent_T, first);
      note_max(std::fabs(R * r.T * h_over_rt(a, r.T) / 1000.0 - h_fit298 - r.total.h), r.T, d->h, d->h_T, first);
      note_max(std::fabs(R * s_over_r(a, r.T) - r.total.s), r.T, d->s, d->s_T, first);
    }
  }
  return fit;
}

std::string deviation_text(const Nasa7Fit& fit) {
  std::string out;
  const Nasa7& p = fit.poly;
  for (const FitDeviation* d : {&fit.low, &fit.high}) {
    const bool low = d == &fit.low;
    char b[400];
    // The temperature printed belongs to the largest percentage; the largest deviation in J/(mol
    // K) may lie at another one.
    std::snprintf(b, sizeof b,
                  "%g-%g K (%d rows): Cp within %.3g J/(mol K) (%.3g %% at most, at %g K), H - H(298.15 K) within "
                  "%.3g kJ/mol, S within %.3g J/(mol K)\n",
                  low ? p.t_low : p.t_mid, low ? p.t_mid : p.t_high, d->rows, d->cp, d->cp_percent, d->cp_percent_T,
                  d->h, d->s);
    out += b;
  }
  return out;
}

}  // namespace tq::thermo
