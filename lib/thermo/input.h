#pragma once
// The input of `tq thermo`: one YAML file holding a species block (species/species.h), flat at
// the top of the file or under the key `species` (a mapping, or the name of a species file), and
// the keys of the standard-state thermochemistry beside it:
//
//   species: {name: H2O, run: ., mass: 18.010565, composition: {H: 2, O: 1},
//             rotation: {constants: [27.881, 14.522, 9.278], symmetry: 2}}
//   formation-enthalpy: {value: -241.826, unit: kJ/mol, at: 298.15}   # or at: 0
//   standard-pressure: {value: 1, unit: bar}                          # Pa, kPa, bar or atm
//   temperatures: {from: 200, to: 2500, step: 100}                    # or a rising list, K
//   nasa7: {low: 200, mid: 1000, high: 2500, allow-truncated: false}
//
// docs/thermo.md lists every key with its default. The table holds the temperatures asked for
// and 298.15 K; the species is translation at the standard pressure, the rigid rotor of the file,
// the electronic levels and the run's internal part (or harmonic vibrations; an atom has
// neither).
#include <string>
#include <vector>

#include "species/species.h"
#include "thermo/nasa7.h"
#include "thermo/table.h"

namespace tq::thermo {

struct ThermoInput {
  std::string file;        // as given
  std::string directory;   // of the file: where the results go
  std::string name;        // the species' name: the stem of its files and its name in the mechanisms
  std::string name_where;  // the place of the name key, or of the file whose name it is
  SpeciesBlock species;
  Formation formation;
  std::string formation_where;
  double pressure = kDefaultPressure;  // Pa
  std::vector<double> temperatures;    // K, rising, 298.15 K among them
  FitOptions fit;
  std::string fit_where;  // the place of the nasa7 key, or of the temperatures whose range it takes
};

// Reads and checks the file and the run it names. Every refusal is a ToolError naming the file,
// the line and the key: those of the species block, a run of tallimor (a transition state has no
// standard-state thermochemistry), no mass, a polyatomic species without external rotation, a
// name that cannot name the files, a composition the mechanism files cannot hold or whose mass
// differs from the mass by more than 0.01 amu, an enthalpy of formation at 0 K without the
// composition or the elements' H(298.15 K) - H(0), and a bad value of the keys above.
ThermoInput read_thermo_input(const std::string& path);

// The species' parts at every temperature of the input: translation, rotation (the file's rigid
// rotor), electronic, and internal (the run's counts) or vibration (harmonic frequencies), with
// the run's truncation flag at each.
Species species_of(const ThermoInput& in);

struct ThermoResults {
  StandardTable table;
  Nasa7Fit fit;
  std::vector<std::string> notes;  // for the console: truncation, the enthalpy of formation, the files left out
};

// The table and its NASA-7 fit. A fit that the run's grid truncates, or that the table does not
// cover, is refused at the place of the key that set its range, with how high the grid must reach.
ThermoResults compute_thermo(const ThermoInput& in);

}  // namespace tq::thermo
