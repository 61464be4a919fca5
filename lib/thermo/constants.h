#pragma once
// Constants of the standard-state thermochemistry beyond the physical constants the companion
// tool shares (species/physical.h: the SI defining constants, the atomic mass constant of
// CODATA 2018). Energies of levels in cm-1 become temperatures through the system's second
// radiation constant (common/constants.h), as in the runs' tables, so that a closed-form part
// and the internal part of a run share one scale.
#include "species/physical.h"

namespace tq::thermo {

inline constexpr double kReferenceTemperature = 298.15;  // K
inline constexpr double kDefaultPressure = 1e5;          // Pa: the standard pressure of 1 bar
inline constexpr double kAtmosphere = 101325.0;          // Pa

// A wavenumber per molecule as an energy per mole, h c N_A in J/mol per cm-1.
inline constexpr double kJoulePerMolPerWavenumber = kPlanck * kLightSpeed * kAvogadro;

}  // namespace tq::thermo
