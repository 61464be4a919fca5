#pragma once
// Energy of a vibrational state of the coupled modes above their zero-point level, and the test
// that rejects a state lying beyond the turning point of some mode, in the second-order form and
// in the form with cubic and quartic constants.
//
// The expressions are evaluated from an evaluation plan built once from the CoupledModeSet: the
// terms of the energy sums in the order in which the loops over i >= j >= k >= l meet them, the
// state-independent zero-point sums, and per mode the partial-sum lists of the derivative.
// Only the constants the input gives are held (memory grows with their number, not with n^4),
// and every sum is accumulated term by term in the loops' own order, so the results carry
// exactly the bits of the loops over the fully symmetric dense arrays (an exact-zero constant
// adds an exact zero, so leaving it out changes nothing).
#include <vector>

#include "common/arrays.h"
#include "modes/coupled_modes.h"

namespace tq {

// One term of a second-order energy sum: (v_a * v_b) * c, with v_0 = 1.
struct EnergyTerm2 {
  int a = 0, b = 0;
  double c = 0.0;
};
// One term of the energy with cubic and quartic constants: (((v_a * v_b) * v_c) * v_d) * c,
// with v_0 = 1 standing in for the indices that a lower-order term lacks.
struct EnergyTerm4 {
  int a = 0, b = 0, c = 0, d = 0;
  double coef = 0.0;
};
// One term of a partial sum of a mode's derivative: v_a * c (one index), (v_a * c) * v_b (two),
// or ((v_a * v_b) * v_c) * coef (three).
struct DerivTerm1 {
  int a = 0;
  double c = 0.0;
};
struct DerivTerm2 {
  int a = 0, b = 0;
  double c = 0.0;
};
struct DerivTerm3 {
  int a = 0, b = 0, c = 0;
  double coef = 0.0;
};
// A cubic or quartic term seen from one of its modes m: coef v_m^mult v_o[0] v_o[1] v_o[2], with
// o[p] = 0 (v_0 = 1) for the places the term lacks; lane[p] is the derivative lane of mode o[p]
// (o[p] - 1), or the spare lane np for a place the term lacks.
struct ModeTerm {
  double coef = 0.0;
  int mult = 0;
  int o[3] = {0, 0, 0};
  int lane[3] = {0, 0, 0};
};
struct EnergyModel {
  int n = 0;
  bool quartic = false;  // selection rule: cubic or quartic records were read (even zero ones)

  // Second-order energy: terms in loop order (i ascending; wa(i), then xa(j,i) for j = i..n)
  // and the zero-point sum Z of the same loop.
  std::vector<EnergyTerm2> e2;
  double Z2 = 0.0;
  // Energy with cubic and quartic terms: terms in lexicographic order of (i, j, k, l), every
  // index set before its extensions, and its zero-point sum.
  std::vector<EnergyTerm4> e4;
  double Z4 = 0.0;

  // Second-order derivative: d_i = wa(i) + v_i*xa(i,i), then += v_j*xa(j,i) for j = 1..n.
  // xt(j, i) = xa(j, i) stored with i fastest, so that all modes advance together; the mode
  // index is padded to np, a multiple of 8.
  int np = 0;
  std::vector<double> wa, xd;  // wa(i), xa(i,i) at index i-1
  std::vector<double> xt;      // (i-1) + np*(j-1) -> xa(j, i)
  std::vector<double> xo;      // (i-1) + np*(m-1) -> xa(i, m) for m != i, 0 on the diagonal

  // Derivative with cubic and quartic terms, per mode i: J = za(iiii); L = ya(iii) + v_j za(iiij);
  // M = xa(ii) + v_k ya(iik) + (v_l za(iilm)) v_m; P = wa(i) + v_m xa(im) + (v_R ya(iRS)) v_S
  // + ((v_U v_W) v_Y) za(iUWY). The lists of mode i are entries *_start[i-1] .. *_start[i]-1.
  std::vector<double> J, L0;
  std::vector<DerivTerm1> L_za, M_ya;
  std::vector<DerivTerm2> M_za, P_ya;
  std::vector<DerivTerm3> P_za;
  std::vector<int> L_za_start, M_ya_start, M_za_start, P_ya_start, P_za_start;

