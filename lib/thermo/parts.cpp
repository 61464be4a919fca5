// The standard-state terms of the parts of a species.
#include "thermo/parts.h"

#include <cmath>

#include "species/physical.h"

namespace tq::thermo {

Terms terms_of(const PartFunctions& q) { return {q.C, q.H, q.S}; }

Terms translation(double mass_amu, double T, double pressure_pa) {
  // The partition function per unit volume (per cm3) times the volume kT/p that one molecule
  // has in the gas, with the work pV = RT and the indistinguishability: one each in H and S.
  const PartFunctions v = translation_per_volume(mass_amu, T);
  const double volume_cm3 = 1e6 * kBoltzmann * T / pressure_pa;
  return {v.C + 1.0, v.H + 1.0, std::log(v.Q * volume_cm3) + v.H + 1.0};
}

}  // namespace tq::thermo
