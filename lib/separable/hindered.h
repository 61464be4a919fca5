#pragma once
// Levels of hindered and non-rigid torsions on a periodic grid, folded into the grains.
//
// A torsion with potential V(phi) and rotational constant B(phi) has the Hamiltonian
// -d/dphi B(phi) d/dphi + V(phi). It is represented on 501 equally spaced angles with the
// first-derivative matrix D of the periodic Fourier grid, H = diag(V) + D'.diag(B).D, and
// diagonalised; the levels inside the energy grid are folded into the per-grain counts.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/arrays.h"
#include "common/context.h"
#include "separable/dof.h"

namespace tq {

constexpr int kTorsionGrid = 501;   // grid points of the torsion angle
constexpr int kTorsionCoefs = 100;  // coefficients of one torsional function

// The forms of a non-rigid torsion's two functions (Vtype, Btype); form k is the k-th word. Each is
// accepted as written here or in upper case.
inline constexpr std::string_view kPotentialForms[] = {"Vhrd1", "Vhrd2", "Vhrd3"};
inline constexpr std::string_view kRotationalForms[] = {"Bhrd1", "Ihrd1"};

// Working storage of the torsion solver, allocated on first use and reused by every torsion
// of the run. Only D survives from one torsion to the next (it is the same for all of them).
struct TorsionWorkspace {
  bool ready = false;
  // D(r, c) of the periodic grid depends on c - r only: Dd[c - r + 500] for c - r = -500..500.
  std::vector<double> Dd;
  std::vector<double> Dpad;       // the same with zeros beyond |c - r| = 500, for whole blocks
  Array2<double> H;               // 501 x 501; its lower triangle holds the Hamiltonian
  Array1<double> Vg, Bg;          // V_i - Vmin and B_i on the grid
  Array1<double> d, e, e2;        // tridiagonal form
  std::vector<double> t;          // D(j,k) B_j for the rows of H being summed
  std::vector<double> E;          // levels E[1..] ascending (E[0] unused), cm-1 above Vmin
  double Vmax = 0.0, Vmin = 0.0;  // extremes of the 0.1-degree scan of the potential
};

// One torsion's two functions, as the fold sees them.
struct TorsionFunctions {
  std::string Vtype, Btype;       // form names ("Vhrd1", ..., "Bhrd1", "Ihrd1")
  int NGV = 1, NGB = 1;           // symmetry numbers of the potential and of the rotational constant
  double Phav = 0.0, Phab = 0.0;  // their phases, radians
  int NVV = 0, NBB = 0;           // numbers of coefficients
  Array1<double> Vc, Bc;          // coefficients 1..100 (cm-1; cm-1 or amu A^2)
};

// Form numbers of the function names (either spelling, "Vhrd1" or "VHRD1"): potential forms
// 1, 2, 3 for "Vhrd1", "Vhrd2", "Vhrd3"; rotational-constant forms 1 for "Bhrd1", 2 for
// "Ihrd1". 0 for any other name.
int potential_form(const std::string& name);
int rotational_form(const std::string& name);

// V(phi) in cm-1 of potential form 1..3 with m coefficients c(1..m) and symmetry number symm.
double torsion_potential(int form, const Array1<double>& c, int m, int symm, double phi);
// B(phi) in cm-1 of rotational-constant form 1..2 with m coefficients c(1..m), symmetry symm.
double torsion_rotational_constant(int form, const Array1<double>& c, int m, int symm, double phi);

// The first angle of the torsion grid where B(phi) of the functions is not a positive finite
// number (a rotational constant or a moment of inertia of zero or below), with B there; nothing
// when B is positive at every angle the levels are computed on.
struct TorsionGridValue {
  double angle_deg = 0.0;  // the grid angle, degrees from the functions' own phase
  double value = 0.0;      // B(phi), cm-1
};
std::optional<TorsionGridValue> unphysical_rotational_constant(const TorsionFunctions& fn);
// The first angle of the torsion grid where B(phi) lies above `highest` cm-1, with B there.
std::optional<TorsionGridValue> rotational_constant_above(const TorsionFunctions& fn, double highest);

// The extremes of the potential on its scan in steps of 0.1 degree from its phase on (the Vmax
// and Vmin of the per-rotor console line). An unknown form gives zeros.
struct PotentialRange {
  double Vmin = 0.0;
  double Vmax = 0.0;
};
PotentialRange torsion_potential_range(const TorsionFunctions& fn);

// Sizes the workspace and computes D; a no-op once done.
void prepare_torsion_workspace(const RunContext& ctx, TorsionWorkspace& ws);

// The lower triangle (k >= l) of H = diag(Vg) + D'.diag(Bg).D into ws.H, each element summed
// as H(k,l) = V_k delta_kl + sum_{j=1..501} (D(j,k) B_j) D(j,l) in the order j = 1..501.
void build_torsion_hamiltonian(TorsionWorkspace& ws);

// The levels of a torsion on the grid: the potential scan (ws.Vmax, ws.Vmin), the grid
// values, H and its 501 eigenvalues into ws.E[1..501]. An unknown form name writes its console
// line and stops this rank.
void torsion_levels(const RunContext& ctx, const TorsionFunctions& fn, TorsionWorkspace& ws);

// Number of levels of E[1..] to fold, for levels up to Emax (E holds at least E[1..501],
// ascending): the levels of E[1..501] at or below Emax, and at least the lowest, whose offset is
// 0 (a torsion whose zero-point level lies above Emax is in its ground state throughout the
// grid); with free_rotor_doublets the grid levels above the topmost degenerate doublet are then
// replaced by free-rotor doublets of constant B0, stored twice each in E, which grows as needed.
int torsion_level_count(const RunContext& ctx, std::vector<double>& E, double Emax, double B0,
                        bool free_rotor_doublets);

// Folds levels E[1..count] (offsets from E[1]) into counts(1..N), dividing by sigma. A level
// whose offset lies at or beyond the top of the grid (or is not a number) adds nothing.
void fold_torsion_levels(const std::vector<double>& E, int count, double dE, int N, double sigma,
                         Array1<double>& counts, Array1<double>& scratch);

// What a torsion's fold found: its zero-point energy (its lowest level above the potential's
// minimum) and its levels E[1..count] (cm-1 above the minimum) that were folded in.
struct TorsionFold {
  double zpe = 0.0;
  int count = 0;
  std::vector<double> levels;
};

// The two functions of a torsion as the fold sees them, and its reference rotational constant
// B0 (for the free-rotor doublets). A non-rigid torsion's reference writes the console line
// "ERROR at INPUT for Bhr or Ihr" when its form is none of the rotational-constant forms (the
// evaluation of the function stops the run later).
TorsionFunctions torsion_functions(const SymmetricTorsion& t, double& B0);
TorsionFunctions torsion_functions(const RunContext& ctx, const NonRigidTorsion& t, double& B0);

// Folds a torsion of functions fn and symmetry number sigma into counts over N grains of size
// dE, using scratch (zero on entry and on exit). Writes the per-rotor console line. The level
// count follows the program's profile.
TorsionFold fold_hindered_rotor(const RunContext& ctx, const TorsionFunctions& fn, double B0, int sigma, double dE,
                                int N, Array1<double>& counts, Array1<double>& scratch, TorsionWorkspace& ws);

}  // namespace tq
