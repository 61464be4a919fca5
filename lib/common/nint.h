#pragma once
#include <climits>
#include <cmath>

namespace tq {

// NINT: the nearest integer, halves away from zero (2.5 -> 3, -2.5 -> -3). Values beyond the
// int range, and NaN, give the largest int of their sign (NaN: INT_MAX), never an undefined
// conversion.
inline int nearest_int(double x) {
  if (std::isnan(x)) return INT_MAX;
  const double r = std::round(x);
  if (r >= 2147483647.0) return INT_MAX;
  if (r <= -2147483647.0) return -INT_MAX;
  return static_cast<int>(r);
}

}  // namespace tq
