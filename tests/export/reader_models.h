#pragma once
// Small models of how the two master-equation codes read our files, written from what their
// readers do (not from our writers), for the tests to read the exports through.
//
// MESS, a species read from a file: bare "energy value" pairs up to the first token that is not a
// number; from the highest energy down the reader stops at the first value at or below the
// ground-state threshold and keeps the points above it (at least two), the ground at that
// point's energy, or at 2*E1 - E2 when no value is that low; energies are counted from the
// ground. Between the points log-log interpolation (a power law from point to point), below the
// first and above the last point the power law of the first or last pair; the partition function
// (a barrier: the thermal integral of N) is the integral of the interpolated values times
// exp(-E/kT) from the ground to the last point.
//
// MESMER: a molecule's DefinedDensityOfStates, D per bin of width G at energies E from the zero-
// point level: the natural cubic spline of ln(max(D, 1)) (of D itself with nologSpline) over the
// points, each 1 cm-1 cell j (E = j) the density spline/G, constant above the last point; its
// partition function from the points, the sum of D exp(-(E - E_first)/kT); its cells' partition
// function, the sum over the cells. A transition state's DefinedSumOfStates: the point (0, 1)
// prepended, every point divided by the symmetry number, the natural cubic spline of ln W on 1
// cm-1 cells from the transition state's zero, constant above the last point. Energies in cm-1
// (the default unit of the sum of states is kJ/mol).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "xml_fragment.h"

namespace tq_test {

// k/hc in cm-1 per K: the Boltzmann factor exp(-E[cm-1] * kHcOverK / T).
inline constexpr double kHcOverK = 1.4387752;

namespace mess {

struct Species {
  double ground = 0.0;             // on the file's energy scale
  std::vector<double> eps, value;  // the kept points, energies from the ground
  std::size_t pairs = 0;           // the pairs read before the first token that is not a number
  std::string error;               // why the reader stops ("" when it reads the file)
};

inline Species read(const std::string& text, double threshold) {
  Species s;
  std::istringstream in(text);
  std::vector<double> E, v;
  std::string a, b;
  while (in >> a >> b) {
    char* end = nullptr;
    const double x = std::strtod(a.c_str(), &end);
    if (*end != '\0') break;
    const double y = std::strtod(b.c_str(), &end);
    if (*end != '\0') break;
    E.push_back(x);
    v.push_back(y);
  }
  s.pairs = E.size();
  if (E.size() < 2) {
    s.error = "fewer than two points";
    return s;
  }
  std::size_t kept = 0;  // the first kept point
  bool found = false;
  for (std::size_t i = E.size(); i-- > 0;)
    if (v[i] <= threshold) {
      kept = i + 1;
      found = true;
      break;
    }
  if (E.size() - kept < 2) {
    s.error = "fewer than two points above the ground";
    return s;
  }
  s.ground = found ? E[kept - 1] : 2.0 * E[0] - E[1];
  for (std::size_t i = kept; i < E.size(); ++i) {
    if (!(E[i] - s.ground > 0.0) || (!s.eps.empty() && !(E[i] - s.ground > s.eps.back()))) {
      s.error = "energies that do not rise";
      return s;
    }
    s.eps.push_back(E[i] - s.ground);
    s.value.push_back(v[i]);
  }
  return s;
}

// The exponent of the power law through points i and i + 1.
inline double exponent(const Species& s, std::size_t i) {
  return std::log(s.value[i + 1] / s.value[i]) / std::log(s.eps[i + 1] / s.eps[i]);
}

inline double value_at(const Species& s, double e) {
  const std::size_t n = s.eps.size();
  std::size_t i = static_cast<std::size_t>(std::upper_bound(s.eps.begin(), s.eps.end(), e) - s.eps.begin());
  i = i == 0 ? 0 : std::min(i - 1, n - 2);
  return s.value[i] * std::pow(e / s.eps[i], exponent(s, i));
}

// Gauss-Legendre, 5 points on [-1, 1].
inline constexpr double kGaussX[] = {-0.9061798459386640, -0.5384693101056831, 0.0, 0.5384693101056831,
                                     0.9061798459386640};
inline constexpr double kGaussW[] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889, 0.4786286704993665,
                                     0.2369268850561891};

// The integral of value * exp(-E/kT) from the ground to the last point.
inline double integral(const Species& s, double T) {
  const double beta = kHcOverK / T;
  double total = 0.0;
  // Below the first point: r0 (e/e0)^a, with e = e0 s^(1/(a+1)) a smooth integrand in s.
  const double a0 = exponent(s, 0);
  if (!(a0 > -1.0)) return std::numeric_limits<double>::infinity();
  {
    constexpr int panels = 64;
    double part = 0.0;
    for (int p = 0; p < panels; ++p)
      for (int g = 0; g < 5; ++g) {
        const double x = (p + 0.5 * (1.0 + kGaussX[g])) / panels;
        part += kGaussW[g] * 0.5 / panels * std::exp(-beta * s.eps[0] * std::pow(x, 1.0 / (a0 + 1.0)));
      }
    total += s.value[0] * s.eps[0] / (a0 + 1.0) * part;
  }
  // Between the points: ln f = ln r_i + a ln(e/e_i) - beta e, on panels over which ln f changes by
  // at most 1/4; panels far below the largest point value are left out.
  double top = -std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < s.eps.size(); ++i) top = std::max(top, std::log(s.value[i]) - beta * s.eps[i]);
  for (std::size_t i = 0; i + 1 < s.eps.size(); ++i) {
    const double a = exponent(s, i), e0 = s.eps[i], e1 = s.eps[i + 1], l0 = std::log(s.value[i]);
    auto lnf = [&](double e) { return l0 + a * std::log(e / e0) - beta * e; };
    const double change = std::fabs(a * std::log(e1 / e0)) + beta * (e1 - e0);
    const auto panels = static_cast<std::size_t>(std::min(2e5, std::ceil(change / 0.25) + 1.0));
    const double h = (e1 - e0) / static_cast<double>(panels);
    for (std::size_t p = 0; p < panels; ++p) {
      const double lo = e0 + h * static_cast<double>(p), hi = lo + h;
      if (std::max(lnf(lo), lnf(hi)) < top - 90.0) continue;
      for (int g = 0; g < 5; ++g) total += kGaussW[g] * 0.5 * h * std::exp(lnf(0.5 * (lo + hi) + 0.5 * h * kGaussX[g]));
    }
  }
  return total;
}

