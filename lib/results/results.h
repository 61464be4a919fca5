#pragma once
// The microcanonical tables of the final per-grain counts, thermal partition functions over them,
// and the result tables of both programs: the microcanonical sums and densities (report and
// states table) and the partition function, heat capacity, enthalpy and entropy over a ladder
// of 150 temperatures (thermo table).
#include "common/arrays.h"
#include "common/context.h"
#include "common/run_text.h"
#include "modes/coupled_modes.h"
#include "modes/reaction.h"
#include "walk/walk_input.h"

namespace tq {

// Number of temperatures of the partition-function tables.
inline constexpr int kNumTemperatures = 150;
// Ladder: T(1) = 1 K, T(j) = T(j-1) * kLadderFactor.
inline constexpr double kLadderFactor = 1.05631305;

// Sum and density of states of the final per-grain counts, over the curve's grains: grains
// 1..ngrains are filled (sum(i) = sum of counts(1..i), density(i) = counts(i)/dE), the rest are
// zero.
struct StateTables {
  Array1<double> sum;      // sum of states (cumulative reaction probability N(E) of a transition state)
  Array1<double> density;  // states per cm-1 (dN/dE)
};
StateTables state_tables(const RunContext& ctx, double dE, int ngrains, const Array1<double>& counts);

// Q and the dimensionless thermal functions at one temperature: C = heat capacity / R,
// U = mean of eps/kT (printed as H/R), S = entropy / R.
struct ThermalFunctions {
  double Q = 0.0;
  double C = 0.0;
  double U = 0.0;
  double S = 0.0;
};

// Fills T(1..150) with the temperature ladder.
void temperature_ladder(Array1<double>& T);

// Thermal functions at temperature T (K) over grains I = 1..N of the density DS (states per
// cm-1). Grain I stands for eps(I) = (I - 1)*dE - Vf + Vdiff; the density program passes
// Vf = Vdiff = 0, which gives eps(I) = (I - 1)*dE exactly. Sums run in grain order. Overflowing
// or vanishing weights give the infinite or undefined values of the arithmetic, as they come.
ThermalFunctions thermal_functions(double T, const Array1<double>& DS, int N, double dE, double Vf, double Vdiff);

// The tables of a run are finite where their physics is: the sum and the density of states over
// grains 1..ngrains, and the thermal functions at the 150 temperatures over the grains the thermo
// table sums. A transition state's lowest temperatures alone may be infinite or undefined, in one
// block from 1 K up: the grains below its zero-point level (the tunnelling region, eps < 0)
// weigh exp(+1.4387752 |eps|/T), which overflows as T falls. Any other value that is not finite
// stops this rank (rank 0) with the table, the grain or the temperature and the value, on the
// console and the report. `reaction` is null in the density program.
void check_finite_results(const RunContext& ctx, const GrainGrid& grid, const StateTables& t,
                          const ReactionCoordinate* reaction);

// What the result tables show besides the tables themselves.
struct ResultContext {
  const RunText* text = nullptr;
  const GridInput* grid_input = nullptr;
  const CoupledModeSet* modes = nullptr;         // its zero-point energy and smallest frequency
  const ReactionCoordinate* reaction = nullptr;  // the transition state's barriers (transition-state program)
  double total_zpe = 0.0;
};

// Writes the result tables after the convolution (the total zero-point energy is already written):
// for the transition-state program the thermo table, the report and the states table in that
// order, the report's table over one grain fewer than the grid; for the density program the
// report, the states table and the thermo table, both microcanonical tables and the partition
// function over one grain fewer than the grid.
void write_results(const RunContext& ctx, const ResultContext& rc, const GrainGrid& grid, const StateTables& tables);

}  // namespace tq
