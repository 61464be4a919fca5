#pragma once
// NASA 7-coefficient polynomials in two temperature ranges.
//   Cp/R = a1 + a2 T + a3 T^2 + a4 T^3 + a5 T^4
//   H/RT = a1 + a2 T/2 + a3 T^2/3 + a4 T^3/4 + a5 T^4/5 + a6/T
//   S/R  = a1 ln T + a2 T + a3 T^2/2 + a4 T^3/3 + a5 T^4/4 + a7
// H holds the enthalpy of formation at 298.15 K: H(298.15 K) = DfH(298.15 K).
#include <array>

namespace tq::thermo {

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

}  // namespace tq::thermo
