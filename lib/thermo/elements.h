#pragma once
// The elements: their masses, for the check of a composition against a species' mass, and the
// thermochemistry of their reference states, which carries an enthalpy of formation from 0 K to
// 298.15 K and from 298.15 K to other temperatures.
//
// The built-in table (docs/thermo.md lists it with its sources):
//  - masses of the most abundant isotope (Atomic Mass Evaluation 2020) and conventional standard
//    atomic weights (IUPAC);
//  - H(298.15 K) - H(0) of the reference state from the CODATA Key Values for Thermodynamics
//    (Cox, Wagman and Medvedev, 1989);
//  - H(T) - H(298.15 K) of the reference state where it is known over temperature: the monatomic
//    ideal gases (He, Ne, Ar, Kr, Xe: 5/2 R (T - 298.15 K)) and H2, N2, O2 (the NASA-7
//    polynomials of the GRI-Mech 3.0 thermodynamic data, from the tables of Gurvich et al.,
//    in their stated ranges). The condensed reference states (graphite, sulfur, ...) have none.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "thermo/nasa7.h"

namespace tq::thermo {

// H(T) - H(298.15 K) of a reference state over temperature, or none.
struct ReferenceIncrement {
  enum class Kind { None, MonatomicGas, Polynomial };
  Kind kind = Kind::None;
  Nasa7 polynomial;  // Polynomial: the state's NASA-7 fit, valid from t_low to t_high
};

struct ElementData {
  std::string symbol;
  double isotope_mass = 0.0;   // amu, the most abundant isotope
  double atomic_weight = 0.0;  // amu, the standard atomic weight
  std::string reference;       // the reference state, e.g. "H2(g)", "C(graphite)"
  int atoms = 1;               // atoms of the element in one formula unit of the reference state
  // kJ per mole of formula units of the reference state; NaN where unknown.
  double h298_minus_h0 = 0.0;
  ReferenceIncrement increment;
};

std::span<const ElementData> element_table();

// The element of `symbol` (as written: "Cl", not "CL") in `table`, or nullptr.
const ElementData* find_element(std::string_view symbol, std::span<const ElementData> table = element_table());

// H(T) - H(298.15 K) of the reference state per mole of atoms of the element, in kJ/mol; NaN
// where the table holds no increment at T.
double reference_increment(const ElementData& e, double T);

// One element of a species' composition: its symbol and the number of its atoms.
struct ElementCount {
  std::string symbol;
  int count = 0;
};
using Composition = std::vector<ElementCount>;

// "C1 H2 O1", or "" for an empty composition.
std::string composition_text(const Composition& c);

// Why the composition cannot be written into the mechanism files, or "": a symbol that is not one
// or two letters (the first upper case), a count < 1 or > 999, a symbol given twice.
std::string composition_problem(const Composition& c);

// Why the composition does not fit the species' mass, or "": an element the table does not know,
// or a mass of the composition farther than `tolerance` amu from `mass_amu` both with the most
// abundant isotopes and with the standard atomic weights.
std::string mass_problem(const Composition& c, double mass_amu, double tolerance = 0.01,
                         std::span<const ElementData> table = element_table());

}  // namespace tq::thermo
