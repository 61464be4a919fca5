#pragma once
// Physical constants of the companion tool's thermochemistry and kinetics (CODATA 2018, exact
// where the SI fixes them). Boltzmann factors of energies in cm-1 use the second radiation
// constant of the programs (common/constants.h), so that a partition function summed here over
// a run's grains is the one its tables print.

namespace tq {

inline constexpr double kPlanck = 6.62607015e-34;               // J s
inline constexpr double kBoltzmann = 1.380649e-23;              // J/K
inline constexpr double kAvogadro = 6.02214076e23;              // 1/mol
inline constexpr double kLightSpeed = 2.99792458e10;            // cm/s: (1/h) dE turns an energy in cm-1 into s-1
inline constexpr double kAtomicMass = 1.66053906660e-27;        // kg per amu
inline constexpr double kGasConstant = kBoltzmann * kAvogadro;  // J/(mol K), exact
inline constexpr double kCalorie = 4.184;                       // J per thermochemical calorie
inline constexpr double kPi = 3.141592653589793;

}  // namespace tq
