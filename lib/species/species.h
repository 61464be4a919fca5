#pragma once
// The species block of the companion tool's inputs: what a species is made of when its run does
// not say it. One block describes a reactant or a transition state of `tq rate` and the species
// of `tq thermo`, so that one file serves both.
//
//   name: H2O                      # optional; a plain word (no blank)
//   run: ../water                  # a finished run: its directory, or its states.csv
//   mass: 18.010565                # amu
//   electronic: [[0, 1]]           # levels [energy cm-1, degeneracy]; default one level [0, 1]
//   frequencies: [3657, 1595, 3756]  # harmonic vibrations, cm-1: a species without a run
//   rotation: {constants: [27.88, 14.51, 9.28], symmetry: 2}   # rigid rotor, cm-1
//   rotation: {moments: [0.6, 1.2, 1.8], symmetry: 2}          # or moments of inertia, amu A^2
//   rotation: {constants: [1.9], symmetry: 1}                  # one constant: a linear rotor
//   run-rotors: external           # or internal: what the rotors of the run's counts are
//   composition: {H: 2, O: 1}      # optional; elements and their counts
//
// A species without a run, frequencies or rotation is an atom. The external rotation of a
// species is held either by its run (any classical, quantized or K-rotor or symmetric top of its
// input, unless run-rotors says they are internal) or by the rigid rotor of `rotation`; both at
// once would count it twice and are refused. A species file is a YAML file whose top-level key
// `species` holds the block; its other keys belong to the command that reads them.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "species/run_states.h"
#include "species/yaml_reader.h"

namespace tq {

struct ElectronicLevel {
  double energy = 0.0;  // cm-1 above the ground level
  int degeneracy = 1;
};

// A classical rigid rotor: one rotational constant (linear) or three.
struct RigidRotor {
  std::vector<double> B;  // cm-1
  int symmetry = 1;
  bool linear() const { return B.size() == 1; }
};

enum class RunRotors { External, Internal };

// Where a species' external rotation comes from.
enum class RotationSource { None, Run, File, Atom };

struct SpeciesBlock {
  std::string where;  // "<file>, line <n>, key <key>" of the block, for messages
  std::string name;   // empty when not given
  std::optional<RunStates> run;
  std::string run_where;  // the places of its run, name and composition keys
  std::string name_where, composition_where;
  std::optional<double> mass;
  std::vector<ElectronicLevel> electronic = {ElectronicLevel{}};
  std::vector<double> frequencies;
  std::optional<RigidRotor> rotation;
  RunRotors run_rotors = RunRotors::External;
  std::vector<std::pair<std::string, int>> composition;  // in the order given

  bool atom() const { return !run && frequencies.empty() && !rotation; }
  RotationSource rotation_source() const;
};

// Reads the block at `where`: a mapping of the keys above and of `other_keys`, which the caller
// reads itself (e.g. the direction of a transition state); or a text, the name of a species file
// (relative to the document), whose `species` key holds the block. The run is read at once
// (read_run_states). Every refusal names the file, the line and the key: an unknown key, a mass
// <= 0, an empty level list, a level below 0, a degeneracy < 1 or none at 0 cm-1, a frequency
// <= 0, frequencies beside a run, a rotational constant or moment <= 0, two constants, a
// symmetry number < 1, a rotation that the run's rotors already hold, a composition count < 1.
SpeciesBlock read_species_block(const YamlPlace& where, const std::vector<std::string>& other_keys = {});

// The same for a block given in a file of its own.
SpeciesBlock read_species_file(const std::string& path, const std::string& where);

// "the run's rotors 5 classical rotor, 6 K-rotor" / "the file's rigid rotor" / "none" / "an atom".
std::string rotation_text(const SpeciesBlock& s);

}  // namespace tq
