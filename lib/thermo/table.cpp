// The standard-state table of a species from its parts.
#include "thermo/table.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/text.h"
#include "common/tool_error.h"

namespace tq::thermo {

namespace {

// Marks a value that is not known. It passes through sums and differences, so a result built on it
// is not finite either, and isfinite is the test for it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

[[noreturn]] void refuse(const std::string& what) { throw ToolError(what); }

std::string kelvin(double T) { return show_real(T) + " K"; }

// Returns the complaint, or an empty string for a good name; the callers put their own context
// before such texts and throw.
std::string part_name_problem(const std::string& name) {
  if (name.empty()) return "a part has no name";
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return "the part name \"" + name + "\" holds a character other than a letter, a digit, '_' and '-'";
  return "";
}

bool finite(const Terms& t) { return std::isfinite(t.cp) && std::isfinite(t.h) && std::isfinite(t.s); }

// sum_e n_e x_e over the composition, x_e from `per_atom`; NaN when some element has none.
template <class PerAtom>
double over_elements(const Composition& c, std::span<const ElementData> elements, PerAtom per_atom) {
  // An empty composition gives 0, not NaN, so a caller that must tell "no composition" from a true
  // zero has to test for it first.
  double sum = 0.0;
  for (const ElementCount& e : c) {
    const ElementData* d = find_element(e.symbol, elements);
    if (d == nullptr) return kNaN;
    sum += static_cast<double>(e.count) * per_atom(*d);
  }
  return sum;
}

// The first element of the composition without `what` of its reference state, for the notes.
template <class Has>
std::string lacking(const Composition& c, std::span<const ElementData> elements, Has has) {
  // Stops at the first element that fails and names it. An empty result means that each element is
  // known and has the data that the predicate asks for.
  for (const ElementCount& e : c) {
    const ElementData* d = find_element(e.symbol, elements);
    if (d == nullptr) return "the element " + e.symbol + " is not in the table of elements";
    if (!has(*d)) return "the reference state " + d->reference + " of " + e.symbol + " has none";
  }
  return "";
}

double h298_per_atom(const ElementData& d) { return d.h298_minus_h0 / static_cast<double>(d.atoms); }

// Runs before any arithmetic, and standard_table relies on it: positive temperatures to divide by,
// as many terms in each point as the species has parts, and finite terms throughout.
void check_species(const Species& s, std::span<const ElementData> elements) {
  if (std::string p = name_problem(s.name); !p.empty()) refuse("name: " + p);
  if (!std::isfinite(s.mass) || !(s.mass > 0.0)) refuse("mass: " + show_real(s.mass) + " amu is not a positive number");
  if (!std::isfinite(s.pressure) || !(s.pressure > 0.0))
    refuse("standard pressure: " + show_real(s.pressure) + " Pa is not a positive number");
  if (s.parts.empty()) refuse("the species has no part");
  for (std::size_t i = 0; i < s.parts.size(); ++i) {
    if (std::string p = part_name_problem(s.parts[i].name); !p.empty()) refuse(p);
    for (std::size_t j = 0; j < i; ++j)
      if (s.parts[j].name == s.parts[i].name) refuse("the part name \"" + s.parts[i].name + "\" is given twice");
  }
  // The composition is optional here. Once given, it must be well formed and match the mass within
  // 0.01 amu.
  if (!s.composition.empty()) {
    if (std::string p = composition_problem(s.composition); !p.empty()) refuse("composition: " + p);
    if (std::string p = mass_problem(s.composition, s.mass, 0.01, elements); !p.empty()) refuse("composition: " + p);
  }
  if (s.points.empty()) refuse("the table has no temperature");
  for (std::size_t j = 0; j < s.points.size(); ++j) {
    const Point& p = s.points[j];
    if (!std::isfinite(p.T) || !(p.T > 0.0)) refuse("temperature " + show_real(p.T) + " K is not a positive number");
    // Strictly rising, so a repeated temperature is refused too. The fit depends on this order
    // when it takes the first and last rows as the ends of the table.
    if (j > 0 && !(p.T > s.points[j - 1].T))
      refuse("the temperatures are not ascending: " + kelvin(p.T) + " follows " + kelvin(s.points[j - 1].T));
    // The count is checked before the loop below, which uses the index of a point's term to name
    // the species' part.
    if (p.parts.size() != s.parts.size())
      refuse("the row at " + kelvin(p.T) + " holds " + std::to_string(p.parts.size()) + " parts, not the species' " +
             std::to_string(s.parts.size()));
    for (std::size_t i = 0; i < p.parts.size(); ++i)
      if (!finite(p.parts[i]))
        refuse("the part " + s.parts[i].name + " is not finite at " + kelvin(p.T) + " (Cp/R " +
               show_real(p.parts[i].cp) + ", (H - H0)/RT " + show_real(p.parts[i].h) + ", S/R " +
               show_real(p.parts[i].s) + ")");
  }
  const Formation& f = s.formation;
  if (f.at != Formation::At::None && !std::isfinite(f.value))
    refuse("enthalpy of formation: " + show_real(f.value) + " is not a number");
  // A value at 0 K cannot stand without the elements' data, because the table is built on the one
  // at 298.15 K. A value given at 298.15 K needs no such check: its 0 K counterpart just stays
  // NaN.
  if (f.at == Formation::At::Zero) {
    if (s.composition.empty())
      refuse("enthalpy of formation at 0 K: carrying it to 298.15 K needs the composition of the species");
    const std::string l =
        lacking(s.composition, elements, [](const ElementData& d) { return std::isfinite(d.h298_minus_h0); });
    if (!l.empty())
      refuse("enthalpy of formation at 0 K: carrying it to 298.15 K needs H(298.15 K) - H(0) of the elements, and " +
             l);
  }
}

std::size_t standard_row_of(const Species& s) {
  // The row must already be among the points; it is not added or interpolated here. The first row
  // within 1e-9 K is taken.
  for (std::size_t j = 0; j < s.points.size(); ++j)
    if (std::fabs(s.points[j].T - kReferenceTemperature) <= 1e-9) return j;
  refuse("the table has no row at 298.15 K, where the standard-state functions are referred to");
}

}  // namespace

std::optional<EnergyUnit> energy_unit(std::string_view name) {
  // The inverse of unit_name, by exact and case-sensitive comparison. A new unit must be added to
  // this list as well as to the switches below, or its name will not be recognised.
  for (EnergyUnit u : {EnergyUnit::KJPerMol, EnergyUnit::KcalPerMol, EnergyUnit::JPerMol, EnergyUnit::Wavenumber})
    if (unit_name(u) == name) return u;
  return std::nullopt;
}

std::string_view unit_name(EnergyUnit unit) {
  switch (unit) {
    case EnergyUnit::KJPerMol:
      return "kJ/mol";
    case EnergyUnit::KcalPerMol:
      return "kcal/mol";
    case EnergyUnit::JPerMol:
      return "J/mol";
    case EnergyUnit::Wavenumber:
      return "cm-1";
  }
  return "";
}

double to_kj_per_mol(double value, EnergyUnit unit) {
  switch (unit) {
    case EnergyUnit::KJPerMol:
      return value;
    case EnergyUnit::KcalPerMol:
      return value * kCalorie;
    case EnergyUnit::JPerMol:
      return value / 1000.0;
    // The constant gives J/mol per cm-1, hence the division: 100 cm-1 is about 1.196 kJ/mol.
    case EnergyUnit::Wavenumber:
      return value * kJoulePerMolPerWavenumber / 1000.0;
  }
  return kNaN;
}

std::string name_problem(std::string_view name) {
  if (name.empty()) return "the name is empty";
  // Both would pass the character test below, but they denote directories.
  if (name == "." || name == "..") return std::string(name) + " cannot name a file";
  for (char c : name) {
    // As unsigned char, bytes from 0x80 up compare as 128 to 255 whether or not plain char is
    // signed.
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f) return "the name holds a blank, a control character or a byte outside ASCII";
    if (c == '/' || c == '\\' || c == '"' || c == '\'' || c == '!' || c == '#')
      return std::string("the name holds '") + c + "', which a file name or a mechanism file cannot take";
  }
  return "";
}

