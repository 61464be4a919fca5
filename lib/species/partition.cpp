/*
 * Computes a species' partition function Q together with energy H, heat capacity C and entropy S,
 * the last three dimensionless (per kT or per k). Each contribution is evaluated on its own at T,
 * either in closed form or as a Boltzmann sum over levels or grains. The internal parts are then
 * merged pairwise: Q multiplies, the rest add. Translation is a separate function that the
 * internal total leaves out.
 */
#include "species/partition.h"

#include <cmath>

#include "common/constants.h"
#include "species/physical.h"

namespace tq {

namespace {

PartFunctions with_entropy(PartFunctions p) {
  p.S = std::log(p.Q) + p.H;
  return p;
}

}  // namespace

PartFunctions combine(const PartFunctions& a, const PartFunctions& b) {
  PartFunctions p;
  p.Q = a.Q * b.Q;
  p.H = a.H + b.H;
  p.C = a.C + b.C;
  p.S = a.S + b.S;
  // fmax drops a NaN share when the other is a number; the flag combined below still records that
  // truncation.
  p.top_fraction = std::fmax(a.top_fraction, b.top_fraction);
  p.truncated = a.truncated || b.truncated;
  return p;
}

PartFunctions translation_per_volume(double mass, double T) {
  const double m = mass * kAtomicMass;
  const double per_m3 = std::pow(2.0 * kPi * m * kBoltzmann * T / (kPlanck * kPlanck), 1.5);
  PartFunctions p;
  // From per cubic metre to per cubic centimetre.
  p.Q = per_m3 * 1e-6;
  p.H = 1.5;
  p.C = 1.5;
  return with_entropy(p);
}

PartFunctions electronic_part(const std::vector<ElectronicLevel>& levels, double T) {
  double Q = 0.0, XW = 0.0, X2W = 0.0;
  for (const ElectronicLevel& l : levels) {
    const double x = kSecondRadiation * l.energy / T;
    const double w = static_cast<double>(l.degeneracy) * std::exp(-x);
    Q += w;
    XW += x * w;
    X2W += x * x * w;
  }
  PartFunctions p;
  p.Q = Q;
  p.H = XW / Q;
  // Variance of x = E/kT over the populations. Two single levels at x = 0 and 1 give Q = 1.368, H
  // = 0.269, C = 0.269 - 0.072 = 0.197.
  p.C = X2W / Q - p.H * p.H;
  return with_entropy(p);
}

PartFunctions harmonic_part(std::span<const double> frequencies, double T) {
  double lnQ = 0.0, H = 0.0, C = 0.0;
  for (double nu : frequencies) {
    const double x = kSecondRadiation * nu / T;
    const double em1 = std::expm1(x);  // e^x - 1
    lnQ -= std::log1p(-std::exp(-x));
    // Beyond x of about 709 e^x overflows; both terms are negligible there, and an infinite x
    // would give inf/inf.
    if (std::isfinite(em1)) {
      H += x / em1;
      // Equals x^2 e^x/(e^x - 1)^2 without squaring a huge exponential; x = 1 gives C = 0.921.
      const double h = x / (2.0 * std::sinh(0.5 * x));
      C += h * h;
    }
  }
  PartFunctions p;
  p.Q = std::exp(lnQ);
  p.H = H;
  p.C = C;
  p.S = lnQ + H;
  return p;
}

PartFunctions rotor_part(const RigidRotor& rotor, double T) {
  const double t = T / kSecondRadiation;  // kT in cm-1
  PartFunctions p;
  if (rotor.linear()) {
    p.Q = t / (static_cast<double>(rotor.symmetry) * rotor.B[0]);
    p.H = 1.0;
  } else {
    p.Q = std::sqrt(kPi) / static_cast<double>(rotor.symmetry) * std::pow(t, 1.5) /
          std::sqrt(rotor.B[0] * rotor.B[1] * rotor.B[2]);
    p.H = 1.5;
  }
  p.C = p.H;
  return with_entropy(p);
}

double top_share(std::span<const double> values, double dE, double shift, double T) {
  const std::size_t n = values.size();
  const std::size_t m = (n + kGridTopPart - 1) / kGridTopPart;  // at least one term
  std::size_t first = n;
  for (std::size_t i = 0; i < n; ++i)
    if (values[i] > 0.0) {
      first = i;
      break;
    }
  if (first == n) return std::nan("");
  // Weights are taken relative to the first occupied grain, whose exponent is then 0, so a low T
  // cannot underflow the whole sum to 0/0.
  const double x0 = kSecondRadiation * (static_cast<double>(first) * dE - shift) / T;
  double all = 0.0, top = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = kSecondRadiation * (static_cast<double>(i) * dE - shift) / T;
    const double w = std::exp(-(x - x0)) * values[i];
    all += w;
    if (i + m >= n) top += w;
  }
  return top / all;
}

PartFunctions run_part(const RunStates& run, double T) {
  double Q = 0.0, XW = 0.0, X2W = 0.0;
  const double dE = run.dE;
  for (std::size_t i = 0; i < run.density.size(); ++i) {
    const double eps = static_cast<double>(i) * dE;
    const double x = kSecondRadiation * eps / T;
    const double w = std::exp(-x) * run.density[i] * dE;
    Q += w;
    XW += x * w;
    X2W += x * x * w;
  }
  PartFunctions p;
  p.Q = Q;
  p.H = XW / Q;
  p.C = X2W / Q - p.H * p.H;
  p.S = std::log(Q) + p.H;
  p.top_fraction = top_share(run.density, dE, 0.0, T);
  // Written negated so that a NaN share, as from an empty density, counts as truncated.
  p.truncated = !(p.top_fraction <= kGridTruncation);
  return p;
}

PartFunctions internal_part(const SpeciesBlock& s, double T) {
  PartFunctions p = electronic_part(s.electronic, T);
  if (s.run) p = combine(run_part(*s.run, T), p);
  if (!s.frequencies.empty()) p = combine(harmonic_part(s.frequencies, T), p);
  if (s.rotation) p = combine(rotor_part(*s.rotation, T), p);
  return p;
}

}  // namespace tq
