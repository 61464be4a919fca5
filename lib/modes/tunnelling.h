#pragma once
// Semiclassical tunnelling through the barrier along the reaction coordinate, and the sum that
// turns the joined per-grain state counts of the coupled modes into the cumulative reaction
// probability N(E).
#include "common/records.h"

namespace tq {

// Probability of crossing the barrier with energy dE in the reaction coordinate above the barrier
// top (negative below it), for effective frequency Omega and diagonal anharmonicity x (cm-1).
// Omega <= 0 gives the classical step; x = 0 gives the parabolic barrier 1/(1+exp(-2 pi dE/Omega)).
// With x != 0 the result saturates at d = Omega^2/(4x): exactly 1 for dE >= d when x > 0, exactly
// 0 for dE <= d when x < 0.
double tunnelling_probability(double dE, double Omega, double x);

// Rank 0, after the join: SS(i) = N(E_i) = sum over j <= i with EVtot(j) <= E_i of
// P((E_i - Vlow) - EVtot(j), TTFtot(j), xFF) * Ttot(j), E_i = (i-1)*dE, for i = 1..ngrains.
// Then Ttot(i) becomes the increment SS(i) - SS(i-1), clipped at 0 (Ttot(1) = SS(1)), and AT is
// cleared, over grains 1..ngrains; the grains above are left alone.
void accumulate_crp(const RunInput& in, const GrainGrid& grid, WalkArrays& arr);

}  // namespace tq
