#pragma once
// Semiclassical tunnelling through the barrier along the reaction coordinate, and the sum that
// turns the joined per-grain state counts of the coupled modes into the cumulative reaction
// probability N(E).
#include "common/arrays.h"
#include "modes/reaction.h"

namespace tq {

// Probability of crossing the barrier with energy dE in the reaction coordinate above the barrier
// top (negative below it), for effective frequency Omega and diagonal anharmonicity x (cm-1).
// Omega <= 0 gives the classical step; x = 0 gives the parabolic barrier 1/(1+exp(-2 pi dE/Omega)).
// With x != 0 the result saturates at d = Omega^2/(4x): exactly 1 for dE >= d when x > 0, exactly
// 0 for dE <= d when x < 0.
double tunnelling_probability(double dE, double Omega, double x);

// The cumulative reaction probability of the coupled modes on the result grid.
struct CrpCurve {
  Array1<double> crp;         // N(E_i), i = 1..ngrains (zero above)
  Array1<double> increments;  // the per-grain increments of N(E) (grains 1..ngrains); the
                              // grains above keep the joined counts they came with
};

// Rank 0, after the join, from the joined per-grain curves of the coupled modes (state counts,
// mean effective frequency and mean second-order energy; the counts may run beyond ngrains):
// N(E_i) = sum over j <= i with mean_energy(j) <= E_i of
// P((E_i - Vlow) - mean_energy(j), mean_frequency(j), xFF) * counts(j), E_i = (i-1)*dE, for
// i = 1..ngrains; the increments are N(E_i) - N(E_{i-1}), clipped at 0 (N(E_1) for grain 1).
CrpCurve accumulate_crp(const RunContext& ctx, const ReactionCoordinate& rc, double dE, int ngrains,
                        const Array1<double>& counts, const Array1<double>& mean_frequency,
                        const Array1<double>& mean_energy);

}  // namespace tq
