#pragma once
// The energy of a state and the derivatives its bound test looks at, kept for one state and
// updated from the modes a move changes, instead of evaluated from scratch over every term.
//
// The energy E(v) is a polynomial in v_i = q_i + 1/2. Moving mode m by s = +-1 changes it by
//     E(v + s e_m) - E(v) = s d_m + x_mm + (cubic and quartic terms that hold m),
// with d_m = dE/dv_m: the second-order part is exact in its Taylor terms (its second derivative
// by v_m is 2 x_mm, the first d_m), and the terms of higher order are taken as the difference of
// their values. The derivatives change by s x_im (i != m) and 2 s x_mm (i = m), plus the change
// of the derivatives of the cubic and quartic terms that hold m. Several modes moved in one
// proposal are taken one after the other, each from the state the ones before it left.
//
// A move thus costs O(n + terms of m) instead of O(n^2 + all terms). The updates round in an
// order of their own, so the values drift from those from scratch by a few units in the last
// place per move; reset_incremental recomputes them from scratch, with the bits of the
// evaluators of energy.h.
#include "common/arrays.h"
#include "modes/energy.h"
#include "modes/move_sampler.h"

namespace tq {

struct IncrementalEnergy {
  LineVector<double> v;   // v_0 = 1, v_i = q_i + 1/2
  LineVector<double> d;   // dE/dv_i at index i - 1, for the walk's expression; lanes n..np-1 hold
                          // +inf, lane np is spare (it takes the terms' places without a mode)
  LineVector<double> d2;  // with cubic and quartic terms: the derivatives of its second-order part
  double E = 0.0;         // the walk's energy above the zero-point level, before the round-off guard
  double E2 = 0.0;        // with cubic and quartic terms: its second-order part, before its guard
};

// The values of state q from scratch: E and E2 with the bits of walk_energy_unguarded and
// second_order_energy_unguarded, d with those of mode_derivatives(_quartic), d2 with those of
// mode_derivatives.
void reset_incremental(const EnergyModel& em, EnergyScratch& s, const Array1<int>& q, IncrementalEnergy& iv);

// The change of E when the k moves are made one after the other; dE2 receives the change of the
// second-order part (the same as the result without cubic and quartic terms). iv is unchanged.
double energy_change(const EnergyModel& em, IncrementalEnergy& iv, const ModeMove* moves, int k, double& dE2);

// The derivatives of the moved state into trial[0 .. np] (np + 1 lanes, laid out as iv.d; its
// padding lanes stay +inf). iv is unchanged.
void moved_derivatives(const EnergyModel& em, IncrementalEnergy& iv, const ModeMove* moves, int k, double* trial);

// Makes the moves: v, d (taken from trial, which receives the old derivatives) and d2; E and E2
// become the moved state's.
void make_moves(const EnergyModel& em, IncrementalEnergy& iv, const ModeMove* moves, int k, LineVector<double>& trial,
                double E, double E2);

}  // namespace tq
