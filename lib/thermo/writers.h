#pragma once
// The files of a species' thermochemistry, as texts for the caller to write (each beside its name
// and renamed into place): the table, the species entries of the mechanism formats and the
// script of the picture. Every number is written in the shortest text that reads back to the
// same double, but in the fixed columns of the Chemkin entry.
#include <string>

#include "thermo/nasa7.h"
#include "thermo/table.h"

namespace tq::thermo {

// "<name>.thermo.csv", "<name>.cantera.yaml", "<name>.therm", "<name>.thermo.gp" (which draws
// "<name>.thermo.png" and "<name>.thermo.svg").
std::string table_file(const StandardTable& t);
std::string cantera_file(const StandardTable& t);
std::string chemkin_file(const StandardTable& t);
std::string plot_file(const StandardTable& t);

// The table: a "#" header (species, standard pressure, parts, enthalpy of formation, columns),
// then one row per temperature: T, the truncation flag, the total Cp, S, H - H(298.15 K),
// -(G - H(298.15 K))/T, H - H(0) and DfH(T), the same four functions per part, and with a fit
// the polynomial's Cp, S and H - H(298.15 K) (nan outside its ranges). "nan" where a value is
// not carried.
std::string table_csv(const StandardTable& t, const Nasa7Fit* fit = nullptr);

// The species entry for Cantera: a YAML file whose "species" list holds the one species with its
// composition, the NASA7 thermo (the low range first) and, when the standard pressure is not one
// atmosphere, its reference-pressure. Throws ToolError without a composition.
std::string cantera_species(const StandardTable& t, const Nasa7Fit& fit);

// A Chemkin THERMO block holding the species' entry at its fixed columns, the high range's
// coefficients first. Throws ToolError without a composition, with more than four elements, a
// name longer than 18 characters, a temperature of 100000 K or more, or a coefficient whose
// exponent needs three digits.
std::string chemkin_thermo(const StandardTable& t, const Nasa7Fit& fit);

// A gnuplot script with its data inline: Cp, S and H - H(298.15 K) against T, the table's rows as
// points, the polynomial as lines, the middle temperature marked and the truncated rows shaded.
// Drawn as "<name>.thermo.png" and ".svg" in its directory (common/render.h runs it).
std::string plot_script(const StandardTable& t, const Nasa7Fit& fit);

}  // namespace tq::thermo