// A barrier between two wells is taken when its ground (GroundEnergy plus its ground on the file's
// scale) does not lie below the higher of the wells' grounds.
inline bool barrier_taken(double barrier_ground, double well1_ground, double well2_ground) {
  return !(barrier_ground < std::max(well1_ground, well2_ground));
}

}  // namespace mess

namespace mesmer {

// A natural cubic spline through (x, y), x rising.
struct Spline {
  std::vector<double> x, y, m;  // m: the second derivatives at the knots
  Spline(std::vector<double> xs, std::vector<double> ys) : x(std::move(xs)), y(std::move(ys)), m(x.size(), 0.0) {
    const std::size_t n = x.size();
    if (n < 3) return;
    std::vector<double> c(n, 0.0), d(n, 0.0);  // Thomas: the upper diagonal and the right side
    for (std::size_t i = 1; i + 1 < n; ++i) {
      const double h0 = x[i] - x[i - 1], h1 = x[i + 1] - x[i];
      const double a = h0 / 6.0, b = (h0 + h1) / 3.0, cc = h1 / 6.0;
      const double r = (y[i + 1] - y[i]) / h1 - (y[i] - y[i - 1]) / h0;
      const double den = b - a * c[i - 1];
      c[i] = cc / den;
      d[i] = (r - a * d[i - 1]) / den;
    }
    for (std::size_t i = n - 1; i-- > 1;) m[i] = d[i] - c[i] * m[i + 1];
  }
  double operator()(double t) const {
    std::size_t i = static_cast<std::size_t>(std::upper_bound(x.begin(), x.end(), t) - x.begin());
    i = i == 0 ? 0 : std::min(i - 1, x.size() - 2);
    const double h = x[i + 1] - x[i], A = (x[i + 1] - t) / h, B = (t - x[i]) / h;
    return A * y[i] + B * y[i + 1] + ((A * A * A - A) * m[i] + (B * B * B - B) * m[i + 1]) * h * h / 6.0;
  }
};

inline double number(const std::string& s) {
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  return *end == '\0' && !s.empty() ? v : std::nan("");
}

struct Density {
  double G = 0.0;
  bool log = true;
  std::vector<double> E, D;
};

// The first me:States below `molecule`.
inline Density read_density(const Element& molecule) {
  Density d;
  const auto states = elements_named(molecule, "me:States");
  if (states.empty()) return d;
  const Element& s = *states[0];
  d.G = s.attrs.count("grainSize") ? number(s.attrs.at("grainSize")) : std::nan("");
  d.log = s.attrs.count("nologSpline") == 0;
  for (const Element* e : elements_named(s, "me:State")) {
    d.E.push_back(number(e->attrs.at("energy")));
    d.D.push_back(number(e->attrs.at("degeneracy")));
  }
  return d;
}

// The density of cells 0 .. n-1, states per cell.
inline std::vector<double> cells(const Density& d, std::size_t n) {
  std::vector<double> y;
  for (double D : d.D) y.push_back(d.log ? std::log(std::max(D, 1.0)) : D);
  const Spline s(d.E, y);
  std::vector<double> out;
  for (std::size_t j = 0; j < n; ++j) {
    const double E = static_cast<double>(j);
    const double v = E >= d.E.back() ? y.back() : s(E);
    out.push_back((d.log ? std::exp(v) : v) / d.G);
  }
  return out;
}

inline double points_q(const Density& d, double T) {
  double q = 0.0;
  for (std::size_t i = 0; i < d.E.size(); ++i) q += d.D[i] * std::exp(-kHcOverK * (d.E[i] - d.E.front()) / T);
  return q;
}

// A sum over cells of value * exp(-(zero + j)/kT).
inline double cell_sum(const std::vector<double>& v, double T, double zero = 0.0) {
  double q = 0.0;
  for (std::size_t j = 0; j < v.size(); ++j) q += v[j] * std::exp(-kHcOverK * (zero + static_cast<double>(j)) / T);
  return q;
}

struct SumOfStates {
  std::vector<double> e, W;  // as the file gives them, cm-1
  double sigma = 1.0;
};

inline SumOfStates read_sum_of_states(const Element& method, double sigma) {
  SumOfStates s;
  s.sigma = sigma;
  const auto list = elements_named(method, "me:SumOfStates");
  const double unit = !list.empty() && list[0]->attrs.count("units") && list[0]->attrs.at("units") == "cm-1"
                          ? 1.0
                          : 83.593472;  // kJ/mol
  for (const Element* p : elements_named(method, "me:SumOfStatesPoint")) {
    s.e.push_back(unit * number(p->attrs.at("energy")));
    s.W.push_back(number(p->text));
  }
  return s;
}

// W on cells 0 .. n-1 from the transition state's zero, and the same spline at any energy.
inline Spline sum_spline(const SumOfStates& s) {
  std::vector<double> x{0.0}, y{std::log(1.0 / s.sigma)};
  for (std::size_t i = 0; i < s.e.size(); ++i) {
    x.push_back(s.e[i]);
    y.push_back(std::log(s.W[i] / s.sigma));
  }
  return Spline(x, y);
}

inline std::vector<double> sum_cells(const SumOfStates& s, std::size_t n) {
  const Spline sp = sum_spline(s);
  std::vector<double> out;
  for (std::size_t j = 0; j < n; ++j) {
    const double E = static_cast<double>(j);
    out.push_back(std::exp(E >= sp.x.back() ? sp.y.back() : sp(E)));
  }
  return out;
}

}  // namespace mesmer

}  // namespace tq_test
