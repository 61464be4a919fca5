// The built-in table of the elements and the checks of a composition.
#include "thermo/elements.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "common/text.h"
#include "thermo/constants.h"

namespace tq::thermo {

namespace {

// NaN marks a missing value and passes through arithmetic, so a result made from it is NaN as
// well. Test for it with std::isfinite or std::isnan: a comparison with == is false even against
// itself.
constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();

// Carries no polynomial: reference_increment works out this kind in closed form.
ReferenceIncrement monatomic() { return {ReferenceIncrement::Kind::MonatomicGas, {}}; }

ReferenceIncrement polynomial(double t_low, double t_mid, double t_high, const Nasa7Coefficients& low,
                              const Nasa7Coefficients& high) {
  return {ReferenceIncrement::Kind::Polynomial, {t_low, t_mid, t_high, low, high}};
}

// The rows are filled by position, so their columns must stay in the order of the fields of
// ElementData. Enthalpies are per formula unit: 8.468 for H belongs to a mole of H2, and with
// atoms = 2 that is 4.234 kJ per mole of H atoms.
std::vector<ElementData> build_table() {
  // GRI-Mech 3.0 thermodynamic data of the diatomic reference gases.
  const ReferenceIncrement h2 = polynomial(200.0, 1000.0, 3500.0,
                                           {2.34433112E+00, 7.98052075E-03, -1.94781510E-05, 2.01572094E-08,
                                            -7.37611761E-12, -9.17935173E+02, 6.83010238E-01},
                                           {3.33727920E+00, -4.94024731E-05, 4.99456778E-07, -1.79566394E-10,
                                            2.00255376E-14, -9.50158922E+02, -3.20502331E+00});
  // This fit starts at 300 K, above the reference temperature. reference_increment therefore
  // answers 298.15 K before its range test, gives NaN at 299 K, and for higher temperatures
  // subtracts the fit's value at 298.15 K, 1.85 K below its stated range.
  const ReferenceIncrement n2 = polynomial(
      300.0, 1000.0, 5000.0,
      {3.298677E+00, 1.4082404E-03, -3.963222E-06, 5.641515E-09, -2.444854E-12, -1.0208999E+03, 3.950372E+00},
      {2.92664E+00, 1.4879768E-03, -5.68476E-07, 1.009703E-10, -6.753351E-15, -9.227977E+02, 5.980528E+00});
  const ReferenceIncrement o2 = polynomial(200.0, 1000.0, 3500.0,
                                           {3.78245636E+00, -2.99673416E-03, 9.84730201E-06, -9.68129509E-09,
                                            3.24372837E-12, -1.06394356E+03, 3.65767573E+00},
                                           {3.28253784E+00, 1.48308754E-03, -7.57966669E-07, 2.09470555E-10,
                                            -2.16717794E-14, -1.08845772E+03, 5.45323129E+00});
  const ReferenceIncrement none;
  // symbol, isotope mass, atomic weight, reference state, atoms per formula unit,
  // H(298.15 K) - H(0) in kJ/mol of the reference state, its increment over temperature.
  return {
      {"H", 1.00782503223, 1.008, "H2(g)", 2, 8.468, h2},
      {"D", 2.01410177812, 2.01410177812, "D2(g)", 2, kUnknown, none},
      {"He", 4.00260325413, 4.002602, "He(g)", 1, 6.197, monatomic()},
      {"B", 11.00930536, 10.81, "B(cr, beta-rhombohedral)", 1, 1.222, none},
      {"C", 12.0, 12.011, "C(graphite)", 1, 1.050, none},
      {"N", 14.00307400443, 14.007, "N2(g)", 2, 8.670, n2},
      {"O", 15.99491461957, 15.999, "O2(g)", 2, 8.680, o2},
      {"F", 18.99840316273, 18.998403162, "F2(g)", 2, 8.825, none},
      {"Ne", 19.9924401762, 20.1797, "Ne(g)", 1, 6.197, monatomic()},
      {"Si", 27.97692653465, 28.085, "Si(cr)", 1, 3.217, none},
      {"P", 30.97376199842, 30.973761998, "P(cr, white)", 1, 5.360, none},
      {"S", 31.9720711744, 32.06, "S(cr, rhombic)", 1, 4.412, none},
      {"Cl", 34.968852682, 35.45, "Cl2(g)", 2, 9.181, none},
      {"Ar", 39.9623831237, 39.95, "Ar(g)", 1, 6.197, monatomic()},
      {"Br", 78.9183376, 79.904, "Br2(l)", 2, 24.513, none},
      {"Kr", 83.9114977282, 83.798, "Kr(g)", 1, 6.197, monatomic()},
      {"I", 126.9044719, 126.90447, "I2(cr)", 2, 13.196, none},
      {"Xe", 131.9041550856, 131.293, "Xe(g)", 1, 6.197, monatomic()},
  };
}

bool upper(char c) { return c >= 'A' && c <= 'Z'; }
bool lower(char c) { return c >= 'a' && c <= 'z'; }

}  // namespace

std::span<const ElementData> element_table() {
  // Built on the first call and kept until the program ends, so the spans given out here, and the
  // pointers find_element takes from them, stay valid.
  static const std::vector<ElementData> table = build_table();
  return table;
}

// The pointer leads into `table` itself, so a caller that passes a table of its own must keep it
// alive as long as the result. Upper and lower case must match exactly.
const ElementData* find_element(std::string_view symbol, std::span<const ElementData> table) {
  for (const ElementData& e : table)
    if (e.symbol == symbol) return &e;
  return nullptr;
}

double reference_increment(const ElementData& e, double T) {
  if (T == kReferenceTemperature) return 0.0;  // by definition, also where the data start above it
  const double per_unit = [&] {
    switch (e.increment.kind) {
      case ReferenceIncrement::Kind::MonatomicGas:
        // The division by 1000 turns J into kJ. At 398.15 K this is 2.5 R times 100 K, about 2.079
        // kJ/mol.
        return 2.5 * kGasConstant * (T - kReferenceTemperature) / 1000.0;
      case ReferenceIncrement::Kind::Polynomial: {
        const Nasa7& p = e.increment.polynomial;
        // Both ends of the range belong to it; beyond them the caller gets NaN rather than an
        // extrapolated value.
        if (T < p.t_low || T > p.t_high) return kUnknown;
        const double r = kReferenceTemperature;
        // T times H/RT times R gives back H in J/mol. Taking the same fit's value at 298.15 K away
        // cancels the constant enthalpy offset of the polynomial, so only the change with
        // temperature is left.
        return kGasConstant * (T * h_over_rt(p.at(T), T) - r * h_over_rt(p.at(r), r)) / 1000.0;
      }
      case ReferenceIncrement::Kind::None:
        break;
    }
    return kUnknown;
  }();
  return per_unit / static_cast<double>(e.atoms);
}

std::string composition_text(const Composition& c) {
  std::string s;
  for (const ElementCount& e : c) {
    if (!s.empty()) s += ' ';
    s += e.symbol + std::to_string(e.count);
  }
  return s;
}

// Looks at the form alone and returns the first problem met. Whether an element exists is left to
// mass_problem, and an empty composition passes.
std::string composition_problem(const Composition& c) {
  for (std::size_t i = 0; i < c.size(); ++i) {
    const std::string& s = c[i].symbol;
    // The empty test must stay first, since the later ones read s[0] and s[1].
    if (s.empty() || s.size() > 2 || !upper(s[0]) || (s.size() == 2 && !lower(s[1])))
      return "the element symbol \"" + s + "\" is not a capital letter, or a capital and a small one";
    if (c[i].count < 1 || c[i].count > 999)
      return "the count of " + s + " is " + std::to_string(c[i].count) + ", not between 1 and 999";
    // Comparing with the earlier entries alone is enough to find each pair once, at its second
    // member.
    for (std::size_t j = 0; j < i; ++j)
      if (c[j].symbol == s) return "the element " + s + " is given twice";
  }
  return "";
}

std::string mass_problem(const Composition& c, double mass_amu, double tolerance, std::span<const ElementData> table) {
  double isotopes = 0.0, weights = 0.0;
  for (const ElementCount& e : c) {
    const ElementData* d = find_element(e.symbol, table);
    if (d == nullptr) return "the element " + e.symbol + " is not in the table of elements, so its mass is unknown";
    isotopes += static_cast<double>(e.count) * d->isotope_mass;
    weights += static_cast<double>(e.count) * d->atomic_weight;
  }
  // One match is enough, and the two kinds of mass are not mixed within a sum. For H2O the sums
  // are 18.01056 and 18.01500 amu: a given 18.010565 fits the first, 18.02 fits the second within
  // 0.01, and 18.05 fits neither.
  if (std::fabs(isotopes - mass_amu) <= tolerance || std::fabs(weights - mass_amu) <= tolerance) return "";
  char buf[160];
  std::snprintf(buf, sizeof buf,
                "%.5f amu with the most abundant isotopes and %.4f amu with the standard atomic weights", isotopes,
                weights);
  return "the composition " + composition_text(c) + " weighs " + buf + ", but the mass given is " +
         show_real(mass_amu) + " amu (more than " + show_real(tolerance) + " amu from both)";
}

}  // namespace tq::thermo
