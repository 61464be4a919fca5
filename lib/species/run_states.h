#pragma once
// The states of a finished run read back from its "<title>.states.csv", the file that
// `--export csv` writes beside the result tables: one row per reported grain from E = 0 up and a
// "#" header that names the program, the species, the energy zero, the grain size, the barriers
// of a transition state and the rotors folded into the counts.
//
// Energy scales, as the file states them:
//  - stable molecule (quorvelant): grain i (from 0) at E = i*dE above the molecule's zero-point
//    level; `density` holds states per cm-1, `sum` the sum of states.
//  - transition state (tallimor): grain i at E = i*dE above the zero-point level of the
//    reactants on the exothermic side, the threshold (the transition state's own zero-point
//    level) at Vlow = min(Vf, Vr); `density` holds dN/dE, `sum` N(E) with tunnelling and
//    `classical` N(E) without it (the states above the threshold only).
#include <cstddef>
#include <string>
#include <vector>

namespace tq {

// A rotor that a run's counts hold, from the list of symmetry numbers divided into them.
struct RunRotor {
  int dof = 0;       // its number in the run's input
  std::string type;  // "classical rotor", "quantized rotor", "K-rotor", "symmetric top", ...
  int sigma = 1;
  // A classical, quantized or K-rotor or a symmetric top: a rotation of the whole species by
  // default; the hindered and non-rigid rotors are torsions.
  bool rotation() const;
};

struct RunStates {
  std::string file;     // the states.csv read
  std::string program;  // "tallimor" or "quorvelant"
  bool transition_state = false;
  std::string title;
  double dE = 0.0;            // grain size, cm-1
  double Vf = 0.0, Vr = 0.0;  // transition state: the barriers of its input with zero-point energies, cm-1
  double zero_point = 0.0;    // of all degrees of freedom, cm-1; 0 when the header does not give it
  std::vector<RunRotor> rotors;
  std::vector<double> density, sum, classical;  // per grain (classical: transition state only)

  std::size_t grains() const { return density.size(); }
  double energy(std::size_t i) const { return static_cast<double>(i) * dE; }
  // Vlow = min(Vf, Vr) for a transition state, 0 for a stable molecule.
  double threshold() const { return transition_state ? (Vf < Vr ? Vf : Vr) : 0.0; }
  // Whether any rotor of the counts is a rotation (RunRotor::rotation).
  bool holds_rotation() const;
};

// Reads the run at `path`: the directory of a finished tallimor or quorvelant job, or its
// states.csv itself. In a directory the file is "<title>.states.csv", the title taken from the
// job's input (tallimor.dat or quorvelant.dat). `where` opens every message (the file, line and
// key of the YAML value that named the run). Refused, with a ToolError saying what to do: a
// missing path or file (when the job finished without --export csv, that a restart from its
// checkpoint writes the file in seconds), a job still running in the directory, a file that is
// not such a table, is cut short, or holds a value that is not a number or is negative.
RunStates read_run_states(const std::string& path, const std::string& where);

// Parses the text of a states.csv; `file` names it in messages. The same refusals.
RunStates parse_run_states(const std::string& text, const std::string& file, const std::string& where);

}  // namespace tq
