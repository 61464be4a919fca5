#pragma once
// From a VPT2 block to what the input of the programs takes: the coupled modes in the input's
// order, the reaction coordinate of a transition state, and the check of the import against
// what the program printed.
//
// Mode order: the coupled modes are written in descending harmonic frequency, modes of equal
// frequency in the program's order, whatever the program's own order (Gaussian's anharmonic
// section runs in descending frequency already; ORCA and CFOUR in ascending). The imaginary mode
// of a transition state becomes the reaction coordinate: wF its magnitude, xFF = X(F,F), and the
// couplings XI(k) = i X(k,F) of the coupled modes in the same order.
#include <optional>
#include <vector>

#include "vpt2/vpt2_block.h"

namespace tq::vpt2 {

struct ImportedModes {
  std::vector<int> source;  // for each coupled mode of the input, its index in block.modes
  std::vector<double> omega;
  SymmetricMatrix x;
  // The reaction coordinate of a transition state.
  std::optional<int> reaction_source;  // index in block.modes of the imaginary mode
  double wF = 0.0, xFF = 0.0;
  std::vector<double> XI;  // in the order of the coupled modes
  int n() const { return static_cast<int>(source.size()); }
};

ImportedModes order_modes(const Vpt2Block& b);

// One fundamental, recomputed from what the input holds and set beside the program's.
struct FundamentalCheck {
  int mode = 0;             // 1-based number in the input
  double recomputed = 0.0;  // w_k + 2 x_kk + 1/2 sum_{j != k} x_kj, as the input summary computes it
  // The recomputed value on the footing of the program's printed one: for Gaussian's transition
  // state recomputed + 1/2 XI(k); for the imaginary mode -wF + 2 xFF + 1/2 sum XI(k).
  double on_footing = 0.0;
  std::optional<double> printed;
  std::optional<double> difference;  // on_footing - printed
  bool resonance = false;
  bool exceeds = false;  // |difference| above the tolerance
};

struct ImportCheck {
  double tolerance = 0.01;  // cm-1
  std::vector<FundamentalCheck> modes;
  std::optional<FundamentalCheck> reaction;     // Gaussian's printed value of the imaginary mode
  double zero_point = 0.0;                      // sum w/2 + sum_{i<=j} x_ij/4 of the coupled modes
  std::optional<double> zero_point_difference;  // against the printed one, where it is on the same footing
  bool zero_point_exceeds = false;
  // The effective barrier frequency of the ground state the input implies: wF - 1/2 sum XI(k).
  std::optional<double> barrier_frequency;
  // The largest difference of a fundamental (of the coupled modes and the reaction coordinate)
  // and where it stands (the input's mode number, 0 for the reaction coordinate).
  double largest = 0.0;
  int largest_mode = -1;
  bool passes() const;
};

ImportCheck check_import(const Vpt2Block& b, const ImportedModes& m, double tolerance = 0.01);

}  // namespace tq::vpt2
