// The MESMER fragment read back by a small XML checker: well-formed (tags balanced, names
// valid, attributes quoted and unique, comments without "--"), with the expected elements,
// energies, grain size and values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/export.h"
#include "export_fixtures.h"
#include "xml_fragment.h"

namespace tq {
namespace {

using namespace tq_test;

double number(const std::string& s) {
  double v = 0.0;
  EXPECT_TRUE(full_number(s, v)) << s;
  return v;
}

TEST(MesmerExport, CheckerRefusesIllFormedFragments) {
  for (const char* bad :
       {"<a><b></a></b>", "<a x=1/>", "<a x=\"1\" x=\"2\"/>", "<a>", "<!-- a -- b -->", "<a>&</a>", "</a>"}) {
    Element root;
    EXPECT_NE(parse_fragment(bad, root), "") << bad;
  }
  Element root;
  EXPECT_EQ(parse_fragment("<!-- ok --><me:a u='1'><me:b v=\"2\"/>x</me:a>", root), "");
}

TEST(MesmerExport, StableMoleculeGivesStatesPerBinFromTheZeroPointLevel) {
  struct Case {
    std::vector<int> quanta;
    std::size_t grains;
  };
  // A sparse spectrum (bins of several grains) and a dense one (every grain filled by a 1-grain mode).
  for (const Case& c : {Case{{160, 370, 380}, 2001}, Case{{1, 7, 13}, 300}}) {
    const std::vector<double> counts = harmonic_counts(c.quanta, c.grains);
    // "--" in the title must not break the comment.
    const ExportRun run = stable_run(counts, 10.0, "A--B-");
    const ExportResult r = export_mesmer(run);
    ASSERT_TRUE(r.ok()) << r.error;
    const ExportFile* f = find_file(r.files, "A--B-.mesmer.xml");
    ASSERT_NE(f, nullptr);
    Element root;
    ASSERT_EQ(parse_fragment(f->text, root), "") << f->text.substr(0, 2000);

    const auto method = elements_named(root, "me:DOSCMethod");
    ASSERT_EQ(method.size(), 1u);
    EXPECT_EQ(method[0]->text, "DefinedDensityOfStates");
    const auto states = elements_named(root, "me:States");
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0]->attrs.at("units"), "cm-1");
    const int b = smallest_full_bin(run.density);
    EXPECT_EQ(number(states[0]->attrs.at("grainSize")), static_cast<double>(b) * 10.0);
    const auto entries = elements_named(root, "me:State");
    const std::size_t bw = static_cast<std::size_t>(b);
    ASSERT_EQ(entries.size(), c.grains / bw);  // whole bins only
    for (std::size_t k = 0; k < entries.size(); ++k) {
      EXPECT_EQ(bits(number(entries[k]->attrs.at("energy"))), bits(static_cast<double>(k * bw) * 10.0)) << k;
      double exact = 0.0;
      for (std::size_t i = k * bw; i < (k + 1) * bw; ++i) exact += counts[i];
      EXPECT_NEAR(number(entries[k]->attrs.at("degeneracy")), exact, 1e-12 * exact) << k;
      EXPECT_GT(exact, 0.0) << k;  // no bin above the ground state is empty
    }
    for (const char* piece : {"symmetry number", "vibrational frequencies", "zero-point level", "left out"})
      EXPECT_NE(f->text.find(piece), std::string::npos) << piece;
  }
}

TEST(MesmerExport, TransitionStateGivesTheSumOfStatesAboveTheThreshold) {
  const ExportRun run = transition_run(400, 10.0, 1234.5, 2000.0);
  const ExportResult r = export_mesmer(run);
  ASSERT_TRUE(r.ok()) << r.error;
  const std::string& text = find_file(r.files, "TSX.mesmer.xml")->text;
  Element root;
  ASSERT_EQ(parse_fragment(text, root), "");
  const auto method = elements_named(root, "me:MCRCMethod");
  ASSERT_EQ(method.size(), 1u);
  EXPECT_EQ(method[0]->attrs.at("xsi:type"), "DefinedSumOfStates");
  const auto sos = elements_named(*method[0], "me:SumOfStates");
  ASSERT_EQ(sos.size(), 1u);
  EXPECT_EQ(sos[0]->attrs.at("units"), "cm-1");
  const auto points = elements_named(root, "me:SumOfStatesPoint");
  // Grains 124.. lie above Vlow = 1234.5 cm-1.
  ASSERT_EQ(points.size(), run.sum.size() - 124);
  for (std::size_t k = 0; k < points.size(); ++k) {
    const std::size_t i = 124 + k;
    EXPECT_EQ(bits(number(points[k]->attrs.at("energy"))), bits(static_cast<double>(i) * 10.0 - 1234.5)) << k;
    EXPECT_EQ(bits(number(points[k]->text)), bits(run.sum[i])) << k;
  }
  EXPECT_GT(number(points[0]->attrs.at("energy")), 0.0);
  for (const char* piece :
       {"divides these points by the transition state's symmetry number", "tunnelling points (E < Vlow) are left out",
        "prepends the point (0, 1)", "vibrational frequencies"})
    EXPECT_NE(text.find(piece), std::string::npos) << piece;
}

TEST(MesmerExport, NoPointAboveTheThresholdOrBadValuesAreRefused) {
  EXPECT_FALSE(export_mesmer(transition_run(100, 10.0, 5000.0, 6000.0)).ok());  // grid ends at 990 cm-1
  ExportRun bad = transition_run();
  bad.sum[200] = std::nan("");
  const ExportResult r = export_mesmer(bad);
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.error.find("grain 201"), std::string::npos) << r.error;
}

}  // namespace
}  // namespace tq
