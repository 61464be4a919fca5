#pragma once
// The n coupled anharmonic modes of the second-order energy expression (with optional cubic and
// quartic constants), and the quantities derived once from the input.
#include <string>
#include <vector>

#include "common/arrays.h"
#include "common/context.h"

namespace tq {

// One cubic constant per unordered index triple, indices sorted so that i >= j >= k.
struct CubicTerm {
  int i = 0, j = 0, k = 0;
  double value = 0.0;
};
// One quartic constant per unordered index quadruple, i >= j >= k >= l.
struct QuarticTerm {
  int i = 0, j = 0, k = 0, l = 0;
  double value = 0.0;
};

struct CoupledModeSet {
  int n = 0;
  int ncubic = 0;             // number of cubic records read
  int nquartic = 0;           // number of quartic records read
  std::string Wtype;          // canonical "We", "W0" or "Wf" after reading (2 characters)
  Array1<double> wa, w0, wf;  // harmonic, zero-order and fundamental frequencies, cm-1
  Array2<double> xa;          // anharmonicity matrix, symmetric n x n, cm-1
  // The constants as the input gives them: every unordered index set once (the last record
  // that names it wins), sorted ascending by (i, j, k[, l]) with i >= j >= k >= l, which is the
  // order in which the energy loops meet them. They stand for the fully symmetric dense arrays.
  std::vector<CubicTerm> cubic;
  std::vector<QuarticTerm> quartic;
  // Derived once after input.
  double zpe = 0.0;       // coupled-mode zero-point energy
  double wmin = 10000.0;  // smallest harmonic frequency
  double wa_ave = 0.0, w0_ave = 0.0, wf_ave = 0.0;
};

// Sizes the arrays of the n coupled modes (wa, w0, wf, xa), every value zero and the constant
// lists empty, and sets modes.n. A failed allocation stops the run with
// "*** Not enough memory <name>***".
void allocate_coupled_modes(const RunContext& ctx, CoupledModeSet& modes, int n);

// From the frequency set named by the canonical Wtype ("We", "W0" or "Wf") fills the other two
// sets (any other Wtype derives none), then the zero-point energy of the second-order
// expression, the smallest harmonic frequency (at most 10000) and the means of wa, w0 and wf.
void derive_frequency_sets(CoupledModeSet& modes);

// Morse dissociation energy of mode i, for the report: w0(i)**2 * 0.25 / (-xa(i,i)) when
// xa(i,i) < 0, else 0.
double morse_energy(const CoupledModeSet& modes, int i);

}  // namespace tq
