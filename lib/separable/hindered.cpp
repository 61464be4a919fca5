#include "separable/hindered.h"

#include <cmath>
#include <cstring>
#include <iostream>
#include <new>

#include "common/constants.h"
#include "common/format.h"
#include "common/nint.h"
#include "common/text.h"
#include "separable/eigen.h"

namespace tq {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kScanStep = 0.0017453292519943296;  // pi/1800, 0.1 degree
constexpr double kGridStep = 0.012541288038282607;   // 2 pi/501
constexpr int kDiff = kTorsionGrid - 1;              // largest |c - r| of D, 500
constexpr int kDpad = 16;                            // zeros on either side of the padded D
constexpr int kHamRows = 4, kHamCols = 4;            // block of H summed at once

// Blank-padded comparison of a form name with one spelling and its upper-case form.
bool form_named(const std::string& field, std::string_view mixed) {
  std::string name = field;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  std::string upper(mixed);
  for (char& ch : upper) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
  }
  return name == mixed || name == upper;
}

// The reference constant B0 of a non-rigid rotor, for the free-rotor doublets: c1 of a
// rotational-constant function, 16.85763/c1 of a moment-of-inertia function.
double hrd_reference_constant(const RunContext& ctx, const TorsionFunctions& fn) {
  if (form_named(fn.Btype, "Bhrd1") || form_named(fn.Btype, "Bhrd2")) return fn.Bc(1);
  if (form_named(fn.Btype, "Ihrd1") || form_named(fn.Btype, "Ihrd2")) return kBI / fn.Bc(1);
  // Not fatal here: the evaluation of B on the grid stops the run.
  write_records(ctx, Channel::console, {{"ERROR at INPUT for Bhr or Ihr"}});
  return 0.0;
}

// Number of coefficients actually held for a function (the tables have 100 per rotor).
int held(int m) { return m < kTorsionCoefs ? m : kTorsionCoefs; }

// The number of the form a name gives (1, 2, ...), 0 for none of them.
int form_number(const std::string& name, Spellings forms) {
  for (std::size_t k = 0; k < forms.size(); ++k)
    if (form_named(name, forms[k])) return static_cast<int>(k) + 1;
  return 0;
}

}  // namespace

int potential_form(const std::string& name) { return form_number(name, kPotentialForms); }

int rotational_form(const std::string& name) { return form_number(name, kRotationalForms); }

double torsion_potential(int form, const Array1<double>& c, int m, int symm, double phi) {
  m = held(m);
  double v = 0.0;
  switch (form) {
    case 1:
      for (int i = 1; i <= m; ++i) v = v + (c(i) / 2.0) * (1.0 - std::cos(static_cast<double>(i * symm) * phi));
      break;
    case 2:
      v = c(1);
      for (int i = 2; i <= m; ++i) v = v + c(i) * std::cos(static_cast<double>((i - 1) * symm) * phi);
      break;
    case 3: {
      const int h = (m + 1) / 2;
      v = c(1);
      for (int i = 2; i <= m; ++i) {
        const double f = i <= h ? std::cos(static_cast<double>((i - 1) * symm) * phi)
                                : std::sin(static_cast<double>((i - h) * symm) * phi);
        v = v + c(i) * f;
      }
      break;
    }
    default:
      break;
  }
  return v;
}

double torsion_rotational_constant(int form, const Array1<double>& c, int m, int symm, double phi) {
  m = held(m);
  double b = c(1);
  for (int i = 2; i <= m; ++i) b = b + c(i) * std::cos(static_cast<double>((i - 1) * symm) * phi);
  if (form == 2) return kBI / b;  // b was the moment of inertia
  return b;
}

std::optional<TorsionGridValue> unphysical_rotational_constant(const TorsionFunctions& fn) {
  const int bform = rotational_form(fn.Btype);
  for (int i = 1; i <= kTorsionGrid; ++i) {
    const double phi = static_cast<double>(i) * kGridStep;
    const double b = torsion_rotational_constant(bform, fn.Bc, fn.NBB, fn.NGB, phi + fn.Phab);
    if (!(b > 0.0) || !std::isfinite(b)) return TorsionGridValue{static_cast<double>(i) * (360.0 / kTorsionGrid), b};
  }
  return std::nullopt;
}

