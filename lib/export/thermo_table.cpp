// The thermal table of the exports: the tables' ladder with 298.15 K, and where the grid's top
// truncates the partition function.
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

#include "common/arrays.h"
#include "common/constants.h"
#include "export/export.h"
#include "results/results.h"

namespace tq {

namespace {

// Share of the Boltzmann weight in the last m grains, with the weights taken relative to the
// lowest populated grain so that it stays finite where Q itself overflows. Sums run in grain
// order.
double top_share(std::span<const double> density, double dE, double shift, double T) {
  const std::size_t n = density.size();
  std::size_t m = (n + kTopPart - 1) / kTopPart;  // the top part of the grains, at least one
  std::size_t first = n;
  for (std::size_t i = 0; i < n; ++i)
    if (density[i] > 0.0) {
      first = i;
      break;
    }
  if (first == n) return std::nan("");
  const double x0 = kSecondRadiation * (static_cast<double>(first) * dE - shift) / T;
  double all = 0.0, top = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = kSecondRadiation * (static_cast<double>(i) * dE - shift) / T;
    const double w = std::exp(-(x - x0)) * density[i];
    all += w;
    if (i + m >= n) top += w;
  }
  return top / all;
}

}  // namespace

std::vector<ThermoRow> thermo_table(std::span<const double> density, double dE, double Vf, double Vr,
                                    SpeciesKind kind) {
  const bool ts = kind == SpeciesKind::TransitionState;
  // The barrier terms exactly as the tables take them (eps = (I-1)*dE - Vf + Vdiff).
  const double Vtab = ts ? Vf : 0.0;
  const double Vdiff = ts ? (Vf > Vr ? Vf - Vr : 0.0) : 0.0;
  const double shift = ts ? (Vf < Vr ? Vf : Vr) : 0.0;

  Array1<double> DS;
  DS.assign(static_cast<int>(density.size()), 0.0);
  for (std::size_t i = 0; i < density.size(); ++i) DS(static_cast<int>(i) + 1) = density[i];
  Array1<double> ladder;
  temperature_ladder(ladder);

  std::vector<double> temps;
  bool placed = false;
  for (int j = 1; j <= ladder.size(); ++j) {
    if (!placed && kStandardTemperature < ladder(j)) {
      temps.push_back(kStandardTemperature);
      placed = true;
    }
    temps.push_back(ladder(j));
  }
  if (!placed) temps.push_back(kStandardTemperature);

  std::vector<ThermoRow> rows;
  rows.reserve(temps.size());
  for (double T : temps) {
    const ThermalFunctions f = thermal_functions(T, DS, DS.size(), dE, Vtab, Vdiff);
    ThermoRow r;
    r.T = T;
    r.Q = f.Q;
    r.C = f.C;
    r.H = f.U;
    r.S = f.S;
    r.top_fraction = top_share(density, dE, shift, T);
    r.truncated = !(r.top_fraction <= kTruncationThreshold);
    rows.push_back(r);
  }
  return rows;
}

}  // namespace tq
