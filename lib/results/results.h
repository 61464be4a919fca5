#pragma once
// Thermal partition functions over the final per-grain density and the result tables of both
// programs: the microcanonical sums and densities (report and first result file) and the
// partition function, heat capacity, enthalpy and entropy over a ladder of 150 temperatures
// (second result file).
#include "common/arrays.h"
#include "common/context.h"
#include "common/records.h"

namespace tq {

// Number of temperatures of the partition-function tables.
inline constexpr int kNumTemperatures = 150;
// Ladder: T(1) = 1 K, T(j) = T(j-1) * kLadderFactor.
inline constexpr double kLadderFactor = 1.05631305;
// Second radiation constant, cm K.
inline constexpr double kSecondRadiation = 1.4387752;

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

// Writes this phase's records after the convolution (which has built SS and DS and written the
// total zero-point energy): for the transition-state program units 10, 9 and 8 in that order,
// lowering grid.ngrains by one between the report's title block and its table; for the density
// program the lowering first, then units 9, 8 and 10. The lowering is permanent.
void write_results(RunContext& ctx, const RunInput& in, const CoupledModeSet& modes, GrainGrid& grid,
                   const WalkArrays& arr, double total_zpe);

}  // namespace tq
