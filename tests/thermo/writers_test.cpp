// The files of a species' thermochemistry read back: the table as CSV, the Cantera entry as YAML,
// the Chemkin entry by a reader of its fixed columns, and the picture's script drawn by gnuplot.
#include <gtest/gtest.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/render.h"
#include "common/tool_error.h"
#include "thermo/chemkin_reader.h"
#include "thermo/nasa7.h"
#include "thermo/table.h"
#include "thermo/writers.h"

namespace tq::thermo {
namespace {

namespace fs = std::filesystem;

// Formaldehyde as translation, a rigid rotor and harmonic oscillators,
// 200 to 3000 K, with the rows from 2500 K on marked as truncated.
Species sample(const std::string& name, double pressure) {
  Species s;
  s.name = name;
  s.mass = 30.010565;
  s.pressure = pressure;
  s.composition = {{"C", 1}, {"H", 2}, {"O", 1}};
  // Carbon's reference state has no increment over temperature, so this value reaches only the row
  // at 298.15 K and the other rows hold NaN. The CSV test therefore meets both kinds of entry in
  // one column.
  s.formation = {Formation::At::Standard, -108.6, EnergyUnit::KJPerMol};
  s.parts = {{"translation", "Sackur-Tetrode"}, {"rotation", "rigid rotor"}, {"vibration", "harmonic"}};
  const RigidRotor r{{9.4053, 1.2953, 1.1342}, 2};
  // The table refuses points that lack 298.15 K or do not ascend, so this row goes in by hand
  // between 200 and 300 K. With the 28 steps from 300 to 3000 K there are 30 rows; multiples of
  // 100 are exact in a double, so the loop does reach 3000.
  std::vector<double> temps = {200.0, 298.15};
  for (double T = 300.0; T <= 3000.0; T += 100.0) temps.push_back(T);
  for (double T : temps) {
    Point p;
    p.T = T;
    // The order must follow s.parts, since values and names are matched by position.
    p.parts = {translation(s.mass, T, s.pressure), terms_of(rotor_part(r, T)),
               terms_of(harmonic_part(std::vector<double>{2782.5, 1746.1, 1500.1, 1167.3, 2843.4, 1249.1}, T))};
    p.truncated = T >= 2500.0;
    s.points.push_back(p);
  }
  return s;
}

struct Fitted {
  StandardTable table;
  Nasa7Fit fit;
};

// Tabulates first and fits afterwards, because the fit works on the finished rows. The sample
// marks its rows from 2500 K on as truncated, and the option admits them so that the polynomials
// extend to 3000 K, the upper limit that the Cantera and Chemkin tests expect.
Fitted fitted(const std::string& name = "CH2O", double pressure = kDefaultPressure) {
  Fitted f{standard_table(sample(name, pressure)), {}};
  FitOptions o;
  o.allow_truncated = true;
  f.fit = fit_nasa7(f.table, o);
  return f;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Splits at bare commas, with no notion of quotes. An empty last field is dropped ("a,b," gives
// two fields), which the check of the row's size against the heading would then report.
std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, ',')) out.push_back(field);
  return out;
}

// Comment lines are filtered out first, so rows[0] is the heading and row j of the table is rows[j
// + 1].
TEST(ThermoWriters, TableReadsBackToTheBitsOfItsRows) {
  const Fitted f = fitted();
  const std::string csv = table_csv(f.table, &f.fit);
  std::vector<std::string> rows;
  for (const std::string& l : lines_of(csv))
    if (!l.starts_with("#")) rows.push_back(l);
  ASSERT_EQ(rows.size(), f.table.rows.size() + 1);
  const std::vector<std::string> head = split(rows[0]);
  // T, truncated, 4 totals, H - H0, DfH, 4 per part, 3 of the polynomial.
  ASSERT_EQ(head.size(), 2u + 4u + 2u + 4u * 3u + 3u);
  EXPECT_EQ(head[0], "T_K");
  EXPECT_EQ(head[2], "Cp_J_per_mol_K");
  EXPECT_EQ(head[7], "DfH_kJ_per_mol");
  EXPECT_EQ(head[8], "Cp_translation_J_per_mol_K");
  EXPECT_EQ(head[19], "minus_G_minus_H298_over_T_vibration_J_per_mol_K");
  EXPECT_EQ(head.back(), "H_minus_H298_NASA7_kJ_per_mol");
  for (std::size_t j = 0; j < f.table.rows.size(); ++j) {
    const StandardRow& r = f.table.rows[j];
    const std::vector<std::string> v = split(rows[j + 1]);
    ASSERT_EQ(v.size(), head.size()) << rows[j + 1];
    // NaN is compared by kind and not by bits, because its sign and payload need not survive being
    // printed and read. Other values must match bit for bit, which is stricter than ==: it also
    // tells -0.0 from 0.0 and needs up to 17 significant digits in the file.
    auto same = [&](std::size_t col, double x) {
      const double read = std::strtod(v[col].c_str(), nullptr);
      if (std::isnan(x)) {
        EXPECT_TRUE(std::isnan(read)) << head[col] << " at " << r.T;
      } else {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(read), std::bit_cast<std::uint64_t>(x)) << head[col] << " at " << r.T;
      }
    };
    same(0, r.T);
    EXPECT_EQ(v[1], r.truncated ? "1" : "0");
    same(2, r.total.cp);
    same(3, r.total.s);
    same(4, r.total.h);
    same(5, r.total.gef);
    same(6, r.h_minus_h0);
    same(7, r.formation);  // DfH(T) is carried only at 298.15 K: graphite has no increment
    // The parts' columns start at 8 and take four each, Cp first and gef last: translation's gef
    // is at 8 + 3 = 11, vibration's Cp at 8 + 2 * 4 = 16.
    same(11, r.parts[0].gef);
    same(16, r.parts[2].cp);
  }
  EXPECT_NE(csv.find("# standard pressure 100000 Pa (1 bar)"), std::string::npos);
  EXPECT_NE(csv.find("DfH(298.15 K) = -108.6 kJ/mol (given)"), std::string::npos);
  EXPECT_NE(csv.find("NASA-7 deviations from this table, 200-1000 K"), std::string::npos);
  // Without a fit, no polynomial columns.
  EXPECT_EQ(split(lines_of(table_csv(f.table))[7]).size(), head.size() - 3);
}

