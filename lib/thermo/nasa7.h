#pragma once
// NASA 7-coefficient polynomials in two temperature ranges, and their least-squares fit to a
// standard-state table.
//   Cp/R = a1 + a2 T + a3 T^2 + a4 T^3 + a5 T^4
//   H/RT = a1 + a2 T/2 + a3 T^2/3 + a4 T^3/4 + a5 T^4/5 + a6/T
//   S/R  = a1 ln T + a2 T + a3 T^2/2 + a4 T^3/3 + a5 T^4/4 + a7
// H holds the enthalpy of formation at 298.15 K: H(298.15 K) = DfH(298.15 K).
#include <array>
#include <string>

namespace tq::thermo {

struct StandardTable;

using Nasa7Coefficients = std::array<double, 7>;

struct Nasa7 {
  double t_low = 0.0, t_mid = 0.0, t_high = 0.0;  // K
  Nasa7Coefficients low{}, high{};                // a1..a7 of [t_low, t_mid] and [t_mid, t_high]
  // The coefficients that hold at T: the low range up to t_mid, the high range above it.
  const Nasa7Coefficients& at(double T) const { return T <= t_mid ? low : high; }
};

double cp_over_r(const Nasa7Coefficients& a, double T);
double h_over_rt(const Nasa7Coefficients& a, double T);
double s_over_r(const Nasa7Coefficients& a, double T);

// The ranges of a fit: [low, mid] and [mid, high] (high = 0: the top of the table). Truncated
// rows of the table (where the top of a run's grid cuts its part) are refused inside the
// ranges unless allow_truncated is set.
struct FitOptions {
  double low = 200.0;
  double mid = 1000.0;
  double high = 0.0;
  bool allow_truncated = false;
};

// The largest deviations of the polynomial from the rows of one range: |Cp| in J/(mol K), in
// percent of the table's Cp, |H - H(298.15 K)| in kJ/mol and |S| in J/(mol K), each with the
// temperature where it is largest.
struct FitDeviation {
  int rows = 0;
  double cp = 0.0, cp_T = 0.0;
  double cp_percent = 0.0, cp_percent_T = 0.0;
  double h = 0.0, h_T = 0.0;
  double s = 0.0, s_T = 0.0;
};

struct Nasa7Fit {
  Nasa7 poly;
  FitDeviation low, high;
  bool truncated_rows = false;  // the ranges took rows that the grid's top truncates
};

// Least squares on Cp/R over the table's rows inside the ranges (a row at the middle temperature
// belongs to both), the two quartics constrained to meet at the middle temperature with equal
// Cp, dCp/dT and d^2Cp/dT^2. a6 and a7 of the low range give the table's H(298.15 K) (the
// enthalpy of formation, or 0 when the table has none) and S(298.15 K); those of the high range
// make H and S continuous at the middle temperature. Throws ToolError when the ranges are not
// ordered, reach beyond the table, hold fewer than 5 rows each, or take truncated rows (the
// message says from which temperature on the grid truncates and how high it must reach).
Nasa7Fit fit_nasa7(const StandardTable& table, const FitOptions& options);

// How high a run's grid must reach for its part to stay whole up to `T_top`, when a grid that
// ends at `grid_top` (cm-1 above the part's zero-point level) leaves it whole up to `T_whole`:
// (grid_top + E_z/2) T_top/T_whole - E_z/2, E_z the part's zero-point energy. This keeps the
// share of the partition function in the top of the grid for a density of states that grows as
// a power of E + E_z/2, as the densities of harmonic oscillators do above their lowest levels;
// without the zero-point energy (0) it is a lower bound.
double grid_top_needed(double grid_top, double zero_point, double T_whole, double T_top);

// One line per range with the largest deviations, for the console and the files' comments.
std::string deviation_text(const Nasa7Fit& fit);

}  // namespace tq::thermo
