#pragma once
// Everything the input file of a run sets, and the values derived from it once it is read.
#include <cstdint>

#include "common/run_text.h"
#include "input/options.h"
#include "modes/coupled_modes.h"
#include "modes/reaction.h"
#include "separable/dof.h"
#include "walk/walk_input.h"

namespace tq {

struct RunInput {
  std::uint64_t source_hash = 0;  // of the input file's text: which input a saved walk belongs to
  RunText text;                   // title and comments
  CoupledModeSet modes;           // the coupled anharmonic modes
  SeparableSet separable;         // the separable degrees of freedom
  GridInput grid;                 // the grain grid and the rows of the result tables
  RestartChoice restart;          // restart from the checkpoint file, and its name
  ReactionCoordinate reaction;    // the reaction coordinate (transition-state program)
  WalkParameters walk;            // walkers, windows, flatness, seed
  RunOptions options;             // the options block after the walk parameters, or the defaults
};

}  // namespace tq
