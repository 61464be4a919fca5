#pragma once
// Rate constants from the runs: the thermal k(T) of transition-state theory from a transition
// state's cumulative reaction probability N(E) and its reactants' partition functions, the
// microcanonical k(E) of a unimolecular reaction and its high-pressure limit, the modified
// Arrhenius fit, and the files that kinetic models read (Cantera YAML, a Chemkin REACTIONS
// block) beside a table of everything.
//
// Energy scales. The transition state's run counts E from the zero-point level of the reactants
// on the exothermic side of its barrier; its threshold lies at Vlow = min(Vf, Vr). The rate is
// for the reaction as written, whose reactants lie on the side of the barrier named by the
// direction (forward: the side of Vf, reverse: that of Vr), so the reactants' zero-point level
// lies `shift` = V - Vlow below the run's E = 0, V = Vf or Vr. Every reactant's energies count
// from its own zero-point level, and the electronic levels from the ground level.
//
//   k(T) = L (Qel_ts/Qel_R) (Qrot_ts/Qrot_R) c int N(E) exp(-c2 (E + shift)/T) dE / (Q_R Q_tr)
//
// with L the reaction-path degeneracy, c the speed of light in cm/s (E in cm-1), c2 the second
// radiation constant, Q_R the product of the reactants' internal partition functions (runs summed
// over their grains at T, or harmonic), Qrot the rigid rotors the file adds, and Q_tr the
// relative translation per cm3 of a bimolecular reaction (1 for a unimolecular one). The
// integral of N(E), a function sampled at the grain energies, is taken by the trapezoidal rule
// over the run's grains; a partition function of counts by the grains' sum of the tables.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "species/partition.h"
#include "species/species.h"

namespace tq {

enum class Direction { Forward, Reverse };

// A reaction equation "A + B => C + D": species separated by " + ", an optional whole
// coefficient before a species ("2 CH3"), and one arrow: "=>", "<=>" or "=".
struct Equation {
  std::vector<std::string> left, right;  // one entry per molecule
  std::string arrow;
  std::string cantera() const;  // "OH + CH4 => H2O + CH3"
  std::string chemkin() const;  // "OH+CH4=>H2O+CH3"
};

// Parses the equation; "" or the reason it is not one.
std::string parse_equation(const std::string& text, Equation& eq);

// One reaction's input, read from its YAML file (docs/rate.md lists every key).
struct RateInput {
  std::string file;       // as given
  std::string directory;  // of the file: where the results go
  std::string name;       // the stem of the files
  std::string reaction;   // as written
  Equation equation;
  SpeciesBlock ts;
  Direction direction = Direction::Forward;
  std::vector<SpeciesBlock> reactants;  // one or two
  std::vector<double> temperatures;     // K, increasing
  double degeneracy = 1.0;
  bool fit_given = false;
  double fit_from = 0.0, fit_to = 0.0;
  std::string fit_where;  // the place of the fit key, for a range the runs truncate
  bool rotation_mismatch_allowed = false;