std::optional<TorsionGridValue> rotational_constant_above(const TorsionFunctions& fn, double highest) {
  const int bform = rotational_form(fn.Btype);
  for (int i = 1; i <= kTorsionGrid; ++i) {
    const double phi = static_cast<double>(i) * kGridStep;
    const double b = torsion_rotational_constant(bform, fn.Bc, fn.NBB, fn.NGB, phi + fn.Phab);
    if (b > highest) return TorsionGridValue{static_cast<double>(i) * (360.0 / kTorsionGrid), b};
  }
  return std::nullopt;
}

PotentialRange torsion_potential_range(const TorsionFunctions& fn) {
  const int vform = potential_form(fn.Vtype);
  double Vmax = torsion_potential(vform, fn.Vc, fn.NVV, fn.NGV, fn.Phav);
  double Vmin = Vmax;
  for (int j = 1; j <= 3600; ++j) {
    const double v = torsion_potential(vform, fn.Vc, fn.NVV, fn.NGV, fn.Phav + static_cast<double>(j) * kScanStep);
    if (v > Vmax) Vmax = v;
    if (v < Vmin) Vmin = v;
  }
  return {Vmin, Vmax};
}

void prepare_torsion_workspace(const RunContext& ctx, TorsionWorkspace& ws) {
  if (ws.ready) return;
  allocate_or_stop(ctx, "D", [&] { ws.Dd.assign(2 * kDiff + 1, 0.0); });
  allocate_or_stop(ctx, "H", [&] {
    ws.H.assign(kTorsionGrid, kTorsionGrid, 0.0);
    ws.Vg.assign(kTorsionGrid);
    ws.Bg.assign(kTorsionGrid);
    ws.d.assign(kTorsionGrid);
    ws.e.assign(kTorsionGrid);
    ws.e2.assign(kTorsionGrid);
    ws.Dpad.assign(2 * (kDiff + kDpad) + 1, 0.0);
    ws.t.assign(static_cast<std::size_t>(kHamRows) * kTorsionGrid, 0.0);
    ws.E.reserve(4 * kTorsionGrid);
  });
  // D(j,k) = (-1)^(j-k) / (2 sin((j-k) pi/501)), D(j,j) = 0, stored by c - r = k - j.
  for (int m = -kDiff; m <= kDiff; ++m) {
    double v = 0.0;
    if (m != 0) {
      const int jk = -m;  // j - k
      const double sign = (jk % 2 == 0) ? 1.0 : -1.0;
      v = sign / (2.0 * std::sin(static_cast<double>(jk) * kPi / static_cast<double>(kTorsionGrid)));
    }
    ws.Dd[static_cast<std::size_t>(m + kDiff)] = v;
    ws.Dpad[static_cast<std::size_t>(m + kDiff + kDpad)] = v;
  }
  ws.ready = true;
}