TEST(ThermoWriters, CanteraEntryParsesAsYamlWithItsKeys) {
  for (const double pressure : {kDefaultPressure, kAtmosphere}) {
    const Fitted f = fitted("NO", pressure);  // a name that a careless writer lets YAML read as false
    const YAML::Node root = YAML::Load(cantera_species(f.table, f.fit));
    ASSERT_TRUE(root["species"].IsSequence());
    ASSERT_EQ(root["species"].size(), 1u);
    const YAML::Node sp = root["species"][0];
    EXPECT_EQ(sp["name"].as<std::string>(), "NO");
    EXPECT_EQ(sp["composition"].size(), 3u);
    EXPECT_EQ(sp["composition"]["C"].as<int>(), 1);
    EXPECT_EQ(sp["composition"]["H"].as<int>(), 2);
    EXPECT_EQ(sp["composition"]["O"].as<int>(), 1);
    const YAML::Node th = sp["thermo"];
    EXPECT_EQ(th["model"].as<std::string>(), "NASA7");
    EXPECT_EQ(th["temperature-ranges"].as<std::vector<double>>(), (std::vector<double>{200.0, 1000.0, 3000.0}));
    ASSERT_EQ(th["data"].size(), 2u);
    const auto low = th["data"][0].as<std::vector<double>>(), high = th["data"][1].as<std::vector<double>>();
    ASSERT_EQ(low.size(), 7u);
    ASSERT_EQ(high.size(), 7u);
    // Equality without a tolerance holds only if the writer prints enough digits for each double
    // to be recovered.
    for (std::size_t k = 0; k < 7; ++k) {
      EXPECT_EQ(low[k], f.fit.poly.low[k]) << k;  // the low range first, every bit
      EXPECT_EQ(high[k], f.fit.poly.high[k]) << k;
    }
    // Cantera assumes one atmosphere when the key is absent, so the entry needs it only for
    // another pressure. Looking up a missing key in a const node gives one that converts to false.
    if (pressure == kAtmosphere) {
      EXPECT_FALSE(th["reference-pressure"]);
    } else {
      EXPECT_EQ(th["reference-pressure"].as<std::string>(), "100000 Pa");
    }
  }
}

