// The NASA-7 polynomials: evaluation.
#include "thermo/nasa7.h"

#include <cmath>

namespace tq::thermo {

double cp_over_r(const Nasa7Coefficients& a, double T) {
  return a[0] + T * (a[1] + T * (a[2] + T * (a[3] + T * a[4])));
}

double h_over_rt(const Nasa7Coefficients& a, double T) {
  return a[0] + T * (a[1] / 2.0 + T * (a[2] / 3.0 + T * (a[3] / 4.0 + T * a[4] / 5.0))) + a[5] / T;
}

double s_over_r(const Nasa7Coefficients& a, double T) {
  return a[0] * std::log(T) + T * (a[1] + T * (a[2] / 2.0 + T * (a[3] / 3.0 + T * a[4] / 4.0))) + a[6];
}

}  // namespace tq::thermo
