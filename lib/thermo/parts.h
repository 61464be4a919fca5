#pragma once
// The parts of a species' thermochemistry at one temperature, and the closed forms of the parts
// that need no run: translation at the standard pressure, the rigid rotor, harmonic oscillators
// and a list of electronic levels.
//
// A part enters the standard-state functions as three dimensionless terms, Cp/R, (H - H0)/RT and
// S/R, H0 the part's own zero (its lowest level). A part known by its partition function q(T)
// gives them from ln q and its temperature derivatives, a = T dln q/dT and b = T^2 d^2ln q/dT^2:
//   (H - H0)/RT = a,   Cp/R = Cv/R = 2a + b,   S/R = ln q + a.
// The translational part alone holds the terms of the ideal gas: the work pV = RT (Cp = Cv + R)
// and the indistinguishability of the molecules (ln N! = N ln N - N), so that translation() gives
// its terms directly. The parts of one species add term by term.
#include <span>
#include <string>

namespace tq::thermo {

// ln q of a part and its temperature derivatives: d1 = T dln q/dT, d2 = T^2 d^2ln q/dT^2.
struct LogQ {
  double lnq = 0.0;
  double d1 = 0.0;
  double d2 = 0.0;
};

// The standard-state terms of a part: cp = Cp/R, h = (H - H0)/RT, s = S/R.
struct Terms {
  double cp = 0.0;
  double h = 0.0;
  double s = 0.0;
};

LogQ& operator+=(LogQ& a, const LogQ& b);
Terms& operator+=(Terms& a, const Terms& b);

// The terms of an internal part (rotation, vibration, electronic levels, a run's coupled and
// separable degrees of freedom) from its partition function.
Terms terms_of(const LogQ& q);

// Translation of an ideal gas of molecules of `mass_amu` at the standard pressure `pressure_pa`
// (Sackur-Tetrode): Cp/R = 5/2, (H - H0)/RT = 5/2, S/R = ln[(2 pi m k T/h^2)^(3/2) kT/p] + 5/2.
Terms translation(double mass_amu, double T, double pressure_pa);

// A rigid rotor in the classical limit (T well above the rotational temperatures hcB/k):
// linear, q = T/(sigma theta_B); non-linear, q = (sqrt(pi)/sigma) (T^3/(theta_A theta_B theta_C))^(1/2).
// Constants in cm-1 (B = 16.85763/I with I in amu A^2); a linear rotor uses constant[0] alone.
struct RigidRotor {
  bool linear = false;
  double constant[3] = {0.0, 0.0, 0.0};  // cm-1
  int sigma = 1;                         // the rotational symmetry number
};
LogQ rigid_rotor(const RigidRotor& r, double T);

// Harmonic oscillators of the given frequencies (cm-1), each counted from its zero-point level:
// q = 1/(1 - exp(-x)), x = hc nu/kT.
LogQ harmonic(std::span<const double> frequencies, double T);

// A ladder of electronic levels, energies in cm-1 (counted from the lowest of them) with their
// degeneracies.
struct Level {
  double energy = 0.0;  // cm-1
  int degeneracy = 1;
};
LogQ electronic(std::span<const Level> levels, double T);

// The reason the data of a closed form cannot be used, or "" (the forms above take data that
// pass, and T > 0): a frequency, rotational constant or level energy that is not finite, a
// frequency or constant <= 0, a symmetry number or degeneracy < 1, no level at all.
std::string rotor_problem(const RigidRotor& r);
std::string frequencies_problem(std::span<const double> frequencies);
std::string levels_problem(std::span<const Level> levels);

}  // namespace tq::thermo
