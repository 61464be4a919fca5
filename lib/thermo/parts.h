#pragma once
// The parts of a species' thermochemistry at one temperature.
//
// A part enters the standard-state functions as three dimensionless terms, Cp/R, (H - H0)/RT and
// S/R, H0 the part's own zero (its lowest level). A part known by its partition function q(T)
// (species/partition.h: a run summed over its grains, the rigid rotor, harmonic oscillators,
// electronic levels) gives them as its H = T dln q/dT, its C = Cv/R and its S = ln q + H:
//   (H - H0)/RT = H,   Cp/R = Cv/R = C,   S/R = S.
// The translational part alone holds the terms of the ideal gas: the work pV = RT (Cp = Cv + R)
// and the indistinguishability of the molecules (ln N! = N ln N - N), so that translation() gives
// its terms at the standard pressure directly. The parts of one species add term by term.
#include "species/partition.h"

namespace tq::thermo {

// The standard-state terms of a part: cp = Cp/R, h = (H - H0)/RT, s = S/R.
struct Terms {
  double cp = 0.0;
  double h = 0.0;
  double s = 0.0;
};

// The terms of an internal part (rotation, vibration, electronic levels, a run's coupled and
// separable degrees of freedom) from its partition function.
Terms terms_of(const PartFunctions& q);

// Translation of an ideal gas of molecules of `mass_amu` at the standard pressure `pressure_pa`
// (Sackur-Tetrode): Cp/R = 5/2, (H - H0)/RT = 5/2, S/R = ln[(2 pi m k T/h^2)^(3/2) kT/p] + 5/2.
Terms translation(double mass_amu, double T, double pressure_pa);

}  // namespace tq::thermo
