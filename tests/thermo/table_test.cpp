// The standard-state table: a species of closed-form parts against the published tables of CO,
// the functions of each part and their sums, the enthalpy of formation carried with the
// elements' reference states against the published tables of water, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/tool_error.h"
#include "thermo/table.h"

namespace tq::thermo {
namespace {

constexpr double R = kGasConstant;

// A diatomic molecule as a rigid rotor (B0, cm-1) and a harmonic oscillator (its fundamental,
// cm-1), at the temperatures given.
Species diatomic(const std::string& name, double mass, const Composition& composition, double B0, double nu, int sigma,
                 const std::vector<double>& temperatures) {
  Species s;
  s.name = name;
  s.mass = mass;
  s.parts = {{"translation", "Sackur-Tetrode"}, {"rotation", "rigid rotor"}, {"vibration", "harmonic"}};
  s.composition = composition;
  const RigidRotor r{{B0}, sigma};
  for (double T : temperatures) {
    Point p;
    p.T = T;
    p.parts = {translation(s.mass, T, s.pressure), terms_of(rotor_part(r, T)),
               terms_of(harmonic_part(std::vector<double>{nu}, T))};
    s.points.push_back(p);
  }
  return s;
}

Species carbon_monoxide(const std::vector<double>& temperatures) {
  return diatomic("CO", 28.0101, {{"C", 1}, {"O", 1}}, 1.9225, 2143.27, 1, temperatures);
}

TEST(StandardTable, CarbonMonoxideAgainstThePublishedTables) {
  // CODATA: S(298.15 K) = 197.660 J/(mol K), H(298.15 K) - H(0) = 8.671 kJ/mol; NIST-JANAF:
  // Cp(298.15 K) = 29.142 J/(mol K). The rigid rotor and harmonic oscillator come within
  // 0.02 of each.
  const StandardTable t = standard_table(carbon_monoxide({200.0, 298.15, 500.0, 1000.0}));
  ASSERT_EQ(t.standard_row, 1u);
  const StandardRow& r = t.rows[1];
  EXPECT_NEAR(r.total.s, 197.660, 0.03);
  EXPECT_NEAR(r.total.cp, 29.142, 0.02);
  EXPECT_NEAR(r.h_minus_h0, 8.671, 0.01);
  EXPECT_EQ(r.total.h, 0.0);
  EXPECT_EQ(r.total.gef, r.total.s);
}

TEST(StandardTable, EachPartItsFunctionsAndTheTotalTheirSum) {
  const StandardTable t = standard_table(carbon_monoxide({298.15, 450.0, 1500.0}));
  for (const StandardRow& r : t.rows) {
    ASSERT_EQ(r.parts.size(), 3u);
    Functions sum;
    for (const Functions& f : r.parts) {
      sum.cp += f.cp;
      sum.s += f.s;
      sum.h += f.h;
      sum.gef += f.gef;
      EXPECT_NEAR(f.gef, f.s - 1000.0 * f.h / r.T, 1e-12);
    }
    EXPECT_EQ(sum.cp, r.total.cp);
    EXPECT_EQ(sum.s, r.total.s);
    EXPECT_EQ(sum.h, r.total.h);
    EXPECT_EQ(sum.gef, r.total.gef);
    // Translation: Cp = 5/2 R, H - H(298.15 K) = 5/2 R (T - 298.15 K), S - S(298.15 K) = 5/2 R ln(T/298.15 K).
    const Functions& tr = r.parts[0];
    EXPECT_NEAR(tr.cp, 2.5 * R, 1e-12);
    EXPECT_NEAR(tr.h, 2.5 * R * (r.T - 298.15) / 1000.0, 1e-12);
    EXPECT_NEAR(tr.s - t.rows[0].parts[0].s, 2.5 * R * std::log(r.T / 298.15), 1e-11);
    // The classical rotor: H - H(298.15 K) = R (T - 298.15 K).
    EXPECT_NEAR(r.parts[1].h, R * (r.T - 298.15) / 1000.0, 1e-12);
  }
  EXPECT_TRUE(std::isnan(t.formation298));
  EXPECT_TRUE(std::isnan(t.rows[1].formation));
}

// One part that holds given values of H(T) - H(0) (kJ/mol) at 298.15 and 1000 K.
Species water_enthalpies(double h298_minus_h0, double h1000_minus_h0) {
  Species s;
  s.name = "H2O";
  s.mass = 18.010565;
  s.parts = {{"all", ""}};
  s.composition = {{"H", 2}, {"O", 1}};
  for (const auto& [T, h] : {std::pair{298.15, h298_minus_h0}, std::pair{1000.0, h1000_minus_h0}}) {
    Point p;
    p.T = T;
    p.parts = {Terms{4.0, 1000.0 * h / (R * T), 20.0}};
    s.points.push_back(p);
  }
  return s;
}

TEST(StandardTable, FormationEnthalpyCarriedWithTheElementsAgainstThePublishedTablesOfWater) {
  // Water with H(298.15 K) - H(0) = 9.904 and H(1000 K) - H(298.15 K) = 26.000 kJ/mol (NIST-JANAF):
  // from DfH(0 K) = -238.921 kJ/mol, DfH(298.15 K) = -241.826 and DfH(1000 K) = -247.857 kJ/mol.
  Species w = water_enthalpies(9.904, 9.904 + 26.000);
  w.formation = {Formation::At::Zero, -238.921, EnergyUnit::KJPerMol};
  StandardTable t = standard_table(w);
  EXPECT_NEAR(t.formation298, -241.826, 0.003);
  EXPECT_EQ(t.formation0, -238.921);
  EXPECT_EQ(t.rows[0].formation, t.formation298);
  EXPECT_NEAR(t.rows[1].formation, -247.857, 0.01);
  EXPECT_TRUE(t.formation_carried);
  // Given at 298.15 K in other units, it comes back to 0 K the same way.
  for (const auto& [value, unit] :
       {std::pair{-241.826, EnergyUnit::KJPerMol}, std::pair{-57.7978, EnergyUnit::KcalPerMol},
        std::pair{-241826.0, EnergyUnit::JPerMol}, std::pair{-20215.07, EnergyUnit::Wavenumber}}) {
    w.formation = {Formation::At::Standard, value, unit};
    t = standard_table(w);
    EXPECT_NEAR(t.formation298, -241.826, 0.001) << unit_name(unit);
    EXPECT_NEAR(t.formation0, -238.921, 0.004) << unit_name(unit);
  }
}

TEST(StandardTable, FormationEnthalpyStaysAt298KWithoutTheDataToCarryIt) {
  // No composition: DfH(298.15 K) alone.
  Species w = water_enthalpies(9.904, 35.904);
  w.composition.clear();
  w.formation = {Formation::At::Standard, -241.826, EnergyUnit::KJPerMol};
  StandardTable t = standard_table(w);
  EXPECT_EQ(t.rows[0].formation, -241.826);
  EXPECT_TRUE(std::isnan(t.rows[1].formation));
  EXPECT_TRUE(std::isnan(t.formation0));
  EXPECT_FALSE(t.formation_carried);
  EXPECT_NE(t.formation_note.find("no composition"), std::string::npos);
  // Carbon's reference state, graphite, has no increment over temperature in the table.
  t = standard_table(carbon_monoxide({298.15, 1000.0}));
  EXPECT_NE(t.formation_note.find("enthalpy of formation"), std::string::npos);
  Species co = carbon_monoxide({298.15, 1000.0});
  co.formation = {Formation::At::Zero, -113.805, EnergyUnit::KJPerMol};
  t = standard_table(co);
  // CODATA: DfH(298.15 K) of CO = -110.53 kJ/mol.
  EXPECT_NEAR(t.formation298, -110.53, 0.02);
  EXPECT_TRUE(std::isnan(t.rows[1].formation));
  EXPECT_NE(t.formation_note.find("C(graphite)"), std::string::npos);
  // N2 against its own reference state, whose data start at 300 K: a row below it is left
  // without DfH(T), and above it the rigid rotor and harmonic oscillator stay near DfH = 0.
  Species n2 = diatomic("N2", 28.0134, {{"N", 2}}, 1.98957, 2329.91, 2, {250.0, 298.15, 1000.0, 2000.0});
  n2.formation = {Formation::At::Standard, 0.0, EnergyUnit::KJPerMol};
  t = standard_table(n2);
  EXPECT_TRUE(std::isnan(t.rows[0].formation));
  EXPECT_EQ(t.rows[1].formation, 0.0);
  EXPECT_NEAR(t.rows[2].formation, 0.0, 0.05);
  EXPECT_NEAR(t.rows[3].formation, 0.0, 0.3);
}

TEST(StandardTable, RefusesWhatCannotBeTabulated) {
  struct Case {
    const char* what;
    void (*spoil)(Species&);
    const char* message;
  };
  const Case cases[] = {
      {"mass 0", [](Species& s) { s.mass = 0.0; }, "mass"},
      {"negative pressure", [](Species& s) { s.pressure = -1.0; }, "standard pressure"},
      {"name with a blank", [](Species& s) { s.name = "C O"; }, "name"},
      {"name with a slash", [](Species& s) { s.name = "a/b"; }, "'/'"},
      {"part named twice", [](Species& s) { s.parts[2].name = "rotation"; }, "given twice"},
      {"part name with a blank", [](Species& s) { s.parts[0].name = "trans lation"; }, "part name"},
      {"no 298.15 K", [](Species& s) { s.points.erase(s.points.begin() + 1); }, "298.15 K"},
      {"descending", [](Species& s) { std::swap(s.points[0], s.points[2]); }, "not ascending"},
      {"zero temperature", [](Species& s) { s.points[0].T = 0.0; }, "not a positive number"},
      {"a part missing", [](Species& s) { s.points[2].parts.pop_back(); }, "holds 2 parts"},
      {"not finite", [](Species& s) { s.points[2].parts[1].s = NAN; }, "rotation is not finite at 500 K"},
      {"wrong mass", [](Species& s) { s.mass = 28.1; }, "composition"},
      {"symbol in capitals", [](Species& s) { s.composition[0].symbol = "CL"; }, "symbol"},
      {"count 0", [](Species& s) { s.composition[1].count = 0; }, "count of O"},
      {"element twice", [](Species& s) { s.composition[1].symbol = "C"; }, "given twice"},
      {"0 K without composition",
       [](Species& s) {
         s.composition.clear();
         s.formation = {Formation::At::Zero, -113.8, EnergyUnit::KJPerMol};
       },
       "needs the composition"},
      {"0 K without the element's H(298.15 K) - H(0)",
       [](Species& s) {
         s.composition = {{"D", 2}, {"C", 1}};
         s.mass = 2.0 * 2.01410177812 + 12.0;
         s.formation = {Formation::At::Zero, -113.8, EnergyUnit::KJPerMol};
       },
       "D2(g)"},
  };
  for (const Case& c : cases) {
    Species s = carbon_monoxide({200.0, 298.15, 500.0});
    c.spoil(s);
    try {
      standard_table(s);
      ADD_FAILURE() << c.what << ": not refused";
    } catch (const ToolError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

TEST(Elements, CompositionMatchesTheMassWithEitherSetOfMasses) {
  const Composition ch4 = {{"C", 1}, {"H", 4}};
  EXPECT_EQ(mass_problem(ch4, 16.0313), "");  // the most abundant isotopes
  EXPECT_EQ(mass_problem(ch4, 16.043), "");   // the standard atomic weights
  EXPECT_NE(mass_problem(ch4, 16.06), "");
  EXPECT_NE(mass_problem(ch4, 16.0), "");
  EXPECT_NE(mass_problem({{"Xx", 1}}, 16.0).find("Xx"), std::string::npos);
  EXPECT_EQ(mass_problem({{"Ar", 1}}, 39.948), "");
  EXPECT_EQ(composition_text({{"C", 1}, {"H", 2}, {"O", 1}}), "C1 H2 O1");
}

}  // namespace
}  // namespace tq::thermo
