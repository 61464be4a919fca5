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
// A proposal thus costs O(moved modes x (moved modes + terms of each)) for its energy and, once
// accepted, O(moved modes x n) for the derivatives, instead of O(n^2 + all terms). Whether the
// moved state is bound is first judged from a floor of its derivatives (the smallest derivative
// of the state, less the most each move can lower one), which settles it without the
// derivatives of the moved state but near a turning point.
//
// The updates round in an order of their own, so the values drift from those from scratch by a
// few units in the last place per move; reset_incremental recomputes them from scratch, with the
// bits of the evaluators of energy.h.
#include "common/arrays.h"
#include "modes/energy.h"
#include "modes/move_sampler.h"

namespace tq {

struct IncrementalEnergy {
  LineVector<double> v;   // v_0 = 1, v_i = q_i + 1/2
  LineVector<double> d;   // dE/dv_i at index i - 1, for the walk's expression; lanes n..np-1 hold
                          // +inf, lane np is spare (it takes the terms' places without a mode)
  LineVector<double> d2;  // with cubic and quartic terms: the derivatives of its second-order part
  double dmin = 0.0;      // at most the smallest of d_1..d_n (a floor of them)
  double E = 0.0;         // the walk's energy above the zero-point level, before the round-off guard
  double E2 = 0.0;        // with cubic and quartic terms: its second-order part, before its guard
};

// The values of state q from scratch: E and E2 with the bits of walk_energy_unguarded and
// second_order_energy_unguarded, d with those of mode_derivatives(_quartic), d2 with those of
// mode_derivatives.
void reset_incremental(const EnergyModel& em, EnergyScratch& s, const Array1<int>& q, IncrementalEnergy& iv);

// The moves of a proposal from state q (the state of iv), drawn from the stream as draw_moves
// draws them and without a move down of a zero (which stays zero), into moves (room for n);
// returns their number. dE2 receives the change of the second-order energy they make, as
// second_order_change gives it.
inline int propose_moves(const EnergyModel& em, const MoveSampler& s, RandomStream& stream, const Array1<int>& q,
                         const IncrementalEnergy& iv, ModeMove* moves, double& dE2);

// The change of the second-order part of the energy (the whole energy without cubic and quartic
// terms) and of its cubic and quartic terms (0 without them), when the k moves are made one
// after the other. iv is unchanged.
double second_order_change(const EnergyModel& em, const IncrementalEnergy& iv, const ModeMove* moves, int k);
double high_order_change(const EnergyModel& em, IncrementalEnergy& iv, const ModeMove* moves, int k);

// At most the smallest derivative of the moved state: iv.dmin less, for each move, the largest
// change of a second-order derivative it makes and every change of a cubic or quartic one.
inline double moved_derivative_floor(const EnergyModel& em, IncrementalEnergy& iv, const ModeMove* moves, int k);
// Its part of the cubic and quartic terms: the sum of the changes they make, as magnitudes.
double high_order_floor(const EnergyModel& em, IncrementalEnergy& iv, const ModeMove* moves, int k);

// The derivatives of a proposal's moved state, once they have been computed.
struct MovedDerivatives {
  LineVector<double> d;   // np + 1 lanes, laid out as IncrementalEnergy::d
  double smallest = 0.0;  // of d_1..d_n
  bool valid = false;     // d belongs to the proposal being decided
};

// The derivatives of the moved state (its padding lanes stay +inf), and their smallest. iv is
// unchanged.
void moved_derivatives(const EnergyModel& em, IncrementalEnergy& iv, const ModeMove* moves, int k,
                       MovedDerivatives& out);

// Makes the moves: v, d and d2; E and E2 become the moved state's. d is taken from `moved` when
// it is valid (which it is no longer afterwards), else updated to the bits moved_derivatives
// gives, and dmin then goes down by the most the moves can lower a derivative.
void make_moves(const EnergyModel& em, IncrementalEnergy& iv, const ModeMove* moves, int k, double E, double E2,
                MovedDerivatives& moved);

// Raises dmin to the smallest of the derivatives (O(n): when the floor no longer settles a bound
// test).
void least_derivative(const EnergyModel& em, IncrementalEnergy& iv);

// ----- the parts of a step, inline -----

// The second-order change of move a after moves 0..a-1: s d_m + x_mm (s^2 = 1), with d_m (from
// g) raised by the modes moved before m.
inline double second_order_move(const EnergyModel& em, const double* g, const ModeMove* moves, int a) {
  const std::size_t np = static_cast<std::size_t>(em.np);
  const int m = moves[a].mode;
  double dm = g[m - 1];
  for (int b = 0; b < a; ++b)
    dm += static_cast<double>(moves[b].step) *
          em.xt[static_cast<std::size_t>(m - 1) + np * static_cast<std::size_t>(moves[b].mode - 1)];
  return static_cast<double>(moves[a].step) * dm + em.xd[static_cast<std::size_t>(m - 1)];
}

inline int propose_moves(const EnergyModel& em, const MoveSampler& s, RandomStream& stream, const Array1<int>& q,
                         const IncrementalEnergy& iv, ModeMove* moves, double& dE2) {
  const int n = s.n;
  const double* g = em.quartic ? iv.d2.data() : iv.d.data();
  int next = 0, k = 0;
  double e2 = 0.0;
  for (;;) {
    const std::int32_t value = shuffled_value(stream);
    const double r = deviate_of(value);
    if (r <= s.pow[static_cast<std::size_t>(n - next)]) break;  // the modes left stay
    const MoveGap x = gap_of(s, value, r);
    next += x.stay + 1;
    // A zero drawn down stays: the move is written and then not counted, without a branch on
    // the direction (a fair coin), and its change is added as an exact zero.
    moves[k] = {next, x.step};
    const int kept = static_cast<int>((x.step > 0) | (q(next) > 0));
    e2 += second_order_move(em, g, moves, k) * static_cast<double>(kept);
    k += kept;
  }
  dE2 = e2;
  return k;
}

inline double moved_derivative_floor(const EnergyModel& em, IncrementalEnergy& iv, const ModeMove* moves, int k) {
  double floor = iv.dmin;
  for (int a = 0; a < k; ++a) floor -= em.xu_largest[static_cast<std::size_t>(moves[a].mode - 1)];
  return em.mode_terms.empty() ? floor : floor - high_order_floor(em, iv, moves, k);
}

}  // namespace tq
