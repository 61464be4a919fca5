#pragma once
// The separable degrees of freedom: every degree of freedom that is not one of the coupled modes,
// each one record of its own kind, parsed once from its type code. They are numbered on from the
// coupled modes, V = n+1 .. n+nsep, in the order of the input, which is the order of folding.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tq {

// Fixed extents of the input's tables: 100 degrees of freedom in all, 100 coefficients of a
// non-rigid torsion's functions.
inline constexpr int kMaxDof = 100;
inline constexpr int kMaxCoef = 100;
// The smallest rotational constant of a symmetric torsion, cm-1 (a moment of inertia of
// 168 576 amu A^2): below it the rotor's levels up to the grid's top are too many to hold. The
// reader's message names it as 0.0001.
inline constexpr double kMinTorsionB = 1e-4;
// What the levels of a torsion on its grid of 501 angles can hold, cm-1 and radians: a rotational
// constant of at most 10000 cm-1 (a moment of inertia of 0.0016858 amu A^2, a tenth of a
// hydrogen molecule's), a barrier and a potential's span over the turn of at most 1e6 cm-1, a
// fold or symmetry number of at most 250 (the grid holds no more periods; a higher one looks like
// 501 minus it), coefficients of at most 1e6 and phases of at most 1000 radians in size. Within
// them the Hamiltonian's elements stay below about 1e9 cm-1, so that its levels keep their
// digits far below a grain, and the free-rotor doublets above the grid's levels stay countable.
inline constexpr double kMaxTorsionB = 1e4;
inline constexpr double kMaxTorsionBarrier = 1e6;
inline constexpr int kMaxTorsionFold = 250;
inline constexpr double kMaxTorsionCoefficient = 1e6;
inline constexpr double kMaxTorsionPhase = 1000.0;
// The rotational constants of the rotors (ROT, QRO, KRO, TOP), cm-1: the range of the torsions'.
inline constexpr double kMinRotorB = kMinTorsionB;
inline constexpr double kMaxRotorB = kMaxTorsionB;
// The smallest frequency of a separate vibration, cm-1.
inline constexpr double kMinVibrationFrequency = 1.0;

// The type codes of the input (DTYPE, folded to upper case first). The reader refuses any other
// before it looks at the values.
inline constexpr std::string_view kDofTypeCodes[] = {"VIB", "ROT", "QRO", "KRO", "BOX",
                                                     "TOP", "HRA", "HRB", "HRC", "HRD"};

// "VIB": a separate anharmonic (Morse-type) vibration, levels We (v+1/2) + Xe (v+1/2)^2.
struct Vibration {
  double We = 0.0;  // harmonic frequency, cm-1
  double Xe = 0.0;  // anharmonicity, cm-1
};

// "ROT": a rotor treated as a continuum of states.
struct ClassicalRotor {
  double I = 0.0;  // moment of inertia, amu A^2
  int sigma = 1;   // symmetry number
  int dim = 1;     // dimension
};

// "QRO": a rotor with quantized levels B J^2 (one dimension) or B J (J+1).
struct QuantizedRotor {
  double I = 0.0;  // moment of inertia, amu A^2
  int sigma = 1;
  int dim = 1;  // 1, 2 or 3
};

// "KRO": the one-dimensional rotor of a quantum number K = -J .. J, levels B K^2.
struct KRotor {
  double I = 0.0;  // moment of inertia, amu A^2
  int sigma = 1;
  int J = 0;
};

// "BOX": a particle in a box, levels q^2 a (q = 1, 2, ...) in each of its dimensions.
struct ParticleInBox {
  double a = 0.0;  // energy unit, cm-1
  int dim = 1;
};

// "TOP": a symmetric top; at most one per run.
struct SymmetricTop {
  double I2D = 0.0, B2 = 0.0;  // the two equal moments: amu A^2 and cm-1
  double I1D = 0.0, B1 = 0.0;  // the unique axis: amu A^2 and cm-1
  int sigma = 1;
};

// "HRA", "HRB", "HRC": a hindered rotor of potential (V0/2)(1 - cos(m phi)) and constant
// rotational constant B, given by two of its frequency, moment and barrier.
struct SymmetricTorsion {
  double frequency = 0.0;   // harmonic torsional frequency m sqrt(V0 B), cm-1
  double V0 = 0.0;          // barrier height, cm-1
  double I = 0.0;           // moment of inertia, amu A^2
  double B = 0.0;           // rotational constant, cm-1
  int fold = 1;             // m, the foldedness of the potential; also the symmetry number used
  int stated_symmetry = 1;  // a symmetry number given separately (else the fold); not used further
};

// One function of the torsion angle of a non-rigid torsion.
struct TorsionFunction {
  std::string form;                  // "VHRD1" ... (folded; 5 characters)
  int symmetry = 1;                  // its own symmetry number
  double phase = 0.0;                // radians
  std::vector<double> coefficients;  // at most kMaxCoef
};

// "HRD": a non-rigid hindered rotor with a general potential and rotational-constant function.
struct NonRigidTorsion {
  TorsionFunction potential;            // V(phi), cm-1
  TorsionFunction rotational_constant;  // B(phi), cm-1, or I(phi), amu A^2
  int sigma = 1;                        // the rotor's symmetry number
};

using DofModel = std::variant<Vibration, ClassicalRotor, QuantizedRotor, KRotor, ParticleInBox, SymmetricTop,
                              SymmetricTorsion, NonRigidTorsion>;

struct SeparableDof {
  int label = 0;  // the number written in its input record, echoed in the summary
  DofModel model;
};

struct SeparableSet {
  std::string rotor_units;  // the input's units of the rotor values, 4 characters, folded
  int first = 1;            // the number V of the first one, n + 1
  std::vector<SeparableDof> dofs;
  int count() const { return static_cast<int>(dofs.size()); }
};

// Visitor of a DofModel from a set of lambdas.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace tq
