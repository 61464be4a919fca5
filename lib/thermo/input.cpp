// The input file of tq thermo, the parts of its species at every temperature, and the table and
// fit made from them.
#include "thermo/input.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "common/tool_error.h"
#include "species/partition.h"
#include "thermo/elements.h"
#include "thermo/parts.h"

namespace tq::thermo {

namespace {

// The keys this command reads itself, next to those of the species block. Both forms of the file
// are checked against this list, so a new key must be added here or it is refused as unknown.
const std::vector<std::string> kThermoKeys = {"formation-enthalpy", "standard-pressure", "temperatures", "nasa7"};

// The table's temperatures when the file gives none.
constexpr double kDefaultFrom = 200.0, kDefaultTo = 3000.0, kDefaultStep = 100.0;
// The mechanism files' limits on a species entry (a Chemkin entry's fixed columns).
constexpr std::size_t kLongestName = 18, kMostElements = 4;

// For refusals made after the YAML places are gone: ThermoInput keeps its places as text, because
// the document they point to lives only inside read_thermo_input.
[[noreturn]] void refuse_at(const std::string& where, const std::string& what) { throw ToolError(where + ": " + what); }

Formation read_formation(const YamlPlace& where) {
  check_keys(where, {"value", "unit", "at"});
  Formation f;
  f.value = real_value(required(where, "value", "the enthalpy of formation"));
  const YamlPlace unit = required(where, "unit", "its unit (kJ/mol, kcal/mol, J/mol or cm-1)");
  const std::string u = text_value(unit);
  const std::optional<EnergyUnit> e = energy_unit(u);
  if (!e) refuse(unit, "the unit is kJ/mol, kcal/mol, J/mol or cm-1, not \"" + u + "\"");
  f.unit = *e;
  const YamlPlace at = required(where, "at", "the temperature it is given at (298.15 or 0 K)");
  const double T = real_value(at);
  // An exact comparison is enough, since `298.15` in the file reads to the same double as the
  // constant. A rounded `298` is refused and not taken for it.
  if (T == kReferenceTemperature)
    f.at = Formation::At::Standard;
  else if (T == 0.0)
    f.at = Formation::At::Zero;
  else
    refuse(at, "the enthalpy of formation is given at 298.15 K or at 0 K, not at " + number_text(T) + " K");
  return f;
}

double read_pressure(const YamlPlace& where) {
  check_keys(where, {"value", "unit"});
  const YamlPlace value = required(where, "value", "the standard pressure");
  const double p = real_value(value);
  if (!(p > 0.0)) refuse(value, "the standard pressure is > 0, not " + number_text(p));
  const YamlPlace unit = required(where, "unit", "its unit (Pa, kPa, bar or atm)");
  const std::string u = text_value(unit);
  if (u == "Pa") return p;
  if (u == "kPa") return p * 1e3;
  // The default pressure serves here as the number of Pa in a bar, so changing that default would
  // also change the meaning of the unit.
  if (u == "bar") return p * kDefaultPressure;
  if (u == "atm") return p * kAtmosphere;
  refuse(unit, "the unit is Pa, kPa, bar or atm, not \"" + u + "\"");
}

// The temperatures asked for with 298.15 K in its place.
std::vector<double> with_standard_temperature(std::vector<double> T) {
  // Needs rising temperatures. The loop runs one step past the end so that 298.15 is appended when
  // all the others lie below it; [200, 300] becomes [200, 298.15, 300], and an empty list becomes
  // 298.15 alone.
  for (std::size_t i = 0; i <= T.size(); ++i) {
    if (i < T.size() && std::fabs(T[i] - kReferenceTemperature) <= 1e-9) {
      // A value within 1e-9 K is overwritten with the constant itself, because reference_increment
      // recognizes the standard temperature by exact equality.
      T[i] = kReferenceTemperature;
      return T;
    }
    if (i == T.size() || T[i] > kReferenceTemperature) {
      T.insert(T.begin() + static_cast<std::ptrdiff_t>(i), kReferenceTemperature);
      return T;
    }
  }
  return T;
}

// A temperature of the fit's range: > 0 K.
double fit_temperature(const YamlPlace& where) {
  const double T = real_value(where);
  if (!(T > 0.0)) refuse(where, "a temperature is > 0 K, not " + number_text(T));
  return T;
}

// The nasa7 key; returns whether it sets the low end.
bool read_fit(const YamlPlace& where, ThermoInput& in) {
  check_keys(where, {"low", "mid", "high", "allow-truncated"});
  // Replaces the place set from the temperatures, so that a fit that fails is blamed on the nasa7
  // key whenever the file has one. read_thermo_input must therefore call this after it has set the
  // temperatures.
  in.fit_where = where.text();
  // Keys that are absent leave the defaults of the fit options in place. How low, mid and high
  // stand to each other is not checked here.
  if (has_key(where, "low")) in.fit.low = fit_temperature(value_of(where, "low"));
  if (has_key(where, "mid")) in.fit.mid = fit_temperature(value_of(where, "mid"));
  if (has_key(where, "high")) in.fit.high = fit_temperature(value_of(where, "high"));
  if (has_key(where, "allow-truncated")) in.fit.allow_truncated = flag_value(value_of(where, "allow-truncated"));
  return has_key(where, "low");
}

Composition composition_of(const SpeciesBlock& s) {
  Composition c;
  for (const auto& [symbol, count] : s.composition) c.push_back({symbol, count});
  return c;
}

// Runs only for a composition that is not empty, and needs the mass and in.name to be set: the
// mass is dereferenced without a test. The form of the symbols is checked before the masses, so
// that a misspelt symbol gets the clearer message.
void check_composition(const ThermoInput& in) {
  const SpeciesBlock& s = in.species;
  const Composition c = composition_of(s);
  const std::string& where = s.composition_where;
  if (std::string p = composition_problem(c); !p.empty()) refuse_at(where, p);
  if (std::string p = mass_problem(c, *s.mass, 0.01); !p.empty()) refuse_at(where, p);
  if (c.size() > kMostElements)
    refuse_at(where, "a species entry of the mechanism files holds at most " + std::to_string(kMostElements) +
                         " elements (the Chemkin entry's columns), and the composition " + composition_text(c) +
                         " has " + std::to_string(c.size()));
  // The length of the name matters only along with a composition, since without one no mechanism
  // entry is written (see the notes of compute_thermo).
  if (in.name.size() > kLongestName)
    refuse_at(in.name_where, "the Chemkin entry takes a name of at most " + std::to_string(kLongestName) +
                                 " characters, and \"" + in.name + "\" has " + std::to_string(in.name.size()) +
                                 (s.name.empty() ? "; give a shorter one with the species' key name" : ""));
}

void check_formation(const ThermoInput& in) {
  // A value given at 298.15 K needs nothing from the table of elements, so it passes without a
  // composition.
  if (in.formation.at != Formation::At::Zero) return;
  if (in.species.composition.empty())
    refuse_at(in.formation_where,
              "carrying the enthalpy of formation from 0 K to 298.15 K needs the composition of the species "
              "(key composition), whose elements' reference states move with the temperature too");
  for (const ElementCount& e : composition_of(in.species)) {
    const ElementData* d = find_element(e.symbol);
    // An element missing from the table has already been refused by mass_problem, so the null test
    // merely guards the access. What is caught here is a known element with a NaN entry, such as
    // D: a species holding it must be given at 298.15 K.
    if (d != nullptr && !std::isfinite(d->h298_minus_h0))
      refuse_at(in.formation_where,
                "carrying the enthalpy of formation from 0 K to 298.15 K needs H(298.15 K) - H(0) "
                "of the reference state " +
                    d->reference + " of " + e.symbol + ", which the table of elements lacks; give it at 298.15 K");
  }
}

std::string levels_text(const std::vector<ElectronicLevel>& levels) {
  std::string s;
  for (const ElectronicLevel& l : levels)
    s += (s.empty() ? "" : ", ") + number_text(l.energy) + " cm-1 (degeneracy " + std::to_string(l.degeneracy) + ")";
  return s;
}

std::string reals_text(const std::vector<double>& v) {
  std::string s;
  for (double x : v) {
    if (!s.empty()) s += ' ';
    s += number_text(x);
  }
  return s;
}

// The last temperature the grid leaves whole before the first truncated row of the fit's range,
// or 0 when there is none; `first` is set to that first truncated row's temperature.
double last_whole_before_cut(const StandardTable& t, const FitOptions& o, double& first) {
  // A high end of 0 or below stands for the last temperature of the table.
  const double high = o.high > 0.0 ? o.high : t.rows.back().T;
  double last = 0.0;
  first = 0.0;
  for (const StandardRow& r : t.rows) {
    if (r.T < o.low - 1e-9 || r.T > high + 1e-9) continue;
    if (r.truncated) {
      first = r.T;
      return last;
    }
    last = r.T;
  }
  return last;
}

}  // namespace

// Reads the species first, then its name, then the command's own keys. The order matters: the mass
// must be known before check_composition and the composition before check_formation, and the
// temperatures must be set before the fit's low end is chosen.
ThermoInput read_thermo_input(const std::string& path) {
  const YamlDocument doc = load_yaml(path);
  const YamlPlace top = top_place(doc);
  ThermoInput in;
  in.file = path;
  in.directory = doc.directory;
  // The file comes in two forms. With a key `species` the block, or the name of a species file,
  // stands under it; otherwise the top of the file is the block itself, with the command's keys
  // beside the species' own.
  if (top.node.IsMap() && has_key(top, "species")) {
    std::vector<std::string> keys = kThermoKeys;
    keys.push_back("species");
    check_keys(top, keys);
    const YamlPlace block = value_of(top, "species");
    if (block.node.IsNull()) refuse(block, "names no species: give its block, or the name of a species file");
    in.species = read_species_block(block);
  } else {
    // The command's keys are passed along so that the species reader does not refuse them as
    // unknown.
    in.species = read_species_block(top, kThermoKeys);
  }
  const SpeciesBlock& s = in.species;
  if (s.run && s.run->transition_state)
    refuse_at(s.run_where, s.run->file +
                               " is a run of tallimor, a transition state: a transition state has no standard-state "
                               "thermochemistry. tq thermo takes the run of a stable molecule (quorvelant); the rate "
                               "through a transition state is tq rate's");
  // Later steps rely on this check: check_composition and species_of dereference the mass without
  // testing it.
  if (!s.mass) refuse_at(s.where, "the mass of the species is missing (key mass, amu): its translation needs it");
  // An atom passes, as RotationSource::Atom is kept apart from None. The message tells three cases
  // apart: rotors declared internal, a run without rotors of the whole molecule, and bare
  // frequencies.
  if (s.rotation_source() == RotationSource::None)
    refuse_at(s.where,
              "the species has no external rotation: " +
                  std::string(s.run ? (s.run->holds_rotation() ? "the run's rotors are internal (run-rotors: internal)"
                                                               : "the run's counts hold no rotor of the whole molecule")
                                    : "harmonic frequencies hold the vibrations alone") +
                  ", and the file gives no rigid rotor. A molecule's entropy needs its rotation: give it with the key "
                  "rotation (rotational constants or moments of inertia and the symmetry number)");

  // The stem of this file is the fallback, and name_where follows the same choice, so that a bad
  // name is reported where it can be mended. Both must be set before check_composition, which uses
  // them.
  in.name = s.name.empty() ? yaml_stem(path) : s.name;
  in.name_where = s.name.empty() ? top.text() : s.name_where;
  if (std::string p = name_problem(in.name); !p.empty())
    refuse_at(in.name_where,
              "the species' name \"" + in.name + "\" names its files: " + p +
                  (s.name.empty() ? " (the name comes from the file's; give one with the key name)" : ""));
  if (!s.composition.empty()) check_composition(in);

  if (has_key(top, "formation-enthalpy")) {
    // The place is kept as text before the value is read, because check_formation names it in its
    // refusals.
    const YamlPlace p = value_of(top, "formation-enthalpy");
    in.formation_where = p.text();
    in.formation = read_formation(p);
    check_formation(in);
  }
  if (has_key(top, "standard-pressure")) in.pressure = read_pressure(value_of(top, "standard-pressure"));

  std::vector<double> T;
  if (has_key(top, "temperatures")) {
    const YamlPlace p = value_of(top, "temperatures");
    T = temperatures_of(p);
    in.fit_where = p.text();
  } else {
    // Gives 200, 300, ... 3000 K, 29 values. Whole hundreds add up exactly in a double, so the
    // last one is not lost to rounding; 298.15 K then makes it 30.
    for (double t = kDefaultFrom; t <= kDefaultTo; t += kDefaultStep) T.push_back(t);
    in.fit_where = top.text() + ", the default temperatures from " + number_text(kDefaultFrom) + " to " +
                   number_text(kDefaultTo) + " K (key temperatures)";
  }
  in.temperatures = with_standard_temperature(T);
  // The fit starts at 200 K, or where the table starts above it.
  const bool low_given = has_key(top, "nasa7") && read_fit(value_of(top, "nasa7"), in);
  // The front is looked at after 298.15 K has been put in: for a list that starts at 300 K the low
  // end becomes 298.15, not 300. A low end given in the file is left alone, even if the table
  // starts above it.
  if (!low_given && in.temperatures.front() > in.fit.low) in.fit.low = in.temperatures.front();
  return in;
}

// Needs an input that read_thermo_input has checked. It first describes the parts of the species
// and then evaluates them at every temperature.
Species species_of(const ThermoInput& in) {
  const SpeciesBlock& b = in.species;
  Species s;
  s.name = in.name;
  s.mass = *b.mass;
  s.pressure = in.pressure;
  s.formation = in.formation;
  s.composition = composition_of(b);
  // The descriptions are pushed in the same order and under the same conditions as the values in
  // the loop below, so entry i of a point's parts belongs to entry i here. A part added to one
  // list must be added to the other at the same position.
  s.parts.push_back({"translation", "ideal gas at the standard pressure (Sackur-Tetrode)"});
  if (b.rotation)
    s.parts.push_back({"rotation", std::string("the file's classical rigid rotor, ") +
                                       (b.rotation->linear() ? "linear" : "nonlinear") +
                                       ", B = " + reals_text(b.rotation->B) + " cm-1, symmetry number " +
                                       std::to_string(b.rotation->symmetry)});
  s.parts.push_back({"electronic", "levels " + levels_text(b.electronic)});
  // The run has precedence and the frequencies are the alternative; an atom has neither and gets
  // no part of this kind.
  if (b.run) {
    std::string held = rotation_text(b);
    s.parts.push_back({"internal", "the run " + b.run->file + ": its coupled modes and separable degrees of freedom" +
                                       (b.rotation_source() == RotationSource::Run
                                            ? ", the external rotation in " + held
                                            : std::string(b.run->holds_rotation() ? ", its rotors internal" : ""))});
    // The energy of the last grain is the top of the grid, which compute_thermo quotes when rows
    // are truncated.
    s.grid_top = b.run->energy(b.run->grains() - 1);
    s.zero_point = b.run->zero_point;
  } else if (!b.frequencies.empty()) {
    s.parts.push_back({"vibration", "harmonic oscillators of " + reals_text(b.frequencies) + " cm-1"});
  }
  for (double T : in.temperatures) {
    Point p;
    p.T = T;
    p.parts.push_back(translation(s.mass, T, s.pressure));
    if (b.rotation) p.parts.push_back(terms_of(rotor_part(*b.rotation, T)));
    p.parts.push_back(terms_of(electronic_part(b.electronic, T)));
    if (b.run) {
      const PartFunctions r = run_part(*b.run, T);
      // The refusal is made here, where the run and the temperature are still known, rather than
      // letting NaN or infinity spread into the sums of the table.
      if (!std::isfinite(r.C) || !std::isfinite(r.H) || !std::isfinite(r.S))
        refuse_at(b.run_where, b.run->file + ": the run's counts give no finite partition function at " +
                                   number_text(T) + " K (Cv/R " + number_text(r.C) + ", (H - H0)/RT " +
                                   number_text(r.H) + ", S/R " + number_text(r.S) + ")");
      p.parts.push_back(terms_of(r));
      // Only the run's part can be truncated, since it is summed over a grid with an end; the
      // other parts do not touch this flag.
      p.truncated = r.truncated;
    } else if (!b.frequencies.empty()) {
      p.parts.push_back(terms_of(harmonic_part(b.frequencies, T)));
    }
    s.points.push_back(p);
  }
  return s;
}

ThermoResults compute_thermo(const ThermoInput& in) {
  ThermoResults r;
  try {
    // A refusal by species_of passes through the same catch, so its message carries the path of
    // the input in front of its own place.
    r.table = standard_table(species_of(in));
  } catch (const ToolError& e) {
    // The checks of the input leave none of the table's refusals but values it cannot hold.
    refuse_at(in.file, e.what());
  }
  // A reference into r, not a copy, so r.table must not be replaced while the fit and the notes
  // below still use it.
  const StandardTable& t = r.table;
  try {
    r.fit = fit_nasa7(t, in.fit);
  } catch (const ToolError& e) {
    double first = 0.0;
    const double whole = last_whole_before_cut(t, in.fit, first);
    std::string hint;
    // The hint is added only when a truncated row lies in the fit's range and was not allowed.
    // With the last whole row at 2000 K it proposes `nasa7: {high: 2000}` or allowing the
    // truncated rows; with no whole row before the cut only the second is left.
    if (first > 0.0 && !in.fit.allow_truncated)
      hint = std::string(" (key ") + (whole > 0.0 ? "nasa7: {high: " + number_text(whole) + "}, or " : "") +
             "nasa7: {allow-truncated: true})";
    refuse_at(in.fit_where, e.what() + hint);
  }

  double first_cut = 0.0;
  // Searches the whole table and not just the fit's range, since the note concerns the rows of the
  // table. 0 can mean "none" because the temperatures are all above 0 K.
  for (const StandardRow& row : t.rows)
    if (row.truncated) {
      first_cut = row.T;
      break;
    }
  if (first_cut > 0.0)
    r.notes.push_back("the top of the run's grid (" + number_text(t.grid_top) + " cm-1) truncates its part from " +
                      number_text(first_cut) + " K on: the table flags those rows (truncated = 1), whose values fall " +
                      "short");
  if (r.fit.truncated_rows) r.notes.push_back("the NASA-7 fit took rows that the grid truncates, as told");
  r.notes.push_back(t.formation_note);
  if (t.composition.empty())
    r.notes.push_back("no composition given (key composition): no Cantera or Chemkin entry is written");
  return r;
}

}  // namespace tq::thermo
