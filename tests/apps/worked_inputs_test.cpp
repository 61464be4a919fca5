// The worked MESS and MESMER inputs of examples/master-equation: the blocks of the MESS inputs
// are those the programs write; tools/worked-inputs puts the elements of the MESMER files into
// the MESMER inputs, which are then whole, well-formed inputs whose references all resolve, with
// the transition state's method inside its reaction; every placeholder the files carry is named
// in the one list of docs/output.md.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "apps/job_runner.h"
#include "export/export_fixtures.h"
#include "export/xml_fragment.h"

namespace {

using namespace tq_test;

const std::string kDir = "examples/master-equation/";

std::string trimmed(const std::string& s) {
  const std::size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The lines of a Read block without comments and surrounding blanks: from its opening line
// (Species or Barrier) to the End of Read.
std::vector<std::string> block_at(const std::vector<std::string>& lines, std::size_t file_line) {
  std::size_t a = file_line;
  while (a > 0 && trimmed(lines[a]) != "Species" && trimmed(lines[a]).rfind("Barrier", 0) != 0) --a;
  std::vector<std::string> out;
  for (std::size_t i = a; i < lines.size(); ++i) {
    if (!lines[i].empty() && lines[i][0] == '!') continue;
    out.push_back(trimmed(lines[i]));
    if (out.back() == "End") break;
  }
  return out;
}

// A run of the given kind and title, as the examples' exports are made (no mass given).
tq::ExportRun run_named(const std::string& title, bool transition) {
  tq::ExportRun r = transition ? transition_run()
                               : stable_run(harmonic_counts(title == "water" ? std::vector<int>{160, 370, 380}
                                                                             : std::vector<int>{1, 1, 2, 3, 5, 40},
                                                            2001),
                                            10.0, title);
  r.title = title;
  return r;
}

TEST(WorkedInputs, MessBlocksAreThoseTheProgramsWrite) {
  for (const char* name : {"mess-well.inp", "mess-barrier.inp"}) {
    const std::vector<std::string> lines = lines_of(read_file(source_path(kDir + name)));
    int blocks = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::smatch m = [&] {
        std::smatch r;
        std::regex_match(lines[i], r, std::regex(R"(\s*File\s+(\S+)\.mess\.dat\s*)"));
        return r;
      }();
      if (m.empty()) continue;
      const std::vector<std::string> worked = block_at(lines, i);
      const bool transition = worked.at(0).rfind("Barrier", 0) == 0;
      const tq::ExportResult r = tq::export_mess(run_named(m[1], transition));
      ASSERT_TRUE(r.ok()) << r.error;
      const std::vector<std::string> written = block_at(lines_of(r.files.at(1).text), 0);
      EXPECT_EQ(worked, written) << name << ": the block of " << m[1];
      ++blocks;
    }
    EXPECT_EQ(blocks, std::string(name) == "mess-well.inp" ? 2 : 3) << name;
  }
}

// Every REPLACE_WITH_ word of the worked inputs and of the files both programs write is in the
// list of docs/output.md, and every word of the list is written by some file.
TEST(WorkedInputs, EveryPlaceholderIsInTheOneList) {
  const std::string doc = read_file(source_path("docs/output.md"));
  const std::size_t at = doc.find("### Placeholders");
  ASSERT_NE(at, std::string::npos);
  const std::string list = doc.substr(at, doc.find("\n#", at + 1) - at);
  const std::regex word("REPLACE_WITH_[A-Z0-9_]+");
  std::set<std::string> listed, used;
  for (std::sregex_iterator it(list.begin(), list.end(), word), end; it != end; ++it) listed.insert(it->str());
  std::string texts;
  for (const char* name : {"mess-well.inp", "mess-barrier.inp", "mesmer-well.xml", "mesmer-barrier.xml"})
    texts += read_file(source_path(kDir + name));
  for (bool transition : {false, true}) {
    const tq::ExportRun run = run_named(transition ? "TS" : "water", transition);
    for (const tq::ExportResult& r : {tq::export_mess(run), tq::export_mesmer(run)})
      for (const tq::ExportFile& f : r.files) texts += f.text;
  }
  for (std::sregex_iterator it(texts.begin(), texts.end(), word), end; it != end; ++it) used.insert(it->str());
  EXPECT_EQ(used, listed);
}

// The references of a MESMER input: every molecule a reaction or the bath gas names is defined.
void expect_references_resolve(const Element& root, const std::string& name) {
  std::set<std::string> defined;
  for (const Element* m : elements_named(root, "molecule"))
    if (m->attrs.count("id")) defined.insert(m->attrs.at("id"));
  for (const Element* m : elements_named(root, "molecule"))
    if (m->attrs.count("ref")) EXPECT_TRUE(defined.count(m->attrs.at("ref"))) << name << ": " << m->attrs.at("ref");
  for (const Element* b : elements_named(root, "me:bathGas")) EXPECT_TRUE(defined.count(b->text)) << name;
}

TEST(WorkedInputs, MesmerInputsAreWholeOnceTheirElementsAreInserted) {
  // The exports of the three examples, as the runs below run/ hold them.
  const fs::path run = scratch_dir("worked-run"), out = run / "master-equation";
  struct Example {
    const char *dir, *title;
    bool transition;
  };
  for (const Example& e : {Example{"formaldehyde", "H2CO", false}, Example{"water", "water", false},
                           Example{"ts-oh-ch4", "OHCH4TS", true}}) {
    const tq::ExportRun r = run_named(e.title, e.transition);
    write_files(run / e.dir, tq::export_mess(r).files);
    write_files(run / e.dir, tq::export_mesmer(r).files);
  }
  const std::string cmd = "bash '" + source_path("tools/worked-inputs") + "' '" + run.string() + "' '" + out.string() +
                          "' > '" + (run / "log.txt").string() + "' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << read_file(run / "log.txt");
  for (const char* name : {"mess-well.inp", "mess-barrier.inp"}) {
    EXPECT_EQ(read_file(out / name), read_file(source_path(kDir + name))) << name;
    for (const std::string& line : lines_of(read_file(out / name))) {
      std::smatch m;
      if (std::regex_match(line, m, std::regex(R"(\s*File\s+(\S+)\s*)")))
        EXPECT_TRUE(fs::exists(out / m[1].str())) << name << ": " << m[1];
    }
  }
  for (const char* name : {"mesmer-well.xml", "mesmer-barrier.xml"}) {
    const std::string text = read_file(out / name);
    EXPECT_EQ(text.find("<!-- insert:"), std::string::npos) << name;
    Element root;
    ASSERT_EQ(parse_fragment(text, root), "") << name;
    ASSERT_EQ(root.children.size(), 1u) << name;
    EXPECT_EQ(root.children[0]->name, "me:mesmer");
    expect_references_resolve(root, name);
    // The transition state's method stands in its reaction, never in a molecule element.
    const auto methods = elements_named(root, "me:MCRCMethod");
    ASSERT_EQ(methods.size(), 1u) << name;
    EXPECT_EQ(parent_of(root, methods[0])->name, "reaction") << name;
    EXPECT_EQ(methods[0]->attrs.at("xsi:type"), "DefinedSumOfStates");
    for (const Element* m : elements_named(root, "molecule")) {
      if (elements_named(*m, "me:DOSCMethod").empty()) continue;
      EXPECT_TRUE(elements_named(*m, "atomArray").empty()) << name << ": " << m->attrs.at("id");
      EXPECT_FALSE(elements_named(*m, "me:States").empty()) << name << ": " << m->attrs.at("id");
    }
  }
}

}  // namespace
