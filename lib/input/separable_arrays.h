#pragma once
// Storage of the separable degrees of freedom V = n+1 .. n+nsep.
#include "common/context.h"
#include "common/records.h"

namespace tq {

// Fixed extents of the type, form and coefficient tables: 100 degrees of freedom, 100
// coefficients of a non-rigid rotor's functions.
inline constexpr int kMaxDof = 100;
inline constexpr int kMaxCoef = 100;

// Sizes the parallel arrays of the separable degrees of freedom to n+nsep elements, in the order
// HRfreq, HRVo, HRI, HRB, HRzpe, Phav, Phab, RI, RJ, NG, IMAX, NVV, NBB, NGV, NGB, NSIG, MODE,
// NRSN, IDIM, all zero; then the tables DTYPE (3 blanks), Vtype, Btype (5 blanks) of kMaxDof
// entries and Vcoef, Bcoef of kMaxDof x kMaxCoef zeros. Sets sep.n and sep.nsep and clears the
// symmetric top. A failed allocation stops the run with "*** Not enough memory <name>***".
void allocate_separable_arrays(RunContext& ctx, SeparableDofs& sep, int n, int nsep);

}  // namespace tq
