#pragma once
// Exact counts of the bound states of a molecule of coupled anharmonic modes (the second-order
// energy expression of the programs), binned as the programs bin them, and a density-program job
// of such a molecule without separable degrees of freedom: the independent truth of the
// end-to-end validations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "apps/job_runner.h"

namespace tq_test {

inline constexpr double kC2 = 1.4387752;       // second radiation constant, cm K
inline constexpr double kLadder = 1.05631305;  // ratio of successive temperatures of the .qvib table

// ----------------------------------------------------------------------------------------
// The coupled-mode model: harmonic frequencies and the symmetric anharmonicity matrix.
struct Molecule {
  std::string title;
  std::vector<double> we;              // omega_e, cm-1
  std::vector<std::vector<double>> x;  // x_ij, symmetric, cm-1
};

inline Molecule make_molecule(const std::string& title, std::vector<double> we,
                              const std::vector<std::vector<double>>& upper) {
  Molecule m{title, std::move(we), {}};
  const size_t n = m.we.size();
  m.x.assign(n, std::vector<double>(n, 0.0));
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i; j < n; ++j) m.x[i][j] = m.x[j][i] = upper[i][j - i];
  return m;
}

// Published ground-state constants (harmonic frequencies and x_ij), the same as the
// molecule files shipped with the project.
inline Molecule water() {
  return make_molecule("water", {3832.17, 1648.47, 3942.53},
                       {{-42.576, -15.933, -165.824}, {-16.813, -20.332}, {-47.566}});
}

inline Molecule formaldehyde() {
  return make_molecule("H2CO", {2977.91, 1778.26, 1528.95, 1191.02, 2997.04, 1298.91},
                       {{-28.95, 1.15, -23.03, -10.099, -193.32, -49.78},
                        {-9.926, -8.26, -7.199, -17.23, 6.581},
                        {-0.164, -1.769, 6.00, -29.861},
                        {-3.157, -13.35, -2.860},
                        {-17.97, -17.63},
                        {-1.567}});
}

// A model whose softest mode dissociates inside the grid: with we1 = 1014 and x11 = -25
// the energy along mode 1 turns over near v1 = 20, about 10000 cm-1, and falls again,
// so the walk meets unbound states of energy below the top of the grid and must reject
// them. Two couplings of opposite sign make the turning point depend on the other modes.
inline Molecule dissociating() {
  return make_molecule("DISSOC", {1013.713, 1496.331, 2311.957},
                       {{-25.137, 6.071, -11.913}, {-29.871, -15.214}, {-8.033}});
}

// E(q) above the zero-point level:
//   sum_i we_i (q_i+1/2) + sum_{i<=j} x_ij (q_i+1/2)(q_j+1/2) - [sum_i we_i/2 + sum_{i<=j} x_ij/4]
inline double energy(const Molecule& m, const std::vector<int>& q) {
  const size_t n = m.we.size();
  double e = 0.0, zpe = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double vi = q[i] + 0.5;
    e += m.we[i] * vi;
    zpe += 0.5 * m.we[i];
    for (size_t j = i; j < n; ++j) {
      e += m.x[i][j] * vi * (q[j] + 0.5);
      zpe += 0.25 * m.x[i][j];
    }
  }
  return e - zpe;
}

// A state is bound when raising any one quantum number still raises the energy:
// dE/dv_i = we_i + 2 x_ii v_i + sum_{j != i} x_ij v_j > 0 for every mode.
inline bool bound(const Molecule& m, const std::vector<int>& q) {
  const size_t n = m.we.size();
  for (size_t i = 0; i < n; ++i) {
    double g = m.we[i] + 2.0 * m.x[i][i] * (q[i] + 0.5);
    for (size_t j = 0; j < n; ++j)
      if (j != i) g += m.x[i][j] * (q[j] + 0.5);
    if (g <= 0.0) return false;
  }
  return true;
}

