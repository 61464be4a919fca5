#pragma once
// The shared records of a run: the coupled modes, the separable degrees of freedom, the grain
// grid, the window table, the walk arrays and the run's input values. Each is a plain record
// of parallel 1-based arrays, filled by the subsystem that owns it and passed by reference.
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "common/arrays.h"

// <signal.h> defines NSIG (the number of signals) as a macro, which would clash with the symmetry
// number NSIG of the torsions below. It is included first here so that its include guard keeps
// a later inclusion from defining the macro again.
#undef NSIG

namespace tq {

enum class Program { Transition, Density };  // tallimor, quorvelant

// One cubic constant per unordered index triple, indices sorted so that i >= j >= k.
struct CubicTerm {
  int i = 0, j = 0, k = 0;
  double value = 0.0;
};
// One quartic constant per unordered index quadruple, i >= j >= k >= l.
struct QuarticTerm {
  int i = 0, j = 0, k = 0, l = 0;
  double value = 0.0;
};

// The n coupled anharmonic modes of the second-order energy expression.
struct CoupledModeSet {
  int n = 0;
  int ncubic = 0;         // number of cubic records read
  int nquartic = 0;       // number of quartic records read
  std::string Wtype;      // canonical "We", "W0" or "Wf" after reading (2 characters)
  Array1<int> nv, nvold;  // trial and current quantum numbers
  Array1<double> wa, w0, wf;
  Array2<double> xa;  // symmetric n x n
  // The constants as the input gives them: every unordered index set once (the last record
  // that names it wins), sorted ascending by (i, j, k[, l]) with i >= j >= k >= l, which is the
  // order in which the energy loops meet them. They stand for the fully symmetric dense arrays.
  std::vector<CubicTerm> cubic;
  std::vector<QuarticTerm> quartic;
  Array1<double> D;   // Morse dissociation energies, for the report
  Array1<double> XI;  // couplings with the reaction coordinate (transition state only)
  // Derived once after input.
  double zpe = 0.0;       // coupled-mode zero-point energy
  double wmin = 10000.0;  // smallest harmonic frequency
  double wa_ave = 0.0, w0_ave = 0.0, wf_ave = 0.0;
};

// Separable degrees of freedom V = n+1 .. n+nsep; arrays have n+nsep elements.
struct SeparableDofs {
  int n = 0;  // number of coupled modes numbered before them
  int nsep = 0;
  std::string VROTIN;  // rotor units, 4 characters, folded
  Array1<double> HRfreq, HRVo, HRI, HRB, HRzpe, Phav, Phab, RI, RJ;
  Array1<int> NG, IMAX, NVV, NBB, NGV, NGB, NSIG, MODE, NRSN, IDIM;
  Array1<std::string> DTYPE;         // 3 characters, folded
  Array1<std::string> Vtype, Btype;  // 5 characters, folded (HRD)
  Array2<double> Vcoef, Bcoef;       // (V, 1..100) coefficients of an HRD rotor
  bool has_top = false;
  double I2D = 0.0, B2 = 0.0, I1D = 0.0, B1 = 0.0;  // the symmetric top
};

// Everything else the input file sets, and the values derived from it.
struct RunInput {
  std::string title;     // 10 characters
  std::string comment1;  // 100 characters
  std::string comment2;  // 100 characters
  // grain grid and result tables
  double dE = 0.0, Emax2 = 0.0;
  int imax1 = 0, Isize = 0;
  double Efine = 0.0, dEcoarse = 0.0;
  // restart
  std::string restart_key;     // 9 characters, folded
  std::string chekpoint_file;  // 15 characters, not folded
  // reaction coordinate (transition state only)
  std::string vpt_key;                                 // 5 characters, folded
  double Vf_read = 0.0, Vr_read = 0.0;                 // as read, in Eunits
  std::string Eunits;                                  // 6 characters, folded
  double Vf = 0.0, Vr = 0.0, Vdiff = 0.0, Vlow = 0.0;  // cm-1
  double wF_read = 0.0;                                // imaginary frequency as read
  double wF = 0.0;                                     // after apply_vpt_order
  double xFF = 0.0;
  // walk
  int nwalkers = 0;
  double overlap = 0.0, flatness = 0.0;
  int addwrite = 0, seedmod = 0;
  std::string windows_balance;  // 4 characters (5 in the density program), folded
};

struct GrainGrid {
  double dE = 0.0;
  double Emin = 0.0;
  double Emax = 0.0;
  int ngrains = 0;
};

// The window table, indexed by window 1..nwind.
struct WindowTable {
  int nwind = 0;
  Array1<int> ngrains_per_chunk;
  Array1<double> half_perc_wind_overlap;
  Array1<double> chunk;
  Array1<int> ngrains_to_add;
  Array1<int> ngrains_per_wind;
  Array1<double> lowbound, upbound;
  Array1<double> wind_time, wind_time_red;
  Array1<int> wind_rank;
  int ngrains_per_wind_max = 0;
  int ngrains_to_add_max = 0;
};

// Walker, window and joined arrays. G = grain capacity of a window, NW walkers, nwind windows,
// T = length of the joined curves.
struct WalkArrays {
  int G = 0, NW = 0, nwind = 0, T = 0, n = 0;
  Array2<int> nvold_cache;  // (n, NW)
  Array1<double> g_ave;     // (G)
  Array1<int> ref;          // (nwind)
  Array2<double> Tw;        // (G, nwind)
  Array1<int> ref_red;
  Array2<double> Tw_red;
  Array1<double> Ttot, AT, DS, SS;   // (T)
  Array3<int32_t> H;                 // (G, NW, nwind)
  Array3<double> g;                  // (G, NW, nwind)
  Array1<int> idum_cache, iy_cache;  // (NW)
  Array2<int> iv_cache;              // (32, NW)
  Array1<int> nold_cache;            // (NW)
  Array3<double> TTF;                // (G, NW, nwind)
  Array1<double> TTFtot;             // (T)
  Array2<double> TTF_red, TTF_ave;   // (G, nwind)
  Array2<double> EV_red;
  Array3<double> Ev;
  Array2<double> EV_ave;
  Array1<double> EVtot;
  Array1<int64_t> H_check;  // (G)
};

}  // namespace tq