  bool unimolecular() const { return reactants.size() == 1; }
};

// Reads and checks the reaction's file and the runs it names. Every refusal is a ToolError
// naming the file, the line and the key.
RateInput read_rate_input(const std::string& path);

// V - Vlow >= 0: how far the reactants' zero-point level lies below the run's E = 0, cm-1; and
// V, the barrier of the direction, cm-1.
double reactant_shift(const RateInput& in);
double barrier(const RateInput& in);

// ---- Thermal k(T) ---------------------------------------------------------------------------

// ln of int v(E) exp(-c2 E/T) dE over a grid of grains i*dE (the trapezoidal rule), and the
// share of it in the top 5 % of the grains; -inf (share NaN) when no value is positive.
struct LogIntegral {
  double ln = 0.0;
  double top_fraction = 0.0;
};
LogIntegral boltzmann_integral(std::span<const double> values, double dE, double T);

struct ReactantParts {
  PartFunctions internal, rotation, electronic;  // run or harmonic; the file's rotor; the levels
};

struct RateRow {
  double T = 0.0;
  double k = 0.0, k_classical = 0.0, kappa = 0.0;  // s-1 or cm3 molecule-1 s-1; kappa = k / k_classical
  double ln_k = 0.0, ln_k_classical = 0.0;
  // The transition state: its run's partition function without tunnelling from its zero-point
  // level, (c2/T) int N_classical(E) exp(-c2 (E - Vlow)/T) dE, and the file's rotor and levels.
  double Q_ts = 0.0, Q_ts_rotation = 1.0, Q_ts_electronic = 1.0;
  std::vector<ReactantParts> reactants;
  double Q_translation = 1.0;  // cm-3, bimolecular only
  double k_inf = 0.0;          // unimolecular: the high-pressure limit from k(E) (NaN otherwise)
  bool truncated = false;
  std::vector<std::string> truncated_by;  // the runs whose grid top cuts a sum at T
};

RateRow thermal_rate(const RateInput& in, double T);

// ---- Microcanonical k(E) of a unimolecular reaction ------------------------------------------

// On the grains of the well, E = i*dE from its zero-point level: its density rho(E) (its run's,
// or the harmonic count of its frequencies on the transition state's grains) and the transition
// state's N(E) moved onto the same scale (N(E - shift), linearly between grains when the shift
// is not a whole number of grains), both with the electronic levels folded in at their nearest
// grain; k(E) = L R c N(E)/rho(E), with R the ratio of the file's rigid rotors (1 when the runs
// hold the rotations). Grains where rho = 0 have no k(E) (NaN) and are left out of k_inf.
struct Microcanonical {
  double dE = 0.0;
  double shift = 0.0;
  bool interpolated = false;  // the shift is not a whole number of grains
  double rotation_ratio = 1.0;
  double factor = 0.0;            // L R c
  std::vector<double> rho, N, k;  // per row, E = i*dE
  std::vector<double> rho_all;    // the folded density over the whole grid of the well, for its Q
  std::size_t first = 0;          // the first row at or above the shift (the transition state's E = 0)
  std::size_t empty = 0;          // rows with rho = 0
  std::size_t empty_with_N = 0;   // of them, those where N > 0: their flux is left out
};

Microcanonical microcanonical(const RateInput& in);

// k_inf(T) = int k(E) rho(E) exp(-c2 E/T) dE / Q(T): the integral (of L R c N(E) where rho > 0)
// by the trapezoidal rule over the rows from the transition state's E = 0 up, Q the grains' sum
// of the folded density. It equals the thermal k(T) to the rounding of the sums when the shift
// and the electronic levels are whole numbers of grains and no grain with N > 0 has rho = 0.
double k_infinity(const Microcanonical& m, double T);

// ---- Modified Arrhenius fit -----------------------------------------------------------------

// k = A T^n exp(-theta/T) (T in K, no reference temperature; theta = Ea/R), by linear least
// squares on ln k over [1, ln T, -1/T].
struct ArrheniusFit {
  double A = 0.0, n = 0.0, theta = 0.0;
  double from = 0.0, to = 0.0;  // the fitted temperatures' range
  std::size_t points = 0;
  double max_deviation = 0.0;  // max |k_fit/k - 1| over the fitted points, in %
  double k(double T) const;
  double Ea_cal() const;  // cal/mol
  double Ea_kJ() const;   // kJ/mol
};

// Fits the points (at least 3, T > 0, finite ln k); empty points give a zero fit.
ArrheniusFit fit_arrhenius(std::span<const double> T, std::span<const double> ln_k);

// ---- The whole computation and its files ----------------------------------------------------

struct RateResults {
  const RateInput* input = nullptr;  // the input computed from, which must outlive the results
  std::vector<RateRow> rows;
  std::optional<Microcanonical> ke;
  ArrheniusFit fit;
  std::vector<std::string> notes;  // what the console and the table's header say besides the numbers
};

// Every row, k(E) for a unimolecular reaction, and the fit over the fit range (without one, over
// the temperatures no run truncates). A fit range with a truncated temperature or fewer than 4
// temperatures, or a rate that is not positive inside it, is refused with the place of the key.
RateResults compute_rates(const RateInput& in);

// The units of k: "s-1" or "cm3 molecule-1 s-1", and of A per mole for the mechanism files.
std::string rate_units(const RateInput& in);
std::string molar_rate_units(const RateInput& in);
// A per mole: A times Avogadro's number for a bimolecular reaction.
double molar_A(const RateResults& r);

// "<name>.rate.csv": a "#" header (reaction, units, energy zeros, formula, parts, fit) and one
// row per temperature.
std::string rate_csv(const RateResults& r);
// "<name>.ke.csv": E, rho, N, k(E) per grain of a unimolecular reaction (rows where rho = 0 left out).
std::string ke_csv(const RateResults& r);
// "<name>.cantera.yaml": the units and the reaction entry with the fit's rate constant.
std::string cantera_yaml(const RateResults& r);
// "<name>.chemkin.inp": the REACTIONS block, A in cm3 mol-1 s-1 (or s-1), Ea in cal/mol.
std::string chemkin_reactions(const RateResults& r);
// The Arrhenius picture: its data file and gnuplot script (drawing arrhenius.png and .svg).
std::string arrhenius_data(const RateResults& r);
std::string arrhenius_script(const RateResults& r);

}  // namespace tq
