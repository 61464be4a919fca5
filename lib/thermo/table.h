#pragma once
// The standard-state functions of an ideal-gas species over temperature, from its parts.
//
// A species is given as named parts (translation, rotation, electronic levels, the internal part
// of a run, ...) with their terms Cp/R, (H - H0)/RT and S/R at each temperature of the table, one
// of them 298.15 K. The table holds, per part and in total,
//   Cp,  S,  H(T) - H(298.15 K)  and  -(G(T) - H(298.15 K))/T = S - (H(T) - H(298.15 K))/T,
// with H(T) - H(0) of the species, and the enthalpy of formation at 298.15 K when it is given
// (at 298.15 K, or at 0 K with the composition, carried to 298.15 K through H(298.15 K) - H(0) of
// the species and of the elements' reference states). The enthalpy of formation at the other
// temperatures,
//   DfH(T) = DfH(298.15 K) + [H(T) - H(298.15 K)]_species - sum_e n_e [H(T) - H(298.15 K)]_e,
// is carried where the composition is given and the elements' reference states have their
// increments at T.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "thermo/constants.h"
#include "thermo/elements.h"
#include "thermo/parts.h"

namespace tq::thermo {

enum class EnergyUnit { KJPerMol, KcalPerMol, JPerMol, Wavenumber };

// "kJ/mol", "kcal/mol", "J/mol" or "cm-1" (as written), or nothing.
std::optional<EnergyUnit> energy_unit(std::string_view name);
std::string_view unit_name(EnergyUnit unit);
double to_kj_per_mol(double value, EnergyUnit unit);

// The enthalpy of formation as given: at 298.15 K, at 0 K, or not at all.
struct Formation {
  enum class At { None, Standard, Zero };
  At at = At::None;
  double value = 0.0;
  EnergyUnit unit = EnergyUnit::KJPerMol;
};

// A part's name for the columns of the table (letters, digits, '_' and '-'), and what it holds.
struct PartInfo {
  std::string name;
  std::string note;
};

// The terms of every part at one temperature. truncated: the top of a run's grid cuts the
// run's part there (the values fall short of the untruncated ones).
struct Point {
  double T = 0.0;  // K
  std::vector<Terms> parts;
  bool truncated = false;
};

struct Species {
  std::string name;                    // the stem of its files and its name in the mechanism files
  double mass = 0.0;                   // amu
  double pressure = kDefaultPressure;  // Pa, the standard pressure of translation
  std::vector<PartInfo> parts;
  std::vector<Point> points;  // ascending temperatures, one of them 298.15 K
  Formation formation;
  Composition composition;  // empty: not given
  // For the message of a fit that the run's grid truncates: the top of the grid and the zero-point
  // energy of the run's part (cm-1; 0 where unknown).
  double grid_top = 0.0;
  double zero_point = 0.0;
};

// Standard-state functions: Cp, S and gef = -(G - H(298.15 K))/T in J/(mol K), h = H - H(298.15 K)
// in kJ/mol.
struct Functions {
  double cp = 0.0;
  double s = 0.0;
  double h = 0.0;
  double gef = 0.0;
};

struct StandardRow {
  double T = 0.0;
  bool truncated = false;
  Functions total;
  std::vector<Functions> parts;
  double h_minus_h0 = 0.0;  // kJ/mol: H(T) - H(0) of the species, each part from its lowest level
  double formation = 0.0;   // kJ/mol: DfH(T), NaN where it is not carried
};

struct StandardTable {
  std::string name;
  double mass = 0.0;
  double pressure = kDefaultPressure;
  std::vector<PartInfo> parts;
  std::vector<StandardRow> rows;
  std::size_t standard_row = 0;  // the row at 298.15 K
  Formation::At formation_given = Formation::At::None;
  double formation298 = 0.0;       // kJ/mol, DfH(298.15 K); NaN when not given
  double formation0 = 0.0;         // kJ/mol, DfH(0 K); NaN when it cannot be had
  bool formation_carried = false;  // some row besides 298.15 K holds DfH(T)
  std::string formation_note;      // how DfH was carried, or why not
  Composition composition;
  double grid_top = 0.0;
  double zero_point = 0.0;
};

// Why `name` cannot name a species' files and its entries, or "": empty, "." or "..", or holding
// a blank, a control or non-ASCII byte, '/', '\', a quote, '!' or '#'.
std::string name_problem(std::string_view name);

// The table of the species. Throws ToolError naming the field when the species cannot be
// tabulated: a bad name, part name or composition, a mass or pressure that is not a positive
// number, a composition whose mass differs from the mass (mass_problem), temperatures that are
// not positive and ascending, no row at 298.15 K, a row whose parts differ in number from the
// species' or hold a value that is not finite, an enthalpy of formation at 0 K without the
// composition or the elements' H(298.15 K) - H(0).
StandardTable standard_table(const Species& species, std::span<const ElementData> elements = element_table());

}  // namespace tq::thermo
