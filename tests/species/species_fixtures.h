#pragma once
// Runs whose states are known in closed form, written the way the programs write them (through
// the exports' own CSV writer) into job directories: harmonic wells counted level by level on
// the grains, and a harmonic transition state whose reaction coordinate crosses a parabolic
// barrier. Plus the closed forms the tests compare with, computed here without the library.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "export/export.h"
#include "export/export_fixtures.h"

namespace tq_test {

constexpr double kC2 = 1.4387752;         // cm K, the programs' second radiation constant
constexpr double kLight = 2.99792458e10;  // cm/s
constexpr double kPiValue = 3.141592653589793;

// The transmission probability through a parabolic barrier of frequency omega at an energy x
// above its top (cm-1).
inline double parabolic(double x, double omega) {
  const double a = -2.0 * kPiValue * x / omega;
  return a > 700.0 ? 0.0 : 1.0 / (1.0 + std::exp(a));
}

// Harmonic partition function from the zero-point level.
inline double harmonic_q(const std::vector<double>& frequencies, double T) {
  double q = 1.0;
  for (double f : frequencies) q /= 1.0 - std::exp(-kC2 * f / T);
  return q;
}

// kappa = (c2/T) int_{-V}^{inf} P(x) exp(-c2 x/T) dx by Simpson's rule on 0.05 cm-1 steps, far
// past where the integrand has died out.
inline double parabolic_kappa(double omega, double V, double T) {
  const double b = kC2 / T;
  const double hi = 40.0 * (T / kC2 + omega);
  const double h = 0.05;
  const long n = 2 * static_cast<long>((hi + V) / h / 2.0);
  double s = 0.0;
  for (long i = 0; i <= n; ++i) {
    const double x = -V + static_cast<double>(i) * h;
    const double f = parabolic(x, omega) * std::exp(-b * x);
    s += f * (i == 0 || i == n ? 1.0 : (i % 2 ? 4.0 : 2.0));
  }
  return b * s * h / 3.0;
}

// A stable molecule of the given counts per grain, its rotors named as the programs name them.
inline tq::ExportRun well_run(const std::vector<double>& counts, double dE, const std::string& title = "WELL",
                              std::vector<tq::AppliedSymmetry> rotors = {}) {
  tq::ExportRun r = stable_run(counts, dE, title);
  r.symmetry = std::move(rotors);
  return r;
}

// A transition state whose bound states are `counts` per grain (grain j at j*dE above its
// zero-point level) and whose reaction coordinate crosses a parabolic barrier of frequency omega:
// N(E_i) = sum_{j <= i} counts_j P(E_i - Vlow - j dE), and without tunnelling the states with
// E_i - Vlow - j dE > 0, on n grains of the scale of the reactants on the exothermic side. As in
// the programs, a state counts only from the total energy of its own excitation up, so that the
// reaction coordinate of every state starts at the reactants' zero-point level, Vlow below its top.
inline tq::ExportRun harmonic_ts(const std::vector<double>& counts, double omega, double Vf, double Vr, double dE,
                                 std::size_t n, const std::string& title = "HTS",
                                 std::vector<tq::AppliedSymmetry> rotors = {}) {
  tq::ExportRun r;
  r.kind = tq::SpeciesKind::TransitionState;
  r.program = "tallimor";
  r.version = "1.0.0";
  r.title = title;
  r.comment = "harmonic transition state, parabolic barrier";
  r.dE = dE;
  r.Vf = Vf;
  r.Vr = Vr;
  r.symmetry = std::move(rotors);
  const double vlow = Vf < Vr ? Vf : Vr;
  double prev = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double E = static_cast<double>(i) * dE;
    double N = 0.0, Nc = 0.0;
    for (std::size_t j = 0; j < counts.size() && j <= i; ++j) {
      if (counts[j] == 0.0) continue;
      const double x = E - vlow - static_cast<double>(j) * dE;
      N += counts[j] * parabolic(x, omega);
      if (x > 0.0) Nc += counts[j];
    }
    r.sum.push_back(N);
    r.classical_sum.push_back(Nc);
    r.density.push_back((N - prev) / dE);
    prev = N;
  }
  r.zpe_coupled = 3000.0;
  r.zpe_total = 3000.0;
  r.thermo = tq::thermo_table(r.density, dE, Vf, Vr, r.kind);
  return r;
}

// The states.csv text the programs write for the run.
inline std::string states_text(const tq::ExportRun& run) { return tq::export_csv(run).files.at(0).text; }

// A finished job's directory: the input with the run's title in its first record, the result
// table and the states.csv.
inline void write_run(const fs::path& dir, const tq::ExportRun& run) {
  fs::create_directories(dir);
  const bool ts = run.kind == tq::SpeciesKind::TransitionState;
  write_file(dir / (ts ? "tallimor.dat" : "quorvelant.dat"), run.title + "   ! title\nthe rest of the input\n");
  write_file(dir / (run.title + (ts ? ".crp" : ".dens")), "the result table\n");
  write_file(dir / (run.title + ".states.csv"), states_text(run));
}

}  // namespace tq_test
