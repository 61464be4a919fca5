#pragma once
// Physical constants of the system, fixed in the code.

namespace tq {

// Rotational constants and moments of inertia: B (cm-1) = 16.85763 / I (amu A**2).
inline constexpr double kBI = 16.85763;
// Second radiation constant hc/k, cm K: converts an energy in cm-1 to a temperature.
inline constexpr double kSecondRadiation = 1.4387752;
// Moments of inertia: g cm**2 per amu A**2; rotational constants in MHz and GHz to amu A**2.
inline constexpr double kAmuA2_gcm2 = 1.660538782e-40;
inline constexpr double kMHz_amuA2 = 505379.0;
inline constexpr double kGHz_amuA2 = 505.379;
// Barrier energies: kcal/mol and kJ/mol to cm-1.
inline constexpr double kKcal_cm = 349.754;
inline constexpr double kKJ_cm = 83.5932;

}  // namespace tq