// Every bound state with energy below etop. The gradient g(v) is affine in v, so along the
// straight line from the zero-point state to a bound state q each component g_i is a
// mixture of its two end values, w0_i at the zero-point state and g_i(q) > 0. The energy
// gained along that line is then E(q) = sum_i q_i (w0_i + g_i(q))/2 > sum_i q_i w0_i/2,
// with w0_i = we_i + x_ii + 1/2 sum_{j!=i} x_ij. That bound prunes the enumeration without
// losing any bound state (it needs every w0_i > 0).
// With `unbound` set, returns instead the unbound states inside the same pruned region
// whose energy lies in [0, etop): the states a walk without the unbound test would add.
inline std::vector<double> bound_state_energies(const Molecule& m, double etop, bool unbound = false) {
  const size_t n = m.we.size();
  std::vector<double> w0(n);
  for (size_t i = 0; i < n; ++i) {
    w0[i] = m.we[i] + m.x[i][i];
    for (size_t j = 0; j < n; ++j)
      if (j != i) w0[i] += 0.5 * m.x[i][j];
    EXPECT_GT(w0[i], 0.0);
  }
  std::vector<double> out;
  std::vector<int> q(n, 0);
  std::function<void(size_t, double)> rec = [&](size_t i, double lower) {
    if (i == n) {
      if (bound(m, q) == unbound) return;
      const double e = energy(m, q);
      if (e >= 0.0 && e < etop) out.push_back(e);
      return;
    }
    for (q[i] = 0; lower + 0.5 * w0[i] * q[i] < etop; ++q[i]) rec(i + 1, lower + 0.5 * w0[i] * q[i]);
    q[i] = 0;
  };
  rec(0, 0.0);
  return out;
}

// Grain I (1-based) holds the states with (I-1) dE <= E < I dE; index 0 here is grain 1.
inline std::vector<double> grain_counts(const std::vector<double>& energies, double dE, int ngrains) {
  std::vector<double> c(ngrains, 0.0);
  for (double e : energies) {
    const int k = static_cast<int>(std::floor(e / dE));
    if (k < ngrains) c[k] += 1.0;
  }
  return c;
}

// Number of grains of the joined curve with equal ("COST") windows.
inline int cost_ngrains(double emax2, double dE, int nwind) {
  const int ng = static_cast<int>(emax2 / dE + 2.0);
  const int chunk = (ng + nwind - 1) / nwind;
  return chunk * nwind;
}

// ----------------------------------------------------------------------------------------
// Input file and result files.
struct RunSetup {
  double dE = 50.0;
  double emax2 = 15000.0;
  int walkers = 4;
  double overlap = 30.0;
  double flatness = 0.8;
  int seedmod = 0;
  bool sparse = false;                                            // STEP SPARSE in an options block
  int imax1() const { return static_cast<int>(emax2 / dE) + 1; }  // fine rows reach Emax2
};

inline std::string density_input(const Molecule& m, const RunSetup& r) {
  std::ostringstream s;
  s.precision(10);
  const size_t n = m.we.size();
  s << m.title << "\n" << m.title << ": coupled modes only\nvalidation against exact state counts\n";
  s << n << " 0 0 We\n";
  for (double w : m.we) s << w << " ";
  s << "\nUPPER\n";
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = i; j < n; ++j) s << m.x[i][j] << " ";
    s << "\n";
  }
  s << "0 AMUA\n";
  s << r.dE << " " << r.imax1() << " " << r.imax1() + 2 << " " << r.emax2 << "\n";
  s << "NOSTART " << m.title << ".chk\n";
  s << "---- parallel parameters ----\n";
  s << r.walkers << "\n" << r.overlap << "\n" << r.flatness << "\n0\n" << r.seedmod << "\nCOST\n";
  if (r.sparse) s << "OPTIONS\n  STEP SPARSE\nEND\n";
  return s.str();
}

struct DensityResult {
  int status = -1;
  std::string console;
  std::map<int, std::pair<double, double>> ds_ss;  // grain -> (density, sum of states), fine rows
  std::vector<std::vector<double>> qvib;           // rows: index, T, Q, C/R, H/R, S/R
};

inline DensityResult run_density(const Molecule& m, const RunSetup& r, int ranks, const std::string& tag) {
  const fs::path dir = scratch_dir(tag);
  write_file(dir / "quorvelant.dat", density_input(m, r));
  const JobResult job = run_job(TQ_QUORVELANT, ranks, dir);
  DensityResult out;
  out.status = job.status;
  out.console = job.output;
  const auto dens = table_after(read_file(dir / (m.title + ".dens")), "       No.     (cm-1)   Density   Sum", 4);
  for (int k = 0; k < std::min<int>(r.imax1(), dens.size()); ++k)
    out.ds_ss[static_cast<int>(dens[k][0])] = {dens[k][2], dens[k][3]};
  out.qvib =
      table_after(read_file(dir / (m.title + ".qvib")), "   INDEX     T(K)       Q       C/R      H/R      S/R", 6);
  return out;
}

}  // namespace tq_test
