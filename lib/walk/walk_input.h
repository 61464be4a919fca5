#pragma once
// What the input sets for the walk: the grain grid and the rows of the result tables, the walkers
// and windows, and the choice of restarting from a checkpoint file.
#include <string>

namespace tq {

// How a walker makes its step. Both are the same Markov chain: every quantum number moves down
// or up by one with probability p each, and the move is accepted by the same energy, window,
// grain and bound tests.
enum class StepKind {
  Full,    // a deviate per mode, and the energy and bound test of the proposal from scratch
  Sparse,  // only the moved modes drawn, the energy and the bound test updated from them
};

// The kind as the input names it ("FULL", "SPARSE").
inline std::string step_kind_word(StepKind kind) { return kind == StepKind::Full ? "FULL" : "SPARSE"; }

// The input's grain-grid record: the grid's grain size and top, and the rows of the result
// tables (imax1 rows one grain apart, then the rest up to Isize rows dEcoarse apart).
struct GridInput {
  double dE = 0.0;        // grain size, cm-1
  int imax1 = 0;          // rows of the finely spaced first segment of the result tables
  int Isize = 0;          // rows of the result tables in all
  double Emax2 = 0.0;     // maximum energy, cm-1
  double dEcoarse = 0.0;  // derived: Emax2 / (Isize - imax1 - 1), the spacing of the coarse rows
};

// The energy grain grid. Grain i (counted from 1) stands for the energy (i - 1) dE above Emin.
struct GrainGrid {
  double dE = 0.0;
  double Emin = 0.0;
  double Emax = 0.0;
  int ngrains = 0;
};

// The walkers and windows.
struct WalkParameters {
  int nwalkers = 0;             // Wang-Landau walkers in each window
  double overlap = 0.0;         // overlap of neighbouring windows, percent
  double flatness = 0.0;        // flatness criterion of a walker's histogram
  int addwrite = 0;             // 1 switches on the progress records of the rank logs
  int seedmod = 0;              // enters every walker's seed
  std::string windows_balance;  // "COST", "LOW" or "HIGH" (4 characters, 5 in the density program), folded
  // How the walkers step: the STEP keyword of the options block.
  StepKind step = StepKind::Full;
};

// Whether the run restarts from its checkpoint file, and the file's name.
struct RestartChoice {
  std::string restart_key;     // 9 characters, folded; "CHEKSTART" restarts
  std::string chekpoint_file;  // 15 characters, not folded
};

}  // namespace tq
