// The written input: the grid rule, the title, the records of a transition state with and
// without barriers, and the notes that the programs do not read.
#include <gtest/gtest.h>

#include <sstream>

#include "vpt2/input_text.h"
#include "vpt2_fixtures.h"

namespace tq::vpt2test {
namespace {

using namespace vpt2;

// A newline at the end of the text adds no empty line, but blank lines inside it are kept, so an
// index here is the line's place in the written input.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// Without --emax the top is 20000 plus the lower barrier if that is positive, raised to a whole
// 1000: 30 kJ/mol gives 22507.8 and so 23000. The fine rows number 501, or fewer if the grid ends
// sooner: 12000 / 50 + 1 = 241.
TEST(InputGrid, TopAndRowsByTheRule) {
  const struct {
    const char* what;
    bool ts;
    std::optional<Barriers> barriers;
    double dE;
    std::optional<double> emax;
    double Emax2;
    int imax1;
  } cases[] = {
      {"a stable molecule", false, std::nullopt, 10.0, std::nullopt, 20000.0, 501},
      {"a transition state without barriers", true, std::nullopt, 10.0, std::nullopt, 20000.0, 501},
      // 2 kcal/mol = 699.508 cm-1 above the reactants: 20699.5, raised to 21000.
      {"barriers in kcal/mol", true, Barriers{2.0, 20.0, "KCAL"}, 10.0, std::nullopt, 21000.0, 501},
      // The lower barrier counts: 30 kJ/mol = 2507.8 cm-1.
      {"barriers in kJ/mol", true, Barriers{80.0, 30.0, "KJOU"}, 10.0, std::nullopt, 23000.0, 501},
      {"a whole 1000 cm-1 is not raised", true, Barriers{3000.0, 5000.0, "CM"}, 10.0, std::nullopt, 23000.0, 501},
      {"a submerged barrier does not lower the top", true, Barriers{-500.0, 5000.0, "CM"}, 10.0, std::nullopt, 20000.0,
       501},
      {"--emax sets the top", false, std::nullopt, 10.0, 40000.0, 40000.0, 501},
      // Fewer fine rows than 501 when the grid is shorter: (imax1 - 1) dE <= Emax2.
      {"a short grid", false, std::nullopt, 50.0, 12000.0, 12000.0, 241},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteSettings s;
    s.dE = c.dE;
    s.emax = c.emax;
    s.barriers = c.barriers;
    const GridChoice g = choose_grid(s, c.ts);
    EXPECT_EQ(g.Emax2, c.Emax2);
    EXPECT_EQ(g.imax1, c.imax1);
    // The total size follows from the fine rows: 501 + 201 = 702 for the usual grid, 241 + 201 =
    // 442 for the short one.
    EXPECT_EQ(g.Isize, c.imax1 + 201);
    EXPECT_LE((g.imax1 - 1) * g.dE, g.Emax2);
  }
  // The option named is the one the user can change. With the default top, too many grains are
  // blamed on --grain (20000 / 0.1 = 200000); with a top given, on --emax (600000 / 10 = 60000).
  const struct {
    double dE;
    std::optional<double> emax;
    const char* message;
  } refused[] = {
      {0.0, std::nullopt, "--grain: the grain dE must be a positive number of cm-1, found 0"},
      {-10.0, std::nullopt, "--grain: the grain dE must be a positive number"},
      {10.0, 5.0, "--emax: the top of the grid must be at least one grain (dE = 10 cm-1), found 5"},
      {0.1, std::nullopt,
       "--grain: 20000.0 cm-1 in grains of 0.1 cm-1 make 200000 grains; the programs take at most 50001"},
      {10.0, 600000.0, "--emax: 600000.0 cm-1 in grains of 10 cm-1 make 60000 grains"},
  };
  for (const auto& r : refused) {
    WriteSettings s;
    s.dE = r.dE;
    s.emax = r.emax;
    try {
      choose_grid(s, false);
      ADD_FAILURE() << r.message;
    } catch (const ToolError& e) {
      EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << e.what();
    }
  }
}

TEST(InputTitle, FromTheStemOrTheOption) {
  // A stem is repaired and not refused: characters that a title cannot hold and a leading dot
  // become underscores, the rest is cut to ten characters, and an empty stem gets a fixed title.
  const std::pair<const char*, const char*> stems[] = {
      {"ch3oh-freq", "ch3oh-freq"},
      {"ts_taup_anh_b2", "ts_taup_an"},
      {"my mol,1", "my_mol_1"},
      {".hidden", "_hidden"},
      {"", "vpt2"},
      {"a/b!c'd*e", "a_b_c_d_e"},
  };
  for (const auto& [stem, title] : stems) {
    EXPECT_EQ(title_from_stem(stem), title) << stem;
    // What the repair produces must also pass the check applied to titles typed by hand.
    EXPECT_EQ(title_problem(title), "") << title;
  }
  // A title given by the user is refused where a stem would be repaired; "elevenchars" is one
  // character too long.
  for (const char* bad : {"", "elevenchars", "two words", "a/b", "x!", ".dot", "3*x"})
    EXPECT_NE(title_problem(bad), "") << bad;
}

// The records of the transition state, the barriers as given or the placeholder, and notes
// that are comment lines only (the programs read no further than the windows-balance record, or
// an options block on the first line after it that holds more than a comment).
TEST(InputText, RecordsOfATransitionState) {
  const Vpt2Block b = read(fixture("ahb-ts-cfour.out"));
  const ImportedModes m = order_modes(b);
  const ImportCheck c = check_import(b, m);
  WriteSettings s;
  s.title = "AHB";
  s.tool_version = "1.0.0";
  // The run without barriers has to come first, because the barriers set in the second pass stay
  // in s.
  for (bool given : {false, true}) {
    if (given) s.barriers = Barriers{1.85, 31.2, "KCAL"};
    // Chosen anew in each pass, since the barriers move the top: 1.85 kcal/mol is about 647 cm-1,
    // so 20647 is raised to 21000.
    const GridChoice g = choose_grid(s, true);
    const std::vector<std::string> l = lines_of(input_text(b, m, c, s, g));
    // Three opening lines and 20 records make 23, so this guards the indexing below and also
    // requires at least two lines of notes.
    ASSERT_GT(l.size(), 24u);
    EXPECT_EQ(l[0].substr(0, 4), "AHB ");
    EXPECT_LE(l[1].size(), 100u);
    EXPECT_LE(l[2].size(), 100u);
    // The three real modes come first, with the upper triangle of their constants in rows of 3, 2
    // and 1 values. The imaginary mode follows separately, its frequency 1890.0 without the i,
    // then its three couplings; the one that CFOUR prints as -38.6000i is written as 38.6.
    const std::vector<std::string> records = {"3 0 0 We",
                                              "2010.0 655.0 655.0",
                                              "UPPER",
                                              "-21.3  -9.8  -9.8",
                                              " -3.1   2.6",
                                              " -3.1",
                                              "0 AMUA",
                                              given ? "10 501 702 21000.0" : "10 501 702 20000.0",
                                              "NOSTART AHB.chk",
                                              "VPT2",
                                              given ? "1.85 31.2 KCAL" : "MISSING MISSING KCAL",
                                              "1890.0 -85.4",
                                              "38.6 -12.4 -12.4",
                                              "---- parallel parameters ----",
                                              "4",
                                              "30.0",
                                              "0.8",
                                              "0",
                                              "0",
                                              "COST"};
    for (std::size_t k = 0; k < records.size(); ++k) {
      const std::string& line = l[k + 3];
      // Only the values before the trailing comment are compared. Without a comment find gives
      // npos and substr keeps the whole line. Padding at the end is stripped, but leading blanks
      // count, so the alignment of the triangle is checked too.
      const std::size_t bang = line.find(" ! ");
      std::string values = line.substr(0, bang);
      while (!values.empty() && values.back() == ' ') values.pop_back();
      EXPECT_EQ(values, records[k]) << "line " << k + 4;
    }
    // A blank line fails here as well, since its first character is missing and not "!".
    for (std::size_t k = 3 + records.size(); k < l.size(); ++k) EXPECT_EQ(l[k].substr(0, 1), "!") << l[k];
  }
}

}  // namespace
}  // namespace tq::vpt2test
