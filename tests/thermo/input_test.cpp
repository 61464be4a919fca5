// The input of tq thermo: every key reaches its record in either layout of the file; a run of
// harmonic levels gives the table of the same oscillators in closed form; an atom of argon in
// its reference state gives the tabulated entropy, a zero enthalpy of formation at every
// temperature and its published NASA-7 polynomial; a grid that truncates the fit is refused
// with how high it must reach; and every bad input is refused with its file, line and key.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/tool_error.h"
#include "species/species_fixtures.h"
#include "thermo/input.h"

namespace tq_test {
namespace {

using tq::thermo::ThermoInput;

// Water's oscillators as whole grains of 10 cm-1 and its rotor, from a run or in closed form.
const std::string kWater =
    "name: H2O\n"
    "run: well\n"
    "mass: 18.010565\n"
    "rotation: {constants: [27.881, 14.522, 9.278], symmetry: 2}\n"
    "composition: {H: 2, O: 1}\n"
    "formation-enthalpy: {value: -241.826, unit: kJ/mol, at: 298.15}\n"
    "temperatures: {from: 200, to: 2000, step: 100}\n";

struct InputFiles {
  ScratchDir dir;
  InputFiles() {
    write_run(dir / "well", well_run(harmonic_counts({160, 365, 376}, 2001), 10.0, "WELL"));
    write_run(dir / "small", well_run(harmonic_counts({160, 365, 376}, 381), 10.0, "SMALL"));
    write_run(dir / "rotor",
              well_run(harmonic_counts({160}, 2001), 10.0, "ROT", {{4, "classical rotor", 2}, {5, "K-rotor", 1}}));
    write_run(dir / "ts", transition_run());
  }
  ThermoInput read(const std::string& text, const std::string& file = "in.yaml") {
    write_file(dir / file, text);
    return tq::thermo::read_thermo_input((dir / file).string());
  }
  tq::thermo::ThermoResults results(const std::string& text) { return tq::thermo::compute_thermo(read(text)); }
  std::string refusal(const std::string& text) {
    try {
      results(text);
    } catch (const tq::ToolError& e) {
      return e.what();
    }
    return "";
  }
};

TEST(ThermoInput, EveryKeyReachesItsRecordInEitherLayout) {
  InputFiles f;
  const ThermoInput flat = f.read(kWater +
                                  "standard-pressure: {value: 1, unit: atm}\n"
                                  "nasa7: {low: 250, mid: 900, high: 1800, allow-truncated: true}\n");
  EXPECT_EQ(flat.name, "H2O");
  EXPECT_EQ(flat.directory, f.dir.str());
  EXPECT_EQ(*flat.species.mass, 18.010565);
  EXPECT_EQ(flat.species.run->title, "WELL");
  EXPECT_EQ(flat.formation.at, tq::thermo::Formation::At::Standard);
  EXPECT_EQ(flat.formation.value, -241.826);
  EXPECT_EQ(flat.pressure, 101325.0);
  EXPECT_EQ(flat.fit.low, 250.0);
  EXPECT_EQ(flat.fit.mid, 900.0);
  EXPECT_EQ(flat.fit.high, 1800.0);
  EXPECT_TRUE(flat.fit.allow_truncated);
  // 200 to 2000 K with 298.15 K in its place.
  ASSERT_EQ(flat.temperatures.size(), 20u);
  EXPECT_EQ(flat.temperatures[1], 298.15);
  EXPECT_EQ(flat.temperatures[2], 300.0);
  EXPECT_NE(flat.fit_where.find("in.yaml, line 9, key nasa7"), std::string::npos) << flat.fit_where;

  // The block under species, the thermochemistry's keys beside it; the defaults.
  const ThermoInput nested = f.read(
      "species: {run: well, mass: 18.010565, composition: {O: 1, H: 2},\n"
      "          rotation: {constants: [27.881, 14.522, 9.278], symmetry: 2}}\n"
      "formation-enthalpy: {value: -57.1, unit: kcal/mol, at: 0}\n",
      "water.yaml");
  EXPECT_EQ(nested.name, "water");  // the file's
  EXPECT_EQ(nested.formation.at, tq::thermo::Formation::At::Zero);
  EXPECT_EQ(nested.formation.unit, tq::thermo::EnergyUnit::KcalPerMol);
  EXPECT_EQ(nested.pressure, 1e5);
  EXPECT_EQ(nested.fit.low, 200.0);
  EXPECT_EQ(nested.fit.mid, 1000.0);
  EXPECT_EQ(nested.fit.high, 0.0);  // the top of the table
  EXPECT_FALSE(nested.fit.allow_truncated);
  ASSERT_EQ(nested.temperatures.size(), 30u);  // 200, 298.15, 300, ..., 3000 K
  EXPECT_EQ(nested.temperatures.back(), 3000.0);

  // A species file, as tq rate takes it, its run found beside it; a table above 200 K fits from
  // its first temperature, 298.15 K.
  fs::create_directories(f.dir / "lib");
  write_file(f.dir / "lib" / "h2o.yaml",
             "species: {name: H2O, run: ../well, mass: 18.010565, rotation: {moments: [0.6047, 1.1608, 1.7656], "
             "symmetry: 2}}\ntemperatures: [2000]\n");
  const ThermoInput from_file = f.read("species: lib/h2o.yaml\ntemperatures: [400, 1500, 2000]\n");
  EXPECT_EQ(from_file.name, "H2O");
  EXPECT_EQ(from_file.species.run->title, "WELL");
  EXPECT_EQ(from_file.temperatures, (std::vector<double>{298.15, 400.0, 1500.0, 2000.0}));
  EXPECT_EQ(from_file.fit.low, 298.15);
}

TEST(ThermoInput, ARunOfHarmonicLevelsGivesTheTableOfItsOscillatorsInClosedForm) {
  InputFiles f;
  const std::string run = kWater + "nasa7: {high: 1000, mid: 600}\n";
  const std::string closed = replace_all(run, "run: well\n", "frequencies: [1600, 3650, 3760]\n");
  const tq::thermo::StandardTable a = f.results(replace_all(run, "to: 2000", "to: 1000")).table;
  const tq::thermo::StandardTable b = f.results(replace_all(closed, "to: 2000", "to: 1000")).table;
  ASSERT_EQ(a.parts.size(), 4u);
  EXPECT_EQ(a.parts[0].name, "translation");
  EXPECT_EQ(a.parts[1].name, "rotation");
  EXPECT_EQ(a.parts[2].name, "electronic");
  EXPECT_EQ(a.parts[3].name, "internal");
  EXPECT_EQ(b.parts[3].name, "vibration");
  ASSERT_EQ(a.rows.size(), b.rows.size());
  for (std::size_t j = 0; j < a.rows.size(); ++j) {
    const tq::thermo::StandardRow &x = a.rows[j], &y = b.rows[j];
    EXPECT_FALSE(x.truncated);
    EXPECT_NEAR(x.total.cp, y.total.cp, 1e-8 * y.total.cp) << x.T;
    EXPECT_NEAR(x.total.s, y.total.s, 1e-8 * y.total.s) << x.T;
    EXPECT_NEAR(x.total.h, y.total.h, 1e-8 * (1.0 + std::fabs(y.total.h))) << x.T;
    EXPECT_NEAR(x.h_minus_h0, y.h_minus_h0, 1e-8 * y.h_minus_h0) << x.T;
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(x.parts[i].s, y.parts[i].s) << x.T << " part " << i;
  }
  // The run's rows carry what the oscillators hold at 298.15 K: S of the three of them,
  // x/(e^x - 1) - ln(1 - e^-x) each.
  double s = 0.0;
  for (double nu : {1600.0, 3650.0, 3760.0}) {
    const double x = 1.4387752 * nu / 298.15;
    s += x / std::expm1(x) - std::log1p(-std::exp(-x));
  }
  EXPECT_NEAR(a.rows[a.standard_row].parts[3].s, tq::kGasConstant * s, 1e-12);
}

TEST(ThermoInput, ArgonInItsReferenceStateAgainstItsTablesAndItsPublishedPolynomial) {
  InputFiles f;
  const tq::thermo::ThermoResults r = f.results(
      "name: Ar\nmass: 39.948\ncomposition: {Ar: 1}\n"
      "formation-enthalpy: {value: 0, unit: kJ/mol, at: 298.15}\n"
      "temperatures: {from: 200, to: 3000, step: 200}\n");
  const tq::thermo::StandardTable& t = r.table;
  ASSERT_EQ(t.parts.size(), 2u);  // translation and electronic: an atom
  EXPECT_NEAR(t.rows[t.standard_row].total.s, 154.846, 5e-4);
  for (const tq::thermo::StandardRow& row : t.rows) {
    EXPECT_NEAR(row.total.cp, 2.5 * tq::kGasConstant, 1e-12) << row.T;
    EXPECT_NEAR(row.formation, 0.0, 1e-12) << row.T;  // an element in its reference state
  }
  EXPECT_TRUE(t.formation_carried);
  // The NASA-7 polynomial of argon at 1 bar: a1 = 2.5, a2..a5 = 0, a6 = -745.375, a7 = 4.37967491.
  for (const tq::thermo::Nasa7Coefficients* a : {&r.fit.poly.low, &r.fit.poly.high}) {
    EXPECT_NEAR((*a)[0], 2.5, 1e-10);
    for (int k = 1; k < 5; ++k) EXPECT_NEAR((*a)[k] * std::pow(1000.0, k), 0.0, 1e-9) << k;
    EXPECT_NEAR((*a)[5], -745.375, 1e-6);
    EXPECT_NEAR((*a)[6], 4.37967491, 1e-4);
  }
  // A fit without deviation still names a temperature of its range for its largest one.
  EXPECT_GE(r.fit.low.cp_percent_T, 200.0);
  EXPECT_LE(r.fit.low.cp_percent_T, 1000.0);
  EXPECT_GE(r.fit.high.cp_percent_T, 1000.0);
  EXPECT_LE(r.fit.high.cp_percent_T, 3000.0);
}

TEST(ThermoInput, AFitTheGridTruncatesIsRefusedWithHowHighTheGridMustReach) {
  InputFiles f;
  // A grid to 3800 cm-1, whose top holds the levels at 3650 and 3760 cm-1, keeps the table whole
  // up to 500 K.
  const std::string small = replace_all(kWater, "run: well", "run: small");
  const std::string msg = f.refusal(small);
  EXPECT_NE(msg.find("in.yaml, line 7, key temperatures: the top of the run's grid truncates its part from "),
            std::string::npos)
      << msg;
  EXPECT_NE(msg.find("the grid must reach about "), std::string::npos) << msg;
  EXPECT_NE(msg.find("(now 3800 cm-1)"), std::string::npos) << msg;
  EXPECT_NE(msg.find("nasa7: {high: "), std::string::npos) << msg;
  // The figure: a grid that high keeps the rows whole to the top of the fit.
  const std::size_t at = msg.find("must reach about ") + 17;
  const double needed = std::stod(msg.substr(at));
  EXPECT_GT(needed, 3800.0);
  const std::size_t grains = static_cast<std::size_t>(std::ceil(needed / 10.0)) + 1;
  write_run(f.dir / "raised", well_run(harmonic_counts({160, 365, 376}, grains), 10.0, "RAISED"));
  EXPECT_FALSE(f.results(replace_all(kWater, "run: well", "run: raised")).fit.truncated_rows);

  // Told to, the fit takes the truncated rows, and the table flags them.
  const tq::thermo::ThermoResults r = f.results(small + "nasa7: {allow-truncated: true}\n");
  EXPECT_TRUE(r.fit.truncated_rows);
  EXPECT_FALSE(r.table.rows[r.table.standard_row].truncated);
  EXPECT_TRUE(r.table.rows.back().truncated);
  EXPECT_NE(r.notes[0].find("truncates its part from "), std::string::npos) << r.notes[0];
}

TEST(ThermoInput, BadInputIsRefusedWithItsFileLineAndKey) {
  InputFiles f;
  const struct {
    std::string text, says;
  } cases[] = {
      {"name: [H2O\n", "in.yaml, line 2: YAML syntax"},
      {replace_all(kWater, "run: well", "run: ts"),
       "in.yaml, line 2, key run: " + (f.dir / "ts").string() +
           "/TSX.states.csv is a run of tallimor, a transition state: a transition state has no standard-state "
           "thermochemistry"},
      {replace_all(kWater, "run: well", "run: nowhere"), "in.yaml, line 2, key run: "},
      {replace_all(kWater, "mass: 18.010565", "mass: 0"), "in.yaml, line 3, key mass: the mass is > 0 amu"},
      {replace_all(kWater, "mass: 18.010565\n", ""), "in.yaml, line 1: the mass of the species is missing"},
      {replace_all(kWater, "symmetry: 2", "symmetry: 0"),
       "line 4, key rotation.symmetry: must be a whole number from 1"},
      {replace_all(kWater, "rotation: {constants: [27.881, 14.522, 9.278], symmetry: 2}\n", ""),
       "in.yaml, line 1: the species has no external rotation: the run's counts hold no rotor"},
      {replace_all(kWater, "run: well", "run: rotor"), "line 4, key rotation: the run's counts already hold"},
      {replace_all(kWater, "{H: 2, O: 1}", "{H: 2, O: 2}"),
       "in.yaml, line 5, key composition: the composition H2 O2 weighs 34.00548 amu"},
      {replace_all(kWater, "{H: 2, O: 1}", "{H: 2, Xo: 1}"), "line 5, key composition: the element Xo is not in"},
      {replace_all(replace_all(kWater, "{H: 2, O: 1}", "{H: 2, O: 1, C: 1, N: 1, S: 1}"), "18.010565", "75.98571"),
       "line 5, key composition: a species entry of the mechanism files holds at most 4 elements"},
      {replace_all(kWater, "name: H2O", "name: H2O!"), "in.yaml, line 1, key name: the species' name \"H2O!\""},
      {replace_all(kWater, "name: H2O", "name: water_vapour_in_the_ground_state"),
       "line 1, key name: the Chemkin entry takes a name of at most 18 characters"},
      {replace_all(kWater, "at: 298.15", "at: 300"),
       "line 6, key formation-enthalpy.at: the enthalpy of formation is given at 298.15 K or at 0 K"},
      {replace_all(kWater, "unit: kJ/mol", "unit: kJ"), "line 6, key formation-enthalpy.unit: the unit is kJ/mol"},
      {replace_all(kWater, "value: -241.826, ", ""),
       "line 6, key formation-enthalpy: the enthalpy of formation is missing"},
      {replace_all(replace_all(kWater, "composition: {H: 2, O: 1}\n", ""), "298.15}", "0}"),
       "line 5, key formation-enthalpy: carrying the enthalpy of formation from 0 K to 298.15 K needs the composition"},
      {kWater + "standard-pressure: {value: -1, unit: bar}\n",
       "line 8, key standard-pressure.value: the standard pressure is > 0"},
      {kWater + "standard-pressure: {value: 1, unit: Torr}\n",
       "line 8, key standard-pressure.unit: the unit is Pa, kPa"},
      {kWater + "standard-pressure: 1\n", "line 8, key standard-pressure: must be a mapping"},
      {replace_all(kWater, "from: 200", "from: -200"), "line 7, key temperatures.from: a temperature is > 0 K"},
      {kWater + "nasa7: {mid: 0}\n", "line 8, key nasa7.mid: a temperature is > 0 K, not 0"},
      {kWater + "nasa7: {middle: 900}\n", "line 8, key nasa7.middle: unknown key"},
      {kWater + "nasa7: {mid: 2500}\n", "line 8, key nasa7: the fit's temperatures 200, 2500 and 2000 K are not"},
      {kWater + "nasa7: {low: 100}\n", "line 8, key nasa7: the table runs from 200 K to 2000 K"},
      {kWater + "nasa7: {mid: 1900}\n", "line 8, key nasa7: the fit needs at least 5 temperatures"},
      {kWater + "colour: blue\n", "line 8, key colour: unknown key"},
      {"species: {run: well}\ncolour: blue\n", "line 2, key colour: unknown key"},
      {"species:\ntemperatures: [300]\n", "line 1, key species: names no species"},
  };
  for (const auto& c : cases) {
    const std::string msg = f.refusal(c.text);
    EXPECT_NE(msg.find(c.says), std::string::npos) << c.text << "\n -> " << msg;
  }
}

}  // namespace
}  // namespace tq_test