StandardTable standard_table(const Species& s, std::span<const ElementData> elements) {
  check_species(s, elements);
  const std::size_t ref = standard_row_of(s);
  const double R = kGasConstant;
  const double T0 = kReferenceTemperature;
  const Point& p298 = s.points[ref];

  StandardTable t;
  t.name = s.name;
  t.mass = s.mass;
  t.pressure = s.pressure;
  t.parts = s.parts;
  t.standard_row = ref;
  t.composition = s.composition;
  t.grid_top = s.grid_top;
  t.zero_point = s.zero_point;
  t.rows.reserve(s.points.size());
  for (const Point& p : s.points) {
    StandardRow r;
    r.T = p.T;
    r.truncated = p.truncated;
    for (std::size_t i = 0; i < p.parts.size(); ++i) {
      const Terms& x = p.parts[i];
      Functions f;
      f.cp = R * x.cp;
      f.s = R * x.s;
      // Each part's enthalpy is moved from its own zero to its value at 298.15 K, so parts with
      // different zeros can be added. For translation, h = 5/2 at both temperatures, and 1000 K
      // gives R * 2.5 * 701.85 / 1000, about 14.59 kJ/mol.
      f.h = R * (p.T * x.h - T0 * p298.parts[i].h) / 1000.0;
      // The Gibbs energy function -(G - H(298.15 K))/T. The factor 1000 takes h from kJ back to
      // the J of the entropy.
      f.gef = f.s - 1000.0 * f.h / p.T;
      r.total.cp += f.cp;
      r.total.s += f.s;
      r.total.h += f.h;
      r.total.gef += f.gef;
      // Counted from the lowest level, without the shift to 298.15 K; the reference row's sum is
      // what links the enthalpies of formation at 0 K and 298.15 K below.
      r.h_minus_h0 += R * p.T * x.h / 1000.0;
      r.parts.push_back(f);
    }
    r.formation = kNaN;
    t.rows.push_back(r);
  }

  // DfH(298.15 K) and DfH(0 K), each from the other through H(298.15 K) - H(0) of the species and
  // of the elements' reference states.
  const Formation& f = s.formation;
  t.formation_given = f.at;
  t.formation298 = t.formation0 = kNaN;
  const double species_h298 = t.rows[ref].h_minus_h0;
  // The empty case is set to NaN here because the sum over no elements would be 0 and pass for
  // real data.
  const double elements_h298 = s.composition.empty() ? kNaN : over_elements(s.composition, elements, h298_per_atom);
  if (f.at == Formation::At::Standard) {
    t.formation298 = to_kj_per_mol(f.value, f.unit);
    // For water with -241.826 at 298.15 K, 9.904 for the species and 12.809 for its elements, this
    // gives -238.921 kJ/mol.
    t.formation0 = t.formation298 - species_h298 + elements_h298;
  } else if (f.at == Formation::At::Zero) {
    t.formation0 = to_kj_per_mol(f.value, f.unit);
    t.formation298 = t.formation0 + species_h298 - elements_h298;
  }
  if (f.at == Formation::At::None) {
    t.formation_note = "no enthalpy of formation given: the table holds H(T) - H(298.15 K) alone";
    return t;
  }
  // Set before the early returns below, so the value at 298.15 K appears in its row even when it
  // cannot be carried to other temperatures.
  t.rows[ref].formation = t.formation298;
  if (s.composition.empty()) {
    t.formation_note = "no composition given: DfH is not carried beyond 298.15 K";
    return t;
  }
  // Other data than check_species asks for: the increments over temperature, not H(298.15 K) -
  // H(0). Lacking them is no error and leaves the other rows at NaN.
  const std::string l = lacking(
      s.composition, elements, [](const ElementData& d) { return d.increment.kind != ReferenceIncrement::Kind::None; });
  if (!l.empty()) {
    t.formation_note =
        "DfH is not carried beyond 298.15 K: that needs H(T) - H(298.15 K) of the elements' "
        "reference states, and " +
        l;
    return t;
  }
  double lo = kNaN, hi = kNaN;
  for (StandardRow& r : t.rows) {
    const double e =
        over_elements(s.composition, elements, [&](const ElementData& d) { return reference_increment(d, r.T); });
    // A temperature at which the elements' sum is not finite keeps its NaN and does not widen the
    // range named in the note.
    if (!std::isfinite(e)) continue;
    r.formation = t.formation298 + r.total.h - e;
    // The reference row had its value already, so it does not count as carrying; the flag needs at
    // least one other row.
    if (&r != &t.rows[ref]) t.formation_carried = true;
    lo = std::isfinite(lo) ? std::fmin(lo, r.T) : r.T;
    hi = std::isfinite(hi) ? std::fmax(hi, r.T) : r.T;
  }
  t.formation_note =
      "DfH(T) from DfH(298.15 K) with H(T) - H(298.15 K) of the species and of the elements' "
      "reference states, from " +
      kelvin(lo) + " to " + kelvin(hi) + " (where the reference states' data hold)";
  return t;
}

}  // namespace tq::thermo