namespace {

// Two lanes of doubles; each lane's arithmetic is the plain IEEE operation of one element.
typedef double Lanes __attribute__((vector_size(16)));

Lanes load_lanes(const double* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// One RK x (2 CP) block of H, rows k0.., columns l0..: every element is its own accumulator and
// receives the terms (D(j,k) B_j) D(j,l) in the order j = 1..501, so the block carries the bits
// of the plain triple loop; the block form only reuses each loaded D(j,l) for RK rows and each
// D(j,k) B_j for 2 CP columns. Elements outside the lower triangle or the grid are not stored.
template <int RK, int CP>
void hamiltonian_block(TorsionWorkspace& ws, const double* t, int k0, int l0) {
  constexpr int n = kTorsionGrid;
  const double* Dp = ws.Dpad.data() + (kDiff + kDpad);  // Dp[c - r] = D(r, c)
  Lanes a[RK][CP];
  for (int r = 0; r < RK; ++r)
    for (int c = 0; c < CP; ++c) a[r][c] = Lanes{0.0, 0.0};
  for (int j = 1; j <= n; ++j) {
    const double* Dj = Dp + (l0 - j);  // Dj[c] = D(j, l0 + c)
    Lanes dj[CP];
    for (int c = 0; c < CP; ++c) dj[c] = load_lanes(Dj + 2 * c);
    for (int r = 0; r < RK; ++r) {
      const double tr = t[r * n + (j - 1)];
      const Lanes tv = {tr, tr};
      for (int c = 0; c < CP; ++c) a[r][c] = a[r][c] + tv * dj[c];
    }
  }
  for (int r = 0; r < RK; ++r) {
    const int k = k0 + r;
    if (k > n) break;
    for (int c = 0; c < 2 * CP; ++c) {
      const int l = l0 + c;
      if (l > k) break;
      const double h = a[r][c / 2][c % 2];
      ws.H(k, l) = l == k ? ws.Vg(k) + h : h;
    }
  }
}

}  // namespace

void build_torsion_hamiltonian(TorsionWorkspace& ws) {
  constexpr int n = kTorsionGrid;
  constexpr int RK = kHamRows, CL = kHamCols;
  const double* Dd = ws.Dd.data() + kDiff;  // Dd[c - r] = D(r, c)
  double* t = ws.t.data();                  // t[r*n + j-1] = D(j, k0 + r) B_j
  for (int k0 = 1; k0 <= n; k0 += RK) {
    for (int r = 0; r < RK; ++r) {
      const int k = k0 + r;
      for (int j = 1; j <= n; ++j) t[r * n + (j - 1)] = k <= n ? Dd[k - j] * ws.Bg(j) : 0.0;
    }
    const int ltop = k0 + RK - 1 < n ? k0 + RK - 1 : n;
    for (int l0 = 1; l0 <= ltop; l0 += CL) hamiltonian_block<RK, CL / 2>(ws, t, k0, l0);
  }
}

void torsion_levels(const RunContext& ctx, const TorsionFunctions& fn, TorsionWorkspace& ws) {
  prepare_torsion_workspace(ctx, ws);
  // The range of the potential on a 0.1-degree scan from its phase on.
  const int vform = potential_form(fn.Vtype);
  if (vform == 0) stop_this_rank(ctx, {Channel::console}, {{"ERROR at INPUT for torsional function = Vhrd"}});
  const PotentialRange range = torsion_potential_range(fn);
  ws.Vmax = range.Vmax;
  ws.Vmin = range.Vmin;
  const double Vmin = range.Vmin;
  // Grid values, energies from Vmin.
  const int bform = rotational_form(fn.Btype);
  if (bform == 0) stop_this_rank(ctx, {Channel::console}, {{"ERROR at INPUT for Bhrd or Ihrd"}});
  for (int i = 1; i <= kTorsionGrid; ++i) {
    const double phi = static_cast<double>(i) * kGridStep;
    ws.Vg(i) = torsion_potential(vform, fn.Vc, fn.NVV, fn.NGV, phi + fn.Phav) - Vmin;
    ws.Bg(i) = torsion_rotational_constant(bform, fn.Bc, fn.NBB, fn.NGB, phi + fn.Phab);
  }
  // H = diag(V) + D'.diag(B).D (D is in the workspace).
  build_torsion_hamiltonian(ws);
  // Its eigenvalues, ascending. A failure to converge within 30 iterations is not acted on.
  householder_tridiagonal(kTorsionGrid, ws.H, ws.d, ws.e, ws.e2);
  (void)ql_implicit_eigenvalues(kTorsionGrid, ws.d, ws.e);
  allocate_or_stop(ctx, "E", [&] { ws.E.assign(static_cast<std::size_t>(kTorsionGrid) + 1, 0.0); });
  for (int i = 1; i <= kTorsionGrid; ++i) ws.E[static_cast<std::size_t>(i)] = ws.d(i);
}

int torsion_level_count(const RunContext& ctx, std::vector<double>& E, double Emax, double B0,
                        bool free_rotor_doublets) {
  int i = kTorsionGrid;
  while (i >= 1 && !(E[static_cast<std::size_t>(i)] <= Emax)) --i;
  if (i < 1 && std::isfinite(E[1])) i = 1;
  if (!free_rotor_doublets || i < 3) return i;
  // Topmost pair of neighbours that round to the same integer, with a level below it to
  // take the free-rotor quantum number from.
  int j = i;
  while (j >= 3 && nearest_int(E[static_cast<std::size_t>(j)]) != nearest_int(E[static_cast<std::size_t>(j - 1)])) --j;
  // Without such a pair, or without a positive B0 to space the doublets, the grid levels stand.
  if (j < 3 || !(B0 > 0.0)) return i;
  const double Ej1 = E[static_cast<std::size_t>(j - 1)];
  const double Ej2 = E[static_cast<std::size_t>(j - 2)];
  const int g = nearest_int(((Ej1 - Ej2) / B0 - 1.0) / 2.0);  // quantum number of level j-2
  const double d = Ej2 - B0 * (static_cast<double>(g) * static_cast<double>(g));
  int count = j;
  std::size_t pos = static_cast<std::size_t>(j);
  allocate_or_stop(ctx, "E", [&] {
    for (int J = g + 2;; ++J) {
      const double Ed = d + B0 * (static_cast<double>(J) * static_cast<double>(J));
      for (int copy = 0; copy < 2; ++copy) {
        ++pos;
        if (pos < E.size()) {
          E[pos] = Ed;
        } else {
          E.push_back(Ed);
        }
      }
      if (!(Ed <= Emax)) break;
      count += 2;
    }
  });
  return count;
}

void fold_torsion_levels(const std::vector<double>& E, int count, double dE, int N, double sigma,
                         Array1<double>& counts, Array1<double>& scratch) {
  const double E1 = E[1];
  double* at = scratch.data1() - 1;  // at[k] = scratch(k)
  const double* tt = counts.data1() - 1;
  for (int i = 1; i <= count; ++i) {
    // nearest_int keeps any offset inside the int range; the bounds of the target grains k with
    // 1 <= k - L <= N inside 1..N are formed wider, so that no offset overflows them.
    const long long L = nearest_int((E[static_cast<std::size_t>(i)] - E1) / dE);
    const long long kmin = L >= 0 ? 1 + L : 1;
    const long long kmax = L >= 0 ? N : N + L;
    for (long long k = kmin; k <= kmax; ++k) at[k] = at[k] + tt[k - L];
  }
  for (int k = 1; k <= N; ++k) {
    counts(k) = scratch(k) / sigma;
    scratch(k) = 0.0;
  }
}

TorsionFunctions torsion_functions(const SymmetricTorsion& t, double& B0) {
  // (V0/2)(1 - cos(m phi)) with a constant B, both without phase.
  TorsionFunctions fn;
  fn.Vc.assign(kTorsionCoefs, 0.0);
  fn.Bc.assign(kTorsionCoefs, 0.0);
  fn.Vtype = "Vhrd1";
  fn.Btype = "Bhrd1";
  fn.NGV = t.fold;
  fn.NGB = 1;
  fn.NVV = 1;
  fn.NBB = 1;
  fn.Vc(1) = t.V0;
  fn.Bc(1) = t.B;
  B0 = t.B;
  return fn;
}

TorsionFunctions torsion_functions(const RunContext& ctx, const NonRigidTorsion& t, double& B0) {
  // Its own functions, symmetry numbers and phases; coefficients beyond those given are zero.
  TorsionFunctions fn;
  fn.Vc.assign(kTorsionCoefs, 0.0);
  fn.Bc.assign(kTorsionCoefs, 0.0);
  fn.Vtype = t.potential.form;
  fn.Btype = t.rotational_constant.form;
  fn.NGV = t.potential.symmetry;
  fn.NGB = t.rotational_constant.symmetry;
  fn.Phav = t.potential.phase;
  fn.Phab = t.rotational_constant.phase;
  fn.NVV = static_cast<int>(t.potential.coefficients.size());
  fn.NBB = static_cast<int>(t.rotational_constant.coefficients.size());
  for (int i = 1; i <= fn.NVV && i <= kTorsionCoefs; ++i)
    fn.Vc(i) = t.potential.coefficients[static_cast<std::size_t>(i - 1)];
  for (int i = 1; i <= fn.NBB && i <= kTorsionCoefs; ++i)
    fn.Bc(i) = t.rotational_constant.coefficients[static_cast<std::size_t>(i - 1)];
  B0 = hrd_reference_constant(ctx, fn);
  return fn;
}

TorsionFold fold_hindered_rotor(const RunContext& ctx, const TorsionFunctions& fn, double B0, int sigma, double dE,
                                int N, Array1<double>& counts, Array1<double>& scratch, TorsionWorkspace& ws) {
  torsion_levels(ctx, fn, ws);
  const double Emax = static_cast<double>(N - 1) * dE;
  TorsionFold fold;
  fold.count = torsion_level_count(ctx, ws.E, Emax, B0, ctx.program().torsion_free_rotor_doublets);
  write_formatted(ctx.out(Channel::console),
                  "(11X, 'Torsional potential: ', 1X, 'Vmax (cm-1) = ', F8.1, 1X, '; Vmin (cm-1) = ', F8.1, 1X, "
                  "'; zpe (cm-1) = ', F5.1)",
                  {ws.Vmax, ws.Vmin, ws.E[1]});
  fold.zpe = ws.E[1];
  fold.levels.assign(ws.E.begin() + 1, ws.E.begin() + 1 + (fold.count > 0 ? fold.count : 0));
  fold_torsion_levels(ws.E, fold.count, dE, N, static_cast<double>(sigma), counts, scratch);
  return fold;
}

}  // namespace tq