  // For an energy updated one mode at a time (incremental_energy.h): the change of every
  // second-order derivative when v_m rises by one, xu((i-1) + np*(m-1)) = xa(i,m) for i != m and
  // 2 xa(m,m) for i = m; and the nonzero cubic and quartic terms seen from each of their modes,
  // those of mode i at mode_terms_start[i-1] .. mode_terms_start[i]-1.
  std::vector<double> xu;
  std::vector<double> xu_largest;  // per mode m: the largest |xu(i, m)|, i = 1..n
  std::vector<ModeTerm> mode_terms;
  std::vector<int> mode_terms_start;
};

// Working storage of one evaluator (v_0 = 1, v_i = q_i + 1/2; the modes' derivatives). Each
// walker owns its own, so that the model is only read during the walk.
struct EnergyScratch {
  LineVector<double> v, d;
};
EnergyScratch make_energy_scratch(const EnergyModel& em);

// Builds the evaluation plan from modes (n, wa, xa, cubic, quartic, ncubic, nquartic). Indices of
// a cubic or quartic record are taken as an unordered set; a set named twice keeps the later
// value; a record naming a mode outside 1..n is ignored.
EnergyModel build_energy_model(const CoupledModeSet& modes);

// Second-order energy of state q above the zero-point level (round-off guard: a result in
// [-1e-5, 0) is 0).
double state_energy(const EnergyModel& em, EnergyScratch& s, const Array1<int>& q);
// Energy with the cubic and quartic terms (round-off guard [-1e-4, 0)).
double state_energy_quartic(const EnergyModel& em, EnergyScratch& s, const Array1<int>& q);
// 1 if the derivative of the second-order energy with respect to some v_i is <= 0, else 0.
int unbound_state(const EnergyModel& em, EnergyScratch& s, const Array1<int>& q);
// The same test on the expression with cubic and quartic terms.
int unbound_state_quartic(const EnergyModel& em, EnergyScratch& s, const Array1<int>& q);

// The derivatives d_i of the two expressions for i = 1..n, into d(1..n) (resized as needed);
// the unbound tests are "some d_i <= 0".
void mode_derivatives(const EnergyModel& em, EnergyScratch& s, const Array1<int>& q, Array1<double>& d);
void mode_derivatives_quartic(const EnergyModel& em, EnergyScratch& s, const Array1<int>& q, Array1<double>& d);

// The pair chosen by the selection rule, as the walk and the starting-point search use them.
double walk_energy(const EnergyModel& em, EnergyScratch& s, const Array1<int>& q);
// The round-off guards: a second-order energy in [-1e-5, 0) is 0, one with cubic and quartic
// terms in [-1e-4, 0).
inline constexpr double kSecondOrderGuard = 1e-5, kQuarticGuard = 1e-4;
inline double guarded_energy(double r, double guard) { return r >= -guard && r < 0.0 ? 0.0 : r; }
// The guard of the expression the selection rule chooses.
inline double walk_energy_guard(const EnergyModel& em) { return em.quartic ? kQuarticGuard : kSecondOrderGuard; }
inline double guard_walk_energy(const EnergyModel& em, double r) { return guarded_energy(r, walk_energy_guard(em)); }
inline double guard_second_order_energy(double r) { return guarded_energy(r, kSecondOrderGuard); }
// The energies before their guards: walk_energy is guard_walk_energy(em, walk_energy_unguarded(em,
// s, q)) and state_energy guard_second_order_energy(second_order_energy_unguarded(em, s, q)),
// bit for bit.
double walk_energy_unguarded(const EnergyModel& em, EnergyScratch& s, const Array1<int>& q);
double second_order_energy_unguarded(const EnergyModel& em, EnergyScratch& s, const Array1<int>& q);
int walk_unbound(const EnergyModel& em, EnergyScratch& s, const Array1<int>& q);

}  // namespace tq
