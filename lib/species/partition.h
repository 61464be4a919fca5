#pragma once
// Partition functions of the parts of a species at a temperature T (K), each with the
// temperature derivatives a thermochemistry takes from it:
//   Q,  H = T dlnQ/dT (the part's (H - H0)/RT),  C = dH/dlnT + H (its Cv/R),  S = ln Q + H (its S/R).
// Parts multiply: the Q of a species is the product of its parts' Q, and H, C, S add up
// (combine). Every energy is in cm-1 and its Boltzmann factor is exp(-c2 E / T) with the
// programs' second radiation constant, so that the part of a run is its tables' Q.
#include <cstddef>
#include <span>
#include <vector>

#include "species/run_states.h"
#include "species/species.h"

namespace tq {

struct PartFunctions {
  double Q = 1.0, H = 0.0, C = 0.0, S = 0.0;
  // Share of Q carried by the top 5 % of a run's grains, and whether it exceeds the truncation
  // threshold: the grid's top then cuts Q (a part without grains is never truncated).
  double top_fraction = 0.0;
  bool truncated = false;
};

PartFunctions combine(const PartFunctions& a, const PartFunctions& b);

// The top part of a grid, its last 1/20 of grains, and the share of the weight in it beyond
// which a sum counts as truncated: the rule of the runs' thermal tables (thermo.csv).
inline constexpr std::size_t kGridTopPart = 20;
inline constexpr double kGridTruncation = 1e-4;

// Translation of the mass (amu) per unit volume: Q = (2 pi m k T / h^2)^(3/2) in cm-3, H = C = 3/2.
// Per molecule at a pressure p, q/N = Q k T / p and S/R = ln(q/N) + 1 + H (Sackur-Tetrode).
PartFunctions translation_per_volume(double mass, double T);

// The levels' Boltzmann sum, energies from the ground level.
PartFunctions electronic_part(const std::vector<ElectronicLevel>& levels, double T);

// Harmonic oscillators, each from its zero-point level.
PartFunctions harmonic_part(std::span<const double> frequencies, double T);

// A classical rigid rotor: T/(c2 sigma B) for a linear one (H = C = 1), sqrt(pi)/sigma
// (T/c2)^(3/2) / sqrt(A B C) for a nonlinear one (H = C = 3/2).
PartFunctions rotor_part(const RigidRotor& rotor, double T);

// A stable molecule's run summed over its grains at T, from its zero-point level: the sums of its
// thermal table (Q = sum exp(-x) rho dE with x = c2 i dE / T, in grain order) and its truncation
// flag, at any temperature.
PartFunctions run_part(const RunStates& run, double T);

// Everything of a species but its translation: the run (or the harmonic frequencies; an atom
// has neither), the file's rigid rotor and the electronic levels.
PartFunctions internal_part(const SpeciesBlock& s, double T);

// The share of sum_i w_i in the last 1/20 of the terms, with w_i = exp(-(x_i - x0)) v_i, x_i =
// c2 (i dE - shift) / T and x0 that of the first term with v_i > 0 (so that it stays finite
// where the sum overflows); NaN when no v_i is positive. Sums in index order, as the thermal
// tables take it.
double top_share(std::span<const double> values, double dE, double shift, double T);

}  // namespace tq
