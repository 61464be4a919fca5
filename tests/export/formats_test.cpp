// The selected formats: their files in order, one refusal stopping them all, and the titles that
// cannot name the files asked for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/export.h"
#include "export_fixtures.h"

namespace tq {
namespace {

TEST(ExportFormats, SelectedFormatsGiveTheirFilesInOrder) {
  const ExportRun run = tq_test::stable_run(tq_test::harmonic_counts({3, 5}, 100), 10.0);
  ExportFormats f;
  f.mesmer = f.csv = true;
  const ExportResult r = export_formats(run, f);
  ASSERT_TRUE(r.ok()) << r.error;
  std::vector<std::string> names;
  for (const ExportFile& x : r.files) names.push_back(x.name);
  EXPECT_EQ(names, (std::vector<std::string>{"HARM.states.csv", "HARM.thermo.csv", "HARM.mesmer.xml"}));
  // One writer's refusal stops them all: the title's blank is refused by the MESS writer alone.
  ExportRun blank = tq_test::stable_run(tq_test::harmonic_counts({3, 5}, 100), 10.0, "H2 CO");
  f.mess = true;
  const ExportResult bad = export_formats(blank, f);
  EXPECT_FALSE(bad.ok());
  EXPECT_TRUE(bad.files.empty());
}

TEST(ExportFormats, TitlesThatCannotNameTheFilesAreRefusedBeforeTheRun) {
  ExportFormats csv, mess;
  csv.csv = true;
  mess.mess = true;
  struct Case {
    std::string stem;
    const ExportFormats* formats;
    bool plot;
    const char* problem;  // "" or part of the message
  };
  const std::vector<Case> cases = {
      {"H2CO", &mess, true, ""},
      {"H2 CO", &csv, true, ""},  // only the MESS file name cannot hold a blank
      {"H2 CO", &mess, false, "--export mess: the title \"H2 CO\" holds a blank"},
      {"H2!CO", &mess, false, "--export mess: the title \"H2!CO\" holds a \"!\""},  // a MESS comment
      {"H2!CO", &csv, false, ""},
      {"", &csv, false, "--export: the run has no title"},
      {"", nullptr, true, "--plot: the run has no title"},
      {"a/b", &csv, false, "\"a/b\" cannot name a file"},
      {std::string("a\x01") + "b", nullptr, true, "cannot name a file"},
      {"", nullptr, false, ""},  // nothing asked for, nothing to refuse
  };
  for (const Case& c : cases) {
    const std::string p = export_title_problem(c.stem, c.formats ? *c.formats : ExportFormats{}, c.plot);
    if (std::string(c.problem).empty())
      EXPECT_EQ(p, "") << c.stem;
    else
      EXPECT_NE(p.find(c.problem), std::string::npos) << c.stem << ": " << p;
  }
}

}  // namespace
}  // namespace tq
