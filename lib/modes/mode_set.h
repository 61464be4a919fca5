#pragma once
// The coupled-mode set: allocation and the quantities derived once from the input.
#include "common/context.h"
#include "common/records.h"

namespace tq {

// Sizes the arrays of the n coupled modes, in the order nv, nvold, wa, w0, wf, xa, the cubic and
// the quartic constants, D, XI; every value is zero and the constant lists are empty. Sets
// modes.n. A failed allocation stops the run with "*** Not enough memory <name>***".
void allocate_coupled_modes(RunContext& ctx, CoupledModeSet& modes, int n);

// From the frequency set named by the canonical Wtype ("We", "W0" or "Wf") fills the other two
// sets (any other Wtype derives none), then the zero-point energy of the second-order
// expression, the smallest harmonic frequency (at most 10000) and the means of wa, w0 and wf.
void derive_frequency_sets(CoupledModeSet& modes);

// Morse dissociation energies for the report: D(i) = w0(i)**2 * 0.25 / (-xa(i,i)) when
// xa(i,i) < 0, else 0.
void compute_morse_energies(CoupledModeSet& modes);

}  // namespace tq
