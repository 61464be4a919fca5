// The modified Arrhenius fit recovers the parameters of its own form, also over a narrow range
// where its columns are nearly collinear; the Cantera file read back by a YAML parser holds the
// documented keys and the fit per mole; the Chemkin block read as its reader splits it; the
// table of the rates reads back as the rows.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <cmath>
#include <set>
#include <sstream>

#include "common/tool_error.h"
#include "kinetics/kinetics_fixtures.h"
#include "species/physical.h"

namespace tq_test {
namespace {

TEST(ArrheniusFit, RecoversTheParametersOfItsOwnForm) {
  const struct {
    double A, n, theta, from, to;
  } cases[] = {{3.2e-12, 2.1, 1500.0, 200.0, 2500.0}, {4.5e13, -0.7, 25000.0, 290.0, 310.0}, {7.0, 0.0, 0.0, 300, 400}};
  for (const auto& c : cases) {
    std::vector<double> T, lnk;
    for (int i = 0; i <= 40; ++i) {
      T.push_back(c.from + (c.to - c.from) * i / 40.0);
      lnk.push_back(std::log(c.A) + c.n * std::log(T.back()) - c.theta / T.back());
    }
    const tq::ArrheniusFit f = tq::fit_arrhenius(T, lnk);
    EXPECT_NEAR(std::log(f.A), std::log(c.A), 1e-6 * (1 + std::fabs(std::log(c.A)))) << c.A;
    EXPECT_NEAR(f.n, c.n, 1e-6) << c.A;
    EXPECT_NEAR(f.theta, c.theta, 1e-6 * (1 + c.theta)) << c.A;
    EXPECT_LT(f.max_deviation, 1e-7) << c.A;
    EXPECT_EQ(f.points, 41u);
    EXPECT_EQ(f.from, c.from);
    EXPECT_EQ(f.to, c.to);
  }
  // Ea in the units of the mechanism files: R = 1.987204 cal/(mol K), 8.314463 J/(mol K).
  tq::ArrheniusFit f;
  f.theta = 1000.0;
  EXPECT_NEAR(f.Ea_cal(), 1987.204259, 1e-5);
  EXPECT_NEAR(f.Ea_kJ(), 8.314462618, 1e-9);
  // One point 1 % off: the deviation the fit reports is the largest of its points'.
  std::vector<double> T = {300, 400, 500, 600, 700}, lnk;
  for (double t : T) lnk.push_back(std::log(1e-11) + 1.5 * std::log(t) - 800.0 / t);
  lnk[2] += std::log(1.01);
  const tq::ArrheniusFit g = tq::fit_arrhenius(T, lnk);
  double worst = 0.0;
  for (std::size_t i = 0; i < T.size(); ++i) worst = std::fmax(worst, std::fabs(g.k(T[i]) / std::exp(lnk[i]) - 1.0));
  EXPECT_NEAR(g.max_deviation, 100.0 * worst, 1e-9);
  EXPECT_GT(g.max_deviation, 0.3);
}

// A bimolecular reaction of two atoms over a harmonic transition state.
struct Bimolecular {
  tq::RateInput in;
  tq::RateResults r;
  Bimolecular() {
    const tq::SpeciesBlock ts =
        block_of(harmonic_ts(harmonic_counts({110, 70}, 2000), 1200.0, 2005.0, 9000.0, 10.0, 2000));
    std::vector<double> T;
    for (double t = 250.0; t <= 1500.0; t += 50.0) T.push_back(t);
    in = reaction(ts, {atom(1.008, {{0.0, 2}}), atom(34.97, {{0.0, 4}, {882.35, 2}})}, T);
    in.reaction = "H + Cl => HCl";
    EXPECT_EQ(tq::parse_equation(in.reaction, in.equation), "");
    in.fit_given = true;
    in.fit_from = 300.0;
    in.fit_to = 1000.0;
    in.fit_where = "test.yaml, line 7, key fit";
    r = tq::compute_rates(in);
  }
};

TEST(RateFiles, CanteraEntryReadsBackWithItsUnitsAndTheFitPerMole) {
  const Bimolecular b;
  const YAML::Node doc = YAML::Load(tq::cantera_yaml(b.r));
  ASSERT_TRUE(doc.IsMap());
  std::set<std::string> top;
  for (const auto& kv : doc) top.insert(kv.first.as<std::string>());
  EXPECT_EQ(top, (std::set<std::string>{"units", "reactions"}));
  const YAML::Node units = doc["units"];
  EXPECT_EQ(units["length"].as<std::string>(), "cm");
  EXPECT_EQ(units["time"].as<std::string>(), "s");
  EXPECT_EQ(units["quantity"].as<std::string>(), "mol");
  EXPECT_EQ(units["activation-energy"].as<std::string>(), "cal/mol");
  EXPECT_EQ(units.size(), 4u);
  ASSERT_TRUE(doc["reactions"].IsSequence());
  ASSERT_EQ(doc["reactions"].size(), 1u);
  const YAML::Node rx = doc["reactions"][0];
  EXPECT_EQ(rx.size(), 2u);
  EXPECT_EQ(rx["equation"].as<std::string>(), "H + Cl => HCl");
  const YAML::Node k = rx["rate-constant"];
  EXPECT_EQ(k.size(), 3u);
  // A in cm3 mol-1 s-1: the fit's A per molecule times Avogadro's number; every number with a
  // point, so that a YAML 1.1 reader takes it for a float too.
  EXPECT_NEAR(k["A"].as<double>() / (b.r.fit.A * 6.02214076e23), 1.0, 1e-9);
  EXPECT_NEAR(k["b"].as<double>(), b.r.fit.n, 1e-9);
  EXPECT_NEAR(k["Ea"].as<double>() / b.r.fit.Ea_cal(), 1.0, 1e-9);
  for (const char* key : {"A", "b", "Ea"}) EXPECT_NE(k[key].Scalar().find('.'), std::string::npos) << k[key].Scalar();
}

TEST(RateFiles, ChemkinBlockAndTheTableReadBack) {
  const Bimolecular b;
  // As a Chemkin reader takes it: comments after '!', the REACTIONS line with its units, one
  // reaction whose last three fields are A, b and Ea, END.
  std::vector<std::string> lines;
  for (const std::string& l : lines_of(tq::chemkin_reactions(b.r))) {
    const std::string code = l.substr(0, l.find('!'));
    if (code.find_first_not_of(' ') != std::string::npos) lines.push_back(code);
  }
  ASSERT_EQ(lines.size(), 3u);
  std::istringstream head(lines[0]);
  std::vector<std::string> words;
  for (std::string w; head >> w;) words.push_back(w);
  EXPECT_EQ(words, (std::vector<std::string>{"REACTIONS", "CAL/MOLE", "MOLES"}));
  std::istringstream rx(lines[1]);
  std::string eq;
  double A = 0, n = 0, Ea = 0;
  rx >> eq >> A >> n >> Ea;
  EXPECT_EQ(eq, "H+Cl=>HCl");
  EXPECT_NEAR(A / (b.r.fit.A * 6.02214076e23), 1.0, 1e-6);
  EXPECT_NEAR(n, b.r.fit.n, 1e-4);
  EXPECT_NEAR(Ea, b.r.fit.Ea_cal(), 1e-3);
  EXPECT_EQ(lines[2].substr(0, 3), "END");

  const Csv c = read_csv(tq::rate_csv(b.r));
  ASSERT_EQ(c.rows.size(), b.r.rows.size());
  EXPECT_EQ(c.columns, (std::vector<std::string>{"T_K", "k", "k_no_tunnelling", "kappa", "k_fit", "Q_ts",
                                                 "Q_ts_rotation", "Q_ts_electronic", "Q_r1_internal", "Q_r1_rotation",
                                                 "Q_r1_electronic", "Q_r2_internal", "Q_r2_rotation", "Q_r2_electronic",
                                                 "Q_translation_per_cm3", "truncated"}));
  for (std::size_t i = 0; i < c.rows.size(); ++i) {
    EXPECT_EQ(c.rows[i][0], b.r.rows[i].T);
    EXPECT_EQ(c.rows[i][1], b.r.rows[i].k);
    EXPECT_EQ(c.rows[i][3], b.r.rows[i].kappa);
    EXPECT_EQ(c.rows[i][10], b.r.rows[i].reactants[0].electronic.Q);
  }
  bool stated = false;
  for (const std::string& h : c.header)
    stated = stated || h.find("over 300 - 1000 K (15 temperatures") != std::string::npos;
  EXPECT_TRUE(stated);
}

TEST(RateFiles, AFitRangeThatARunTruncatesIsRefused) {
  Bimolecular b;
  b.in.fit_to = 1500.0;
  b.in.ts = block_of(harmonic_ts(harmonic_counts({110, 70}, 600), 1200.0, 2005.0, 9000.0, 10.0, 600));
  try {
    tq::compute_rates(b.in);
    ADD_FAILURE() << "not refused";
  } catch (const tq::ToolError& e) {
    EXPECT_NE(std::string(e.what()).find("test.yaml, line 7, key fit: the grid top of the transition state"),
              std::string::npos)
        << e.what();
  }
  b.in.fit_from = 1000.0;
  b.in.fit_to = 1100.0;
  b.in.ts = block_of(harmonic_ts(harmonic_counts({110, 70}, 2000), 1200.0, 2005.0, 9000.0, 10.0, 2000));
  try {
    tq::compute_rates(b.in);
    ADD_FAILURE() << "not refused";
  } catch (const tq::ToolError& e) {
    EXPECT_NE(std::string(e.what()).find("holds 3 of the temperatures; a modified Arrhenius fit takes at least 4"),
              std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace tq_test
