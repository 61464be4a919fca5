// Thermal k(T), microcanonical k(E) and the high-pressure limit from it.
#include <cmath>
#include <limits>

#include "common/constants.h"
#include "common/nint.h"
#include "kinetics/kinetics.h"
#include "species/physical.h"

namespace tq {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ln(sum_i w_i v_i exp(-c2 E_i/T)) over the terms i in [lo, hi), E_i = i dE, with the weights of
// the trapezoidal rule over that range (half a grain at each end); relative to the first term
// with a positive value so that nothing overflows or underflows before the logarithm.
LogIntegral trapezoid(std::span<const double> v, std::size_t lo, std::size_t hi, double dE, double T) {
  LogIntegral r;
  std::size_t first = hi;
  for (std::size_t i = lo; i < hi; ++i)
    if (v[i] > 0.0) {
      first = i;
      break;
    }
  if (first == hi) {
    r.ln = -std::numeric_limits<double>::infinity();
    r.top_fraction = kNaN;
    return r;
  }
  const double beta = kSecondRadiation / T;
  const double E0 = static_cast<double>(first) * dE;
  const std::size_t n = hi - lo, top = (n + kGridTopPart - 1) / kGridTopPart;
  double all = 0.0, upper = 0.0;
  for (std::size_t i = first; i < hi; ++i) {
    const double w = (i == lo || i + 1 == hi) && n > 1 ? 0.5 * dE : dE;
    const double term = w * v[i] * std::exp(-beta * (static_cast<double>(i) * dE - E0));
    all += term;
    if (i + top >= hi) upper += term;
  }
  r.ln = std::log(all) - beta * E0;
  r.top_fraction = upper / all;
  return r;
}

PartFunctions rotor_or_one(const std::optional<RigidRotor>& r, double T) {
  return r ? rotor_part(*r, T) : PartFunctions{};
}

// The part of a species that its run or its frequencies give (1 for an atom).
PartFunctions states_part(const SpeciesBlock& s, double T) {
  if (s.run) return run_part(*s.run, T);
  if (!s.frequencies.empty()) return harmonic_part(s.frequencies, T);
  return PartFunctions{};
}

std::string run_name(const SpeciesBlock& s, const char* role) {
  return std::string(role) + (s.name.empty() ? "" : " " + s.name) + " (" + s.run->file + ")";
}

// Counts of harmonic levels on grains of dE from the zero-point level, each frequency placed at
// the nearest grain, over n grains.
std::vector<double> harmonic_counts(std::span<const double> frequencies, double dE, std::size_t n) {
  std::vector<double> c(n, 0.0);
  if (n == 0) return c;
  c[0] = 1.0;
  for (double nu : frequencies) {
    const int off = nearest_int(nu / dE);
    if (off <= 0) continue;  // refused when read: the ground grain would hold the whole ladder
    for (std::size_t i = static_cast<std::size_t>(off); i < n; ++i) c[i] += c[i - static_cast<std::size_t>(off)];
  }
  return c;
}

// v folded with electronic levels, each at its nearest grain: sum_k g_k v(i - o_k).
std::vector<double> fold_levels(const std::vector<double>& v, const std::vector<ElectronicLevel>& levels, double dE) {
  std::vector<double> out(v.size(), 0.0);
  for (const ElectronicLevel& l : levels) {
    const int off = nearest_int(l.energy / dE);
    if (off < 0 || static_cast<std::size_t>(off) >= v.size()) continue;
    const std::size_t o = static_cast<std::size_t>(off);
    for (std::size_t i = o; i < v.size(); ++i) out[i] += static_cast<double>(l.degeneracy) * v[i - o];
  }
  return out;
}

}  // namespace

LogIntegral boltzmann_integral(std::span<const double> values, double dE, double T) {
  return trapezoid(values, 0, values.size(), dE, T);
}

