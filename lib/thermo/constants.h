#pragma once
// Constants of the standard-state thermochemistry: the SI defining constants (exact since 2019)
// and the atomic mass constant of CODATA 2018. Energies of levels in cm-1 become temperatures
// through the system's second radiation constant (common/constants.h), as in the runs' tables,
// so that a part computed here and the internal part of a run share one scale.
namespace tq::thermo {

inline constexpr double kBoltzmann = 1.380649e-23;              // J/K
inline constexpr double kPlanck = 6.62607015e-34;               // J s
inline constexpr double kAvogadro = 6.02214076e23;              // 1/mol
inline constexpr double kLightSpeed = 299792458.0;              // m/s
inline constexpr double kAtomicMass = 1.66053906660e-27;        // kg, CODATA 2018
inline constexpr double kGasConstant = kBoltzmann * kAvogadro;  // J/(mol K)

inline constexpr double kReferenceTemperature = 298.15;  // K
inline constexpr double kDefaultPressure = 1e5;          // Pa: the standard pressure of 1 bar
inline constexpr double kAtmosphere = 101325.0;          // Pa

// Energies per mole: the thermochemical calorie, and a wavenumber per molecule (h c N_A).
inline constexpr double kJoulePerCalorie = 4.184;
inline constexpr double kJoulePerMolPerWavenumber = kPlanck * kLightSpeed * 100.0 * kAvogadro;

}  // namespace tq::thermo
