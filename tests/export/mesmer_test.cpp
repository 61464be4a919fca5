// The MESMER elements read back by a small XML checker (well-formed: tags balanced, names valid,
// attributes quoted and unique, comments without "--") and through a model of that reader
// (reader_models.h): a molecule's partition function over the points and over the reader's
// cells, the ground state in cell 0, a transition state's cells equal to our N(E) from the first
// cell up, tunnelling grains included, and its thermal integral.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "export/export.h"
#include "export_fixtures.h"
#include "reader_models.h"
#include "xml_fragment.h"

namespace tq {
namespace {

using namespace tq_test;

double number(const std::string& s) {
  double v = 0.0;
  EXPECT_TRUE(full_number(s, v)) << s;
  return v;
}

// The scalar of a property of a molecule element, "" when it has none.
std::string property(const Element& molecule, const std::string& name) {
  for (const Element* p : elements_named(molecule, "property"))
    if (p->attrs.count("dictRef") && p->attrs.at("dictRef") == name) {
      const auto s = elements_named(*p, "scalar");
      return s.empty() ? "" : s[0]->text;
    }
  return "";
}

// The zero of a transition state's points on the .crp scale, as the comment states it.
double points_zero(const std::string& text) {
  const std::string key = "Zero of the points: E = ";
  const std::size_t at = text.find(key);
  return at == std::string::npos ? std::nan("") : std::stod(text.substr(at + key.size()));
}

// N(E) between the grains, log-linear, as the .crp curve is read between its points.
double crp_between(const ExportRun& run, double E) {
  const double u = E / run.dE;
  const auto i = static_cast<std::size_t>(u);
  if (i + 1 >= run.sum.size()) return run.sum.back();
  const double t = u - static_cast<double>(i);
  return std::exp((1.0 - t) * std::log(run.sum[i]) + t * std::log(run.sum[i + 1]));
}

TEST(MesmerExport, CheckerRefusesIllFormedFragments) {
  for (const char* bad : {"<a><b></a></b>", "<a x=1/>", "<a x=\"1\" x=\"2\"/>", "<a>", "<!-- a -- b -->", "<a>&</a>",
                          "</a>", "<a x=\"&amp\"/>", "<a>&#x;</a>"}) {
    Element root;
    EXPECT_NE(parse_fragment(bad, root), "") << bad;
  }
  Element root;
  EXPECT_EQ(parse_fragment("<!-- ok --><me:a u='1'><me:b v=\"2&amp;&#38;\"/>x&lt;</me:a>", root), "");
}

TEST(MesmerExport, StableMoleculesPartitionFunctionOverPointsAndCellsIsTheTables) {
  struct Case {
    const char* name;
    ExportRun run;
    bool dense;
  };
  // A dense spectrum (every grain holds a state or more, as rotors give it), a sparse one (single states over 1000
  // cm-1 apart) and a sparse one on grains of 12.5 cm-1, whose energies are not whole cells. "--"
  // and "&" in the title must not break the comment or the id.
  ExportRun odd = stable_run(harmonic_counts({128, 296, 304}, 1601), 12.5);
  odd.mass = 18.0106;
  const Case cases[] = {
      {"dense", stable_run(harmonic_counts({1, 1, 2, 3, 5, 40}, 2001), 10.0, "A--B-&"), true},
      {"sparse", stable_run(harmonic_counts({160, 370, 380}, 2001), 10.0), false},
      {"sparse, 12.5 cm-1 grains", odd, false},
  };
  for (const Case& c : cases) {
    const ExportResult r = export_mesmer(c.run);
    ASSERT_TRUE(r.ok()) << r.error;
    const ExportFile* f = find_file(r.files, c.run.title + ".mesmer.xml");
    ASSERT_NE(f, nullptr);
    Element root;
    ASSERT_EQ(parse_fragment(f->text, root), "") << c.name;
    const auto molecules = elements_named(root, "molecule");
    ASSERT_EQ(molecules.size(), 1u) << c.name;
    const Element& m = *molecules[0];
    EXPECT_EQ(m.attrs.at("id"), c.dense ? "A--B-&amp;" : c.run.title);
    // No atoms (the reader refuses them beside a defined density), the mass as me:MW.
    EXPECT_TRUE(elements_named(m, "atomArray").empty());
    EXPECT_EQ(property(m, "me:MW"), c.run.mass > 0.0 ? "18.0106" : "REPLACE_WITH_MASS") << c.name;
    EXPECT_EQ(property(m, "me:ZPE"), "REPLACE_WITH_ZPE");
    EXPECT_EQ(property(m, "me:vibFreqs"), "");
    EXPECT_EQ(property(m, "me:sigma"), "REPLACE_WITH_SIGMA");
    EXPECT_EQ(property(m, "me:epsilon"), "REPLACE_WITH_EPSILON");
    EXPECT_EQ(elements_named(m, "me:deltaEDown").at(0)->text, "REPLACE_WITH_DELTA_E_DOWN");
    const auto method = elements_named(m, "me:DOSCMethod");
    ASSERT_EQ(method.size(), 1u);
    EXPECT_EQ(method[0]->text, "DefinedDensityOfStates");

    const mesmer::Density d = mesmer::read_density(m);
    ASSERT_FALSE(d.E.empty()) << c.name;
    EXPECT_EQ(elements_named(m, "me:States")[0]->attrs.at("units"), "cm-1");
    EXPECT_EQ(d.log, c.dense) << c.name;
    EXPECT_EQ(d.G, c.dense ? c.run.dE : 1.0) << c.name;
    const double top = static_cast<double>(c.run.density.size()) * c.run.dE;  // the grid's top
    const std::vector<double> cells = mesmer::cells(d, static_cast<std::size_t>(top));
    if (!c.dense) {
      // The ground state alone in cell 0, nothing up to the first excited state (1600 cm-1).
      EXPECT_DOUBLE_EQ(cells[0], c.run.density[0] * c.run.dE);
      for (std::size_t j = 1; j < 1590; ++j) ASSERT_EQ(cells[j], 0.0) << c.name << " cell " << j;
    }
    for (const ThermoRow& row : c.run.thermo) {
      if (row.T < 100.0 || row.T > 2000.0 || row.truncated) continue;
      EXPECT_NEAR(mesmer::points_q(d, row.T) / row.Q, 1.0, 1e-3) << c.name << " points at " << row.T << " K";
      EXPECT_NEAR(mesmer::cell_sum(cells, row.T) / row.Q, 1.0, 3e-3) << c.name << " cells at " << row.T << " K";
    }
    for (const char* piece : {"symmetry number", "vibrational frequencies", "zero-point level", "atoms"})
      EXPECT_NE(f->text.find(piece), std::string::npos) << piece;
  }
}

TEST(MesmerExport, TransitionStateCellsAreOurNFromTheFirstCellUpTunnellingIncluded) {
  // N(E) with a tunnelling tail below the threshold at 1234.5 cm-1, of a transition state with
  // 1e4 states in its lowest grains (as rotors give it); the grid ends at 3990 cm-1.
  ExportRun run = transition_run(400, 10.0, 1234.5, 2000.0);
  for (double& v : run.sum) v *= 1e4;
  run.mass = 17.0265;
  const ExportResult r = export_mesmer(run);
  ASSERT_TRUE(r.ok()) << r.error;
  const std::string& text = find_file(r.files, "TSX.mesmer.xml")->text;
  Element root;
  ASSERT_EQ(parse_fragment(text, root), "");
  const auto molecules = elements_named(root, "molecule");
  ASSERT_EQ(molecules.size(), 1u);
  EXPECT_EQ(property(*molecules[0], "me:ZPE"), "REPLACE_WITH_ZPE");
  EXPECT_EQ(property(*molecules[0], "me:MW"), "17.0265");
  const double sigma = number(property(*molecules[0], "me:symmetryNumber"));
  EXPECT_EQ(sigma, 1.0);
  // The method element stands apart from the molecule element, for the reaction element.
  EXPECT_TRUE(elements_named(*molecules[0], "me:MCRCMethod").empty());
  const auto method = elements_named(root, "me:MCRCMethod");
  ASSERT_EQ(method.size(), 1u);
  EXPECT_EQ(method[0]->attrs.at("xsi:type"), "DefinedSumOfStates");
  EXPECT_LT(text.find("into the reaction element"), text.find("<me:MCRCMethod"));

  const double z = points_zero(text);
  ASSERT_TRUE(std::isfinite(z)) << text.substr(0, 4000);
  EXPECT_LT(z, 1234.5 - 300.0) << "the tunnelling grains below the threshold are kept";
  const mesmer::SumOfStates s = mesmer::read_sum_of_states(*method[0], sigma);
  ASSERT_FALSE(s.e.empty());
  EXPECT_EQ(s.e.front(), 1.0);  // no point within a hair of the reader's (0, 1)
  const double top = static_cast<double>(run.sum.size() - 1) * run.dE;
  const auto ncell = static_cast<std::size_t>(top - z) + 1;
  const std::vector<double> W = mesmer::sum_cells(s, ncell);
  // Every cell from the first up is our N(E) (at the grains' energies exactly, between them
  // the log-linear reading of the curve).
  for (std::size_t j = 1; j < ncell; ++j) {
    const double E = z + static_cast<double>(j);
    ASSERT_NEAR(W[j] / crp_between(run, E), 1.0, 1e-9) << "cell " << j << ", E = " << E;
  }
  // Between the points the spline stays within 1 % of the curve from the fifth cell up.
  const mesmer::Spline sp = mesmer::sum_spline(s);
  for (std::size_t j = 5; j + 1 < ncell; ++j) {
    const double e = static_cast<double>(j) + 0.5;
    ASSERT_NEAR(std::exp(sp(e)) / crp_between(run, z + e), 1.0, 1e-2) << "e = " << e;
  }
  // The reader's thermal integral over its cells against the table's, 300 to 2000 K.
  for (double T : {300.0, 500.0, 1000.0, 2000.0}) {
    double ours = 0.0;
    for (std::size_t i = 0; i < run.sum.size(); ++i)
      ours += run.sum[i] * std::exp(-kHcOverK * static_cast<double>(i) * run.dE / T) * run.dE;
    EXPECT_NEAR(mesmer::cell_sum(W, T, z) / ours, 1.0, 5e-3) << T << " K";
  }
  for (const char* piece : {"divides the points by it", "prepends the point (0, 1)", "vibrational frequencies",
                            "REPLACE_WITH_ZPE by the energy"})
    EXPECT_NE(text.find(piece), std::string::npos) << piece;
}

TEST(MesmerExport, CurvesWithoutStatesOrWithBadValuesAreRefused) {
  ExportRun none = transition_run(100, 10.0, 5000.0, 6000.0);
  for (double& v : none.sum) v = 0.0;
  EXPECT_FALSE(export_mesmer(none).ok());
  ExportRun bad = transition_run();
  bad.sum[200] = std::nan("");
  const ExportResult r = export_mesmer(bad);
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.error.find("grain 201"), std::string::npos) << r.error;
  EXPECT_FALSE(export_mesmer(stable_run(std::vector<double>(30, 0.0), 1.0)).ok());
}

}  // namespace
}  // namespace tq
