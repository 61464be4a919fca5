// The reaction's YAML file: its keys into the record, and every bad input refused with the file,
// the line and the key.
#include <gtest/gtest.h>

#include "common/tool_error.h"
#include "kinetics/kinetics_fixtures.h"

namespace tq_test {
namespace {

// Fixture of one scratch directory holding five runs that the inputs name by subdirectory. The
// YAML text is written beside them as r.yaml, so run: ts resolves from the file's own directory.
// Each read overwrites r.yaml, so one fixture serves many inputs in turn while the runs are
// written once.
struct Runs {
  ScratchDir dir;
  Runs() {
    // Both transition states share these counts; ts and ts-rot differ in the title and the rotor
    // list, so a changed verdict between them comes from the rotation alone.
    const std::vector<double> bound = harmonic_counts({110, 70}, 800);
    write_run(dir / "ts", harmonic_ts(bound, 1000.0, 3005.0, 5000.0, 10.0, 800));
    write_run(dir / "ts-rot",
              harmonic_ts(bound, 1000.0, 3005.0, 5000.0, 10.0, 800, "TSR", {{4, "classical rotor", 1}}));
    write_run(dir / "well", well_run(harmonic_counts({120, 80}, 800), 10.0));
    // The same well as above on wider grains: 24 x 50 = 120 x 10 = 1200 cm-1, and 160 x 50 = 800 x
    // 10 = 8000 cm-1. Only the grain width is left to be refused.
    write_run(dir / "coarse", well_run(harmonic_counts({24, 16}, 160), 50.0, "COARSE"));
    write_run(dir / "rot", well_run(harmonic_counts({120}, 800), 10.0, "ROT", {{3, "classical rotor", 2}}));
  }
  // Lets a ToolError pass to the caller, so a test that expects a good input fails with the
  // reader's own message.
  tq::RateInput read(const std::string& text) {
    write_file(dir / "r.yaml", text);
    return tq::read_rate_input((dir / "r.yaml").string());
  }
  // Gives the message of the ToolError, or an empty string when the input is accepted; comparing
  // with "" is therefore the test for acceptance. An exception of another type is not caught and
  // fails the test.
  std::string refusal(const std::string& text) {
    try {
      read(text);
    } catch (const tq::ToolError& e) {
      return e.what();
    }
    return "";
  }
};

const std::string kUni =
    "reaction: W => P\n"
    "transition-state: {run: ts}\n"
    "reactants:\n"
    "  - {name: W, run: well}\n"
    "temperatures: [300, 400, 500, 600]\n";

const std::string kBi =
    "reaction: H + Cl => P\n"
    "transition-state: {run: ts, electronic: [[0, 2]]}\n"
    "reactants:\n"
    "  - {name: H, mass: 1.008, electronic: [[0, 2]]}\n"
    "  - {name: Cl, mass: 34.97, electronic: [[0, 4], [882.35, 2]]}\n"
    "temperatures: {from: 200, to: 2500, step: 50}\n";

std::string with(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) ADD_FAILURE() << "not in the input: " << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(RateInput, KeysReachTheRecord) {
  Runs runs;
  const tq::RateInput u =
      runs.read(kUni + "direction: reverse\nreaction-path-degeneracy: 3\nfit: {from: 300, to: 600}\n");
  EXPECT_TRUE(u.unimolecular());
  // No name key is given here, so the name falls back to the stem of r.yaml.
  EXPECT_EQ(u.name, "r");
  EXPECT_EQ(u.directory, runs.dir.str());
  EXPECT_EQ(u.direction, tq::Direction::Reverse);
  EXPECT_EQ(u.degeneracy, 3.0);
  EXPECT_TRUE(u.fit_given);
  EXPECT_EQ(u.fit_to, 600.0);
  EXPECT_EQ(u.temperatures, (std::vector<double>{300, 400, 500, 600}));
  EXPECT_EQ(u.equation.cantera(), "W => P");

  const tq::RateInput b = runs.read(kBi + "name: h-cl\n");
  EXPECT_EQ(b.name, "h-cl");
  // Both ends count: (2500 - 200) / 50 + 1 = 47. Asserted, not expected, because back() on an
  // empty list is undefined.
  ASSERT_EQ(b.temperatures.size(), 47u);
  EXPECT_EQ(b.temperatures.back(), 2500.0);
  EXPECT_EQ(b.reactants[1].electronic[1].energy, 882.35);

  // Coefficients and arrows as a mechanism writes them.
  tq::Equation eq;
  // An empty return means the equation was parsed. The coefficient is spelled out as repeated
  // names, 2 CH3 becoming CH3, CH3, and the writers fold equal names back into a coefficient.
  EXPECT_EQ(tq::parse_equation("2 CH3 <=> C2H6", eq), "");
  EXPECT_EQ(eq.left, (std::vector<std::string>{"CH3", "CH3"}));
  EXPECT_EQ(eq.cantera(), "2 CH3 <=> C2H6");
  EXPECT_EQ(eq.chemkin(), "2CH3<=>C2H6");
  // The same record is parsed into again, so this also checks that no species of the previous
  // equation stays behind. The arrow is kept as it was written, here a plain =.
  EXPECT_EQ(tq::parse_equation("OH + CH4 = H2O + CH3", eq), "");
  EXPECT_EQ(eq.chemkin(), "OH+CH4=H2O+CH3");
}

TEST(RateInput, BadInputIsRefusedWithItsLineAndKey) {
  Runs runs;
  // Each says is a piece of the message, which leaves out the scratch directory's changing path.
  // List positions in keys count from 1: in [300, 0, 500] the zero is temperatures[2], and
  // reactants[2].electronic[2][2] is the second number of the second level of Cl. Most cases
  // change one thing in a good input, so that no other check answers first.
  const struct {
    std::string text, says;
  } cases[] = {
      {kUni + "colour: blue\n", "r.yaml, line 6, key colour: unknown key"},
      {with(kUni, "W => P", "W P"), "line 1, key reaction: the equation has no arrow"},
      {with(kUni, "W => P", "W =>"), "key reaction: the right side is empty"},
      {with(kUni, "W => P", "W + W => P"), "key reaction: the left side holds 2 species and the list of reactants 1"},
      {with(kUni, "{name: W, run: well}", "{name: V, run: well}"), "the reactant V is not on the left side"},
      {with(kUni, "transition-state: {run: ts}\n", ""), "the transition state is missing (key transition-state)"},
      {with(kUni, "transition-state: {run: ts}", "transition-state:"),
       "line 2, key transition-state: names no transition"},
      {with(kUni, "{run: ts}", "{electronic: [[0, 2]]}"),
       "line 2, key transition-state: the transition state has no run"},
      {with(kUni, "{run: ts}", "{run: well}"), "line 2, key transition-state.run: "},
      {with(kUni, "run: well}", "run: ts}"), "is a run of tallimor (a transition state); a reactant's run is one of"},
      {with(kUni, "run: ts}", "run: missing}"), "line 2, key transition-state.run: "},
      {with(kUni, "[300, 400, 500, 600]", "[300, 0, 500]"),
       "line 5, key temperatures[2]: a temperature is > 0 K, not 0"},
      {with(kUni, "[300, 400, 500, 600]", "[300, 200]"), "key temperatures[2]: the temperatures rise"},
      {with(kUni, "[300, 400, 500, 600]", "[]"), "key temperatures: the list of temperatures is empty"},
      {with(kBi, "from: 200", "from: -200"), "line 6, key temperatures.from: a temperature is > 0 K, not -200"},
      {with(kBi, "step: 50", "step: 0"), "key temperatures.step: the step is > 0 K"},
      {with(kBi, "step: 50", "step: 1e-9"), "key temperatures.step: gives more than 100000 temperatures"},
      {with(kBi, "mass: 1.008", "mass: -1.008"), "line 4, key reactants[1].mass: the mass is > 0 amu"},
      {with(kBi, "mass: 1.008, ", ""), "a bimolecular rate needs the mass of each reactant"},
      {with(kBi, "electronic: [[0, 2]]}", "electronic: []}"), "line 2, key transition-state.electronic: the list of"},
      {with(kBi, "[[0, 4], [882.35, 2]]", "[[0, 4], [882.35, 0]]"),
       "key reactants[2].electronic[2][2]: must be a whole"},
      {kUni + "reaction-path-degeneracy: 0\n",
       "line 6, key reaction-path-degeneracy: the reaction-path degeneracy is > 0"},
      {kUni + "direction: backward\n", "line 6, key direction: is forward"},
      {kUni + "fit: {from: 500, to: 400}\n", "line 6, key fit.to: the fit's last temperature must lie above its first"},
      {kUni + "fit: {from: 500}\n", "key fit: the fit's last temperature is missing (key to)"},
      {kUni + "name: a/b\n", "key name: the name is the stem of file names"},
      {with(kUni, "run: well}", "run: coarse}"),
       "key reactants[1].run: the grains of this run are 50 cm-1 and those of the transition state's 10 cm-1"},
      {with(kUni, "run: well}", "run: rot}"),
       "treat the external rotation differently (the transition state's rotation "
       "is none, reactant 1's in its run)"},
      {with(kUni, "{run: ts}", "{run: ts, rotation: {constants: [2, 1, 1], symmetry: 1}}"),
       "treat the external rotation differently"},
      {with(kUni, "{name: W, run: well}", "{name: W}"), "a unimolecular reactant needs its states"},
      {with(kUni, "{name: W, run: well}", "{name: W, frequencies: [1000, 4]}"),
       "line 4, key reactants[1]: k(E) counts the reactant's harmonic levels on the transition state's grains of 10 "
       "cm-1, which cannot place the frequency 4 cm-1"},
      {with(kUni, "reactants:\n  - {name: W, run: well}\n", "reactants: []\n"), "key reactants: one reactant"},
      {"reaction: [W\n", "r.yaml, line 2: YAML syntax"},
      {"reaction: W => P\nreaction: W => P\n", "line 2, key reaction: the key is given twice"},
      {"", "the file holds no YAML document"},
  };
  for (const auto& c : cases) {
    const std::string msg = runs.refusal(c.text);
    EXPECT_NE(msg.find(c.says), std::string::npos) << c.text << "\n -> " << msg;
  }
  // A mismatch told to be meant; rotations on both sides agree; an atom has none to give.
  EXPECT_EQ(runs.refusal(with(kUni, "run: well}", "run: rot}") + "allow-rotation-mismatch: true\n"), "");
  // The inner edit gives the reactant a run with a rotor, the outer one does the same for the
  // transition state. With the rotation in the runs on both sides, no allow-rotation-mismatch is
  // needed.
  EXPECT_EQ(runs.refusal(with(with(kUni, "run: well}", "run: rot}"), "{run: ts}", "{run: ts-rot}")), "");
  EXPECT_EQ(runs.refusal(with(kBi, "{run: ts,", "{run: ts-rot,")), "");
  // k(E) of a unimolecular reaction takes the file's rotors only as a ratio of two of one shape.
  EXPECT_NE(runs.refusal(with(with(kUni, "run: well}", "run: rot}"), "{run: ts}",
                              "{run: ts, rotation: {constants: [2, 1, 1], symmetry: 1}}"))
                .find("k(E) takes the external rotation from the runs' counts"),
            std::string::npos);
}

// The shipped example reads beside a run of its transition state (one whose rotors hold the
// rotation, as the example's do).
TEST(RateInput, TheShippedExampleReads) {
  ScratchDir dir;
  // Written into the directory itself, not a subdirectory, because the example looks for its run
  // beside its own file.
  write_run(dir.path, harmonic_ts(harmonic_counts({110, 70}, 800), 1750.0, 2273.401, 4966.5068, 10.0, 800, "OHCH4TS",
                                  {{7, "classical rotor", 3}, {8, "K-rotor", 1}, {9, "hindered rotor", 3}}));
  // Copied unchanged from the source tree, so an edit to the shipped example is tested here.
  write_file(dir / "oh-ch4.yaml", read_file(source_path("examples/ts-oh-ch4/oh-ch4.yaml")));
  const tq::RateInput in = tq::read_rate_input((dir / "oh-ch4.yaml").string());
  EXPECT_EQ(in.equation.chemkin(), "OH+CH4=>H2O+CH3");
  EXPECT_EQ(in.reactants.size(), 2u);
  EXPECT_EQ(in.ts.rotation_source(), tq::RotationSource::Run);
  // 12 is the rotational symmetry number of a tetrahedral molecule such as CH4.
  EXPECT_EQ(in.reactants[1].rotation->symmetry, 12);
  EXPECT_EQ(in.fit_to, 1200.0);
}

}  // namespace
}  // namespace tq_test