RateRow thermal_rate(const RateInput& in, double T) {
  const RunStates& ts = *in.ts.run;
  const double beta = kSecondRadiation / T;
  const double shift = reactant_shift(in);
  RateRow row;
  row.T = T;
  const LogIntegral with = boltzmann_integral(ts.sum, ts.dE, T);
  const LogIntegral without = boltzmann_integral(ts.classical, ts.dE, T);
  const PartFunctions ts_rot = rotor_or_one(in.ts.rotation, T), ts_el = electronic_part(in.ts.electronic, T);
  row.Q_ts = std::exp(without.ln + beta * ts.threshold() + std::log(beta));
  row.Q_ts_rotation = ts_rot.Q;
  row.Q_ts_electronic = ts_el.Q;
  for (double f : {with.top_fraction, without.top_fraction})
    if (!(f <= kGridTruncation)) {
      row.truncated = true;
      row.truncated_by.push_back(run_name(in.ts, "the transition state"));
      break;
    }

  double ln_R = 0.0;
  for (const SpeciesBlock& s : in.reactants) {
    ReactantParts p;
    p.internal = states_part(s, T);
    p.rotation = rotor_or_one(s.rotation, T);
    p.electronic = electronic_part(s.electronic, T);
    ln_R += std::log(p.internal.Q) + std::log(p.rotation.Q) + std::log(p.electronic.Q);
    if (p.internal.truncated) {
      row.truncated = true;
      row.truncated_by.push_back(run_name(s, "the reactant"));
    }
    row.reactants.push_back(p);
  }
  if (!in.unimolecular()) {
    const double mA = *in.reactants[0].mass, mB = *in.reactants[1].mass;
    row.Q_translation = translation_per_volume(mA * mB / (mA + mB), T).Q;
    ln_R += std::log(row.Q_translation);
  }
  const double ln_front =
      std::log(in.degeneracy * kLightSpeed) + std::log(ts_rot.Q) + std::log(ts_el.Q) - beta * shift - ln_R;
  row.ln_k = ln_front + with.ln;
  row.ln_k_classical = ln_front + without.ln;
  row.k = std::exp(row.ln_k);
  row.k_classical = std::exp(row.ln_k_classical);
  row.kappa = std::exp(row.ln_k - row.ln_k_classical);
  row.k_inf = kNaN;
  return row;
}

Microcanonical microcanonical(const RateInput& in) {
  const RunStates& ts = *in.ts.run;
  const SpeciesBlock& well = in.reactants[0];
  Microcanonical m;
  m.dE = ts.dE;
  m.shift = reactant_shift(in);
  const double dE = m.dE;
  const double grains_below = m.shift / dE;
  const double whole = std::round(grains_below);
  m.interpolated = std::fabs(grains_below - whole) > 1e-9 * std::fmax(1.0, grains_below);
  if (in.ts.rotation && well.rotation) {
    // The ratio of two classical rotors of the same shape does not depend on T.
    m.rotation_ratio = rotor_part(*in.ts.rotation, 1000.0).Q / rotor_part(*well.rotation, 1000.0).Q;
  }

  // The well's density, and the transition state's N(E) with their electronic levels.
  const std::size_t n_ts = ts.grains();
  std::vector<double> rho;
  if (well.run) {
    rho = well.run->density;
  } else {
    const std::size_t n = n_ts + static_cast<std::size_t>(std::ceil(grains_below)) + 1;
    rho = harmonic_counts(well.frequencies, dE, n);
    for (double& r : rho) r /= dE;
  }
  m.rho_all = fold_levels(rho, well.electronic, dE);
  const std::vector<double> N = fold_levels(ts.sum, in.ts.electronic, dE);

  // Rows up to the tops of both grids: E - shift <= the transition state's last grain.
  const double top = static_cast<double>(n_ts - 1) * dE + m.shift;
  std::size_t rows = 0;
  while (rows < m.rho_all.size() && static_cast<double>(rows) * dE <= top + 1e-9 * std::fmax(1.0, top)) ++rows;
  m.first = rows;
  m.factor = in.degeneracy * m.rotation_ratio * kLightSpeed;
  const double factor = m.factor;
  for (std::size_t i = 0; i < rows; ++i) {
    const double p = (static_cast<double>(i) * dE - m.shift) / dE;
    double n = 0.0;
    if (p >= -1e-9) {
      if (m.first == rows) m.first = i;
      if (!m.interpolated) {
        n = N[static_cast<std::size_t>(std::llround(p))];
      } else {
        const double j = std::floor(p), t = p - j;
        const std::size_t lo = static_cast<std::size_t>(j);
        n = lo + 1 < N.size() ? (1.0 - t) * N[lo] + t * N[lo + 1] : N[lo];
      }
    }
    const double r = m.rho_all[i];
    m.rho.push_back(r);
    m.N.push_back(n);
    if (r > 0.0) {
      m.k.push_back(factor * n / r);
    } else {
      m.k.push_back(kNaN);
      ++m.empty;
      if (n > 0.0) ++m.empty_with_N;
    }
  }
  return m;
}

double k_infinity(const Microcanonical& m, double T) {
  // The flux k(E) rho(E) = L R c N(E) where the grain has states.
  std::vector<double> flux(m.k.size(), 0.0);
  for (std::size_t i = 0; i < m.k.size(); ++i)
    if (m.rho[i] > 0.0) flux[i] = m.factor * m.N[i];
  const LogIntegral num = trapezoid(flux, m.first, flux.size(), m.dE, T);
  const double beta = kSecondRadiation / T;
  double Q = 0.0;
  for (std::size_t i = 0; i < m.rho_all.size(); ++i)
    Q += std::exp(-beta * static_cast<double>(i) * m.dE) * m.rho_all[i] * m.dE;
  return std::exp(num.ln - std::log(Q));
}

}  // namespace tq
