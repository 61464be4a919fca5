#pragma once
// Convolution of the separable degrees of freedom into the per-grain counts of the coupled
// modes, and the total zero-point energy.
//
// Every fold works on grains 1..N of `counts` (grain k at energy (k-1)*dE above the zero of the
// counts) with `scratch` as an accumulator that is zero on entry and on exit. A level of energy
// eps above the lowest level of the degree of freedom lands nearest_int(eps/dE) grains higher.
#include <vector>

#include "common/arrays.h"
#include "common/context.h"
#include "separable/dof.h"
#include "separable/hindered.h"

namespace tq {

// ln Gamma(x) by the shifted Stirling series; 0 for x <= 0.
double ln_gamma(double x);

// One level of offset L (grains) and weight g: scratch(k) += g * src(k - L) for every k = 1..N
// with 1 <= k - L <= N. Offsets at or beyond N (either sign) add nothing.
void shift_and_add(int L, double g, int N, const Array1<double>& src, Array1<double>& scratch);

// End of a fold: counts(k) = (counts(k) + scratch(k)) / sigma, scratch(k) = 0 for k = 1..N.
void finish_fold(int N, double sigma, Array1<double>& counts, Array1<double>& scratch);

// "VIB": Morse-type vibration, levels We (v+1/2) + Xe (v+1/2)^2. Writes the list-directed record
// "NMAX=" vmax to the console. Returns the zero-point energy 0.5 We + 0.25 Xe.
double fold_vibration(const RunContext& ctx, double dE, int N, double We, double Xe, Array1<double>& counts,
                      Array1<double>& scratch);

// "QRO": quantized rotor of rotational constant B (cm-1), dimension d (1, 2 or 3; any other
// dimension adds no excited level) and symmetry number sigma.
void fold_quantized_rotor(double dE, int N, double B, int d, int sigma, Array1<double>& counts,
                          Array1<double>& scratch);

// "KRO": K-rotor, K = -J..J with levels B K^2; J <= 0 (or no level in the grid) leaves the counts
// as they are.
void fold_k_rotor(double dE, int N, double B, int J, int sigma, Array1<double>& counts, Array1<double>& scratch);

// Per-grain counts of a classical rotor alone: R(1) = 1, R(i) = W((i-1) dE) - W((i-2) dE), with
// the continuum sum of states W(E) = c sqrt(E^d / B^d) = c (E/B)^(d/2),
// c = Gamma(d/2) / (sigma Gamma(d/2 + 1)). R must hold at least N grains.
void classical_rotor_counts(double dE, int N, double B, int d, int sigma, Array1<double>& R);

// "ROT": classical rotor, counts'(i) = sum_{k=1..i} counts(k) R(i-k+1). Allocates the N rotor
// counts for the duration of the fold ("*** Not enough memory R***" on failure).
void fold_classical_rotor(const RunContext& ctx, double dE, int N, double B, int d, int sigma, Array1<double>& counts,
                          Array1<double>& scratch);

// "BOX": particle in a box, levels q^2 a (q = 1, 2, ...), d dimensions folded one after the other.
void fold_box(double dE, int N, double a, int d, Array1<double>& counts, Array1<double>& scratch);

// "TOP": symmetric top with constants B2 (two equal moments) and B1 (unique axis), symmetry number
// sigma, folded over the first ngrains grains only; levels above (ngrains-1)*dE are skipped.
void fold_symmetric_top(double dE, int ngrains, double B2, double B1, int sigma, Array1<double>& counts,
                        Array1<double>& scratch);

// The counts of the whole system and what the folds found.
struct ConvolvedCounts {
  Array1<double> counts;              // per grain, over the N grains folded
  double total_zpe = 0.0;             // coupled modes, separate vibrations and torsions
  std::vector<TorsionFold> torsions;  // one per torsion, in input order
};

// The convolution step (rank 0): folds the separable degrees of freedom in input order into the
// per-grain counts (all N = counts.size() grains; the symmetric top over the first ngrains),
// starting the total zero-point energy from coupled_zpe. A degree of freedom the dispatch does
// not know writes the failure block to the console and the report and stops this rank.
ConvolvedCounts convolve_separable(const RunContext& ctx, const SeparableSet& separable, double coupled_zpe, double dE,
                                   int ngrains, Array1<double> counts);

// The "TOTAL ZPEanh: " records on the two result tables and the report, in their fixed order.
void write_total_zpe(const RunContext& ctx, double total_zpe);

}  // namespace tq
