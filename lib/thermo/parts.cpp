// Closed forms of the parts of a species that need no run.
#include "thermo/parts.h"

#include <cmath>
#include <numbers>
#include <string>

#include "common/constants.h"
#include "common/text.h"
#include "thermo/constants.h"

namespace tq::thermo {

LogQ& operator+=(LogQ& a, const LogQ& b) {
  a.lnq += b.lnq;
  a.d1 += b.d1;
  a.d2 += b.d2;
  return a;
}

Terms& operator+=(Terms& a, const Terms& b) {
  a.cp += b.cp;
  a.h += b.h;
  a.s += b.s;
  return a;
}

Terms terms_of(const LogQ& q) { return {2.0 * q.d1 + q.d2, q.d1, q.lnq + q.d1}; }

Terms translation(double mass_amu, double T, double pressure_pa) {
  const double m = mass_amu * kAtomicMass;
  const double kT = kBoltzmann * T;
  // ln of the partition function of one molecule in the volume kT/p that it has in the gas.
  const double lnq = 1.5 * std::log(2.0 * std::numbers::pi * m * kT / (kPlanck * kPlanck)) + std::log(kT / pressure_pa);
  return {2.5, 2.5, lnq + 2.5};
}

LogQ rigid_rotor(const RigidRotor& r, double T) {
  // q = c T^n: T dln q/dT = n, T^2 d^2ln q/dT^2 = -n.
  if (r.linear) {
    const double theta = kSecondRadiation * r.constant[0];
    return {std::log(T / (static_cast<double>(r.sigma) * theta)), 1.0, -1.0};
  }
  double lnq = 0.5 * std::log(std::numbers::pi) - std::log(static_cast<double>(r.sigma)) + 1.5 * std::log(T);
  for (double b : r.constant) lnq -= 0.5 * std::log(kSecondRadiation * b);
  return {lnq, 1.5, -1.5};
}

LogQ harmonic(std::span<const double> frequencies, double T) {
  LogQ q;
  for (double nu : frequencies) {
    const double x = kSecondRadiation * nu / T;
    const double e = std::exp(-x);
    const double d = -std::expm1(-x);  // 1 - exp(-x), exact where x is small
    const double mean = x * e / d;     // the mean number of quanta times x
    const double var = x * x * e / (d * d);
    q.lnq -= std::log1p(-e);
    q.d1 += mean;
    q.d2 += var - 2.0 * mean;
  }
  return q;
}

LogQ electronic(std::span<const Level> levels, double T) {
  if (levels.empty()) return {};
  double lowest = levels.front().energy;
  for (const Level& l : levels) lowest = std::fmin(lowest, l.energy);
  double z = 0.0, zx = 0.0;
  for (const Level& l : levels) {
    const double x = kSecondRadiation * (l.energy - lowest) / T;
    const double w = static_cast<double>(l.degeneracy) * std::exp(-x);
    z += w;
    zx += x * w;
  }
  const double mean = zx / z;
  double var = 0.0;
  for (const Level& l : levels) {
    const double x = kSecondRadiation * (l.energy - lowest) / T;
    var += (x - mean) * (x - mean) * static_cast<double>(l.degeneracy) * std::exp(-x);
  }
  var /= z;
  // d ln q/dT = <x>/T, and d<x>/dT = (var - <x>)/T.
  return {std::log(z), mean, var - 2.0 * mean};
}

std::string rotor_problem(const RigidRotor& r) {
  if (r.sigma < 1) return "the symmetry number is " + std::to_string(r.sigma) + ", less than 1";
  const int n = r.linear ? 1 : 3;
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(r.constant[i]) || !(r.constant[i] > 0.0))
      return "rotational constant " + std::to_string(i + 1) + " is " + show_real(r.constant[i]) +
             " cm-1, not a positive number";
  return "";
}

std::string frequencies_problem(std::span<const double> frequencies) {
  for (std::size_t i = 0; i < frequencies.size(); ++i)
    if (!std::isfinite(frequencies[i]) || !(frequencies[i] > 0.0))
      return "frequency " + std::to_string(i + 1) + " is " + show_real(frequencies[i]) + " cm-1, not a positive number";
  return "";
}

std::string levels_problem(std::span<const Level> levels) {
  if (levels.empty()) return "no electronic level is given";
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (!std::isfinite(levels[i].energy))
      return "electronic level " + std::to_string(i + 1) + " has the energy " + show_real(levels[i].energy);
    if (levels[i].degeneracy < 1)
      return "electronic level " + std::to_string(i + 1) + " has the degeneracy " +
             std::to_string(levels[i].degeneracy) + ", less than 1";
  }
  return "";
}

}  // namespace tq::thermo