TEST(ThermoWriters, ChemkinEntryReadBackAtItsFixedColumns) {
  const Fitted f = fitted();
  const std::string text = chemkin_thermo(f.table, f.fit);
  const tq_test::ChemkinEntry e = tq_test::read_chemkin(text);
  EXPECT_EQ(e.name, "CH2O");
  EXPECT_EQ(e.elements, (std::vector<std::pair<std::string, int>>{{"C", 1}, {"H", 2}, {"O", 1}}));
  EXPECT_EQ(e.phase, 'G');
  EXPECT_EQ(e.t_low, 200.0);
  EXPECT_EQ(e.t_high, 3000.0);
  EXPECT_EQ(e.t_mid, 1000.0);
  // A mantissa of nine digits is rounded by at most half a unit of its last place: 1.00000000 may
  // be off by 5e-9, and a larger mantissa by relatively less. The tolerance is therefore a
  // relative 5e-9.
  for (std::size_t k = 0; k < 7; ++k) {
    // Nine significant digits of each coefficient.
    EXPECT_NEAR(e.high[k], f.fit.poly.high[k], 5e-9 * std::fabs(f.fit.poly.high[k])) << k;
    EXPECT_NEAR(e.low[k], f.fit.poly.low[k], 5e-9 * std::fabs(f.fit.poly.low[k])) << k;
  }
  // Continuous at the middle temperature as written, to the digits of the fields.
  EXPECT_NEAR(cp_over_r(e.high, e.t_mid), cp_over_r(e.low, e.t_mid), 1e-6);
  EXPECT_NE(text.find("! CH2O: NASA-7 polynomials fitted to CH2O.thermo.csv"), std::string::npos);
  EXPECT_NE(text.find("truncates"), std::string::npos);
}

// EXPECT_THROW does not look at the message, so each step must leave exactly one cause of refusal.
// That is why the composition and the name are put back before the next thing is spoiled.
TEST(ThermoWriters, MechanismEntriesRefuseWhatTheirFormatsCannotHold) {
  Fitted f = fitted();
  const Composition full = f.table.composition;
  f.table.composition.clear();
  EXPECT_THROW(cantera_species(f.table, f.fit), ToolError);
  EXPECT_THROW(chemkin_thermo(f.table, f.fit), ToolError);
  // Five elements are no problem for a YAML map, while the Chemkin entry has fixed columns for its
  // elements and refuses them.
  f.table.composition = {{"C", 1}, {"H", 1}, {"O", 1}, {"N", 1}, {"Cl", 1}};
  EXPECT_NO_THROW(cantera_species(f.table, f.fit));
  EXPECT_THROW(chemkin_thermo(f.table, f.fit), ToolError);
  f.table.composition = full;
  f.table.name = "a-name-of-19-chars.";
  EXPECT_THROW(chemkin_thermo(f.table, f.fit), ToolError);
  f.table.name = "CH2O";
  // This value needs an exponent of three digits, which the fixed width of a Chemkin coefficient
  // does not allow for.
  f.fit.poly.low[4] = 1.5e-120;
  EXPECT_THROW(chemkin_thermo(f.table, f.fit), ToolError);
}

TEST(ThermoWriters, GnuplotDrawsThePicture) {
  const char* env = std::getenv("PATH");
  // getenv returns null for an unset variable, and a std::string must not be built from null.
  const std::string path = env ? env : "";
  if (find_program("gnuplot", path).empty()) GTEST_SKIP() << "gnuplot is not on PATH";
  const Fitted f = fitted();
  const std::string script = plot_script(f.table, f.fit);
  // The shading begins halfway between the last full row and the first truncated one: (2400 +
  // 2500) / 2 = 2450.
  EXPECT_NE(script.find("rect from 2450.0, graph 0 to 3000.0"), std::string::npos);  // the truncated rows
  // The process id keeps test processes that run at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("tq-thermo-plot-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // gnuplot opens the script.
  std::ofstream(dir / plot_file(f.table)) << script;
  const RenderReport rep = render_plots(dir.string(), {plot_file(f.table)}, path, 120);
  EXPECT_TRUE(rep.ok) << rep.message;
  for (const char* ext : {".png", ".svg"}) {
    const fs::path pic = dir / ("CH2O.thermo" + std::string(ext));
    ASSERT_TRUE(fs::exists(pic)) << rep.message;
    EXPECT_GT(fs::file_size(pic), 2000u);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tq::thermo
