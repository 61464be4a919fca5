// The species block: every key read into its record, a block taken from a species file, and
// every value that is wrong refused with the file, the line and the key.
#include <gtest/gtest.h>

#include "common/tool_error.h"
#include "species/species.h"
#include "species/species_fixtures.h"

namespace tq_test {
namespace {

// The block under `species` of a file holding `text`, beside the runs of the scratch directory.
struct BlockFile {
  // Holds the runs and the YAML files side by side, so a block can name a run by its bare
  // directory name.
  ScratchDir dir;
  // Three runs that differ in their rotors: water has none, rotor has two that carry the overall
  // rotation and a hindered one, and torsion has a hindered one only. The tests of the rotation's
  // source rest on this difference.
  BlockFile() {
    write_run(dir / "water", well_run(harmonic_counts({160, 365}, 200), 10.0, "water"));
    write_run(dir / "rotor", well_run(harmonic_counts({160}, 200), 10.0, "ROT",
                                      {{4, "classical rotor", 2}, {5, "K-rotor", 1}, {6, "hindered rotor", 3}}));
    write_run(dir / "torsion", well_run(harmonic_counts({160}, 200), 10.0, "TOR", {{4, "hindered rotor", 3}}));
  }
  // Each call overwrites in.yaml, so one fixture serves many texts. The file's name matters, since
  // the expected messages quote it.
  tq::SpeciesBlock read(const std::string& text) {
    write_file(dir / "in.yaml", text);
    const tq::YamlDocument doc = tq::load_yaml((dir / "in.yaml").string());
    return tq::read_species_block(tq::value_of(tq::top_place(doc), "species"));
  }
  // Returns an empty string when the block is accepted. Loading happens inside read, so errors of
  // YAML syntax are caught here as well as wrong values.
  std::string refusal(const std::string& text) {
    try {
      read(text);
    } catch (const tq::ToolError& e) {
      return e.what();
    }
    return "";
  }
};

TEST(SpeciesBlock, EveryKeyReachesItsRecord) {
  BlockFile f;
  const tq::SpeciesBlock s = f.read(
      "species:\n"
      "  name: H2O\n"
      "  run: water\n"
      "  mass: 18.010565\n"
      "  electronic: [[0, 1], [8000.5, 3]]\n"
      "  rotation: {moments: [0.61, 1.15, 1.77], symmetry: 2}\n"
      "  composition: {H: 2, O: 1}\n");
  EXPECT_EQ(s.name, "H2O");
  // The run is optional and is dereferenced on the next line, so the test must stop here if it is
  // absent.
  ASSERT_TRUE(s.run);
  EXPECT_EQ(s.run->title, "water");
  EXPECT_EQ(*s.mass, 18.010565);
  ASSERT_EQ(s.electronic.size(), 2u);
  EXPECT_EQ(s.electronic[1].energy, 8000.5);
  EXPECT_EQ(s.electronic[1].degeneracy, 3);
  ASSERT_TRUE(s.rotation);
  EXPECT_FALSE(s.rotation->linear());
  // Moments are turned into rotational constants by dividing 16.85763 by each: 0.61 gives about
  // 27.64 for the first. The comparison allows for the rounding of that division.
  EXPECT_DOUBLE_EQ(s.rotation->B[0], 16.85763 / 0.61);
  EXPECT_EQ(s.rotation->symmetry, 2);
  // The block gives a rotation and the run water has no rotors, so the rotation can come from the
  // file without being counted twice.
  EXPECT_EQ(s.rotation_source(), tq::RotationSource::File);
  ASSERT_EQ(s.composition.size(), 2u);
  EXPECT_EQ(s.composition[0], (std::pair<std::string, int>{"H", 2}));

  // Defaults: one ground level; a run whose rotors hold the rotation; an atom.
  const tq::SpeciesBlock r = f.read("species: {run: rotor}\n");
  // Without the key electronic the block still gets one level, of degeneracy 1, and not an empty
  // list.
  EXPECT_EQ(r.electronic.size(), 1u);
  EXPECT_EQ(r.electronic[0].degeneracy, 1);
  EXPECT_EQ(r.rotation_source(), tq::RotationSource::Run);
  // Rotor 6 is left out of the text because a hindered rotor is an internal motion, not part of
  // the overall rotation.
  EXPECT_EQ(rotation_text(r), "the run's rotors 4 classical rotor, 5 K-rotor");
  // Calling the rotors internal takes the rotation away from the same run, and as the block gives
  // none either, the source becomes None.
  EXPECT_EQ(f.read("species: {run: rotor, run-rotors: internal}\n").rotation_source(), tq::RotationSource::None);
  // A hindered rotor alone does not supply the rotation, even without the key run-rotors.
  EXPECT_EQ(f.read("species: {run: torsion}\n").rotation_source(), tq::RotationSource::None);
  // With a mass and electronic levels but no run, frequencies or rotation, the species is taken as
  // an atom, which is different from a rotation that is not known.
  EXPECT_EQ(f.read("species: {mass: 1.008, electronic: [[0, 2]]}\n").rotation_source(), tq::RotationSource::Atom);
  const tq::SpeciesBlock lin = f.read("species: {frequencies: [2170], rotation: {constants: [1.93], symmetry: 1}}\n");
  // One rotational constant makes the rotor linear; the three moments of the water block above
  // make it non-linear.
  EXPECT_TRUE(lin.rotation->linear());
  EXPECT_EQ(lin.frequencies, std::vector<double>{2170.0});

  // A species file: its runs are found beside it.
  fs::create_directories(f.dir / "lib");
  // The path ../water is right only when taken from lib, where this file lies; taken from the
  // directory of in.yaml it would lead out of the scratch directory. The second top-level key
  // shows that a species file may hold keys besides the block.
  write_file(f.dir / "lib" / "h2o.yaml", "species: {name: H2O, run: ../water, mass: 18.01}\nother-command: 7\n");
  const tq::SpeciesBlock from_file = f.read("species: lib/h2o.yaml\n");
  EXPECT_EQ(from_file.name, "H2O");
  EXPECT_EQ(from_file.run->title, "water");
}

TEST(SpeciesBlock, WrongValuesAreRefusedWithTheirLineAndKey) {
  BlockFile f;
  // Each text is paired with a part of the message it must give. Positions in lists count from 1,
  // so electronic[1][2] is the degeneracy of the first level and electronic[2][1] the energy of
  // the second.
  const struct {
    const char* text;
    const char* says;
  } cases[] = {
      {"species:\n  run: water\n  colour: blue\n", "in.yaml, line 3, key species.colour: unknown key"},
      {"species:\n  run: water\n  run: water\n", "line 3, key species.run: the key is given twice"},
      {"species:\n  mass: -17\n", "line 2, key species.mass: the mass is > 0 amu, not -17"},
      {"species:\n  mass: 0\n", "line 2, key species.mass: the mass is > 0 amu"},
      {"species:\n  mass: heavy\n", "key species.mass: must be a finite number, not \"heavy\""},
      {"species:\n  mass:\n", "key species.mass: must be a number, not no value"},
      {"species:\n  electronic: []\n", "line 2, key species.electronic: the list of electronic levels is empty"},
      {"species:\n  electronic: [[0, 0]]\n", "key species.electronic[1][2]: must be a whole number from 1"},
      {"species:\n  electronic: [[0, 1.5]]\n", "key species.electronic[1][2]: must be a whole number from 1"},
      {"species:\n  electronic: [[10, 2]]\n", "key species.electronic: no level lies at 0 cm-1"},
      {"species:\n  electronic: [[0, 2], [-5, 1]]\n", "key species.electronic[2][1]: a level lies at 0 cm-1"},
      {"species:\n  electronic: [[0, 2, 3]]\n", "key species.electronic[1]: a level is [energy in cm-1, degeneracy]"},
      {"species:\n  frequencies: [1000, 0]\n", "key species.frequencies[2]: a harmonic frequency is > 0 cm-1"},
      {"species:\n  frequencies: [1000, .nan]\n", "key species.frequencies[2]: must be a finite number"},
      {"species:\n  run: water\n  frequencies: [1000]\n", "key species.frequencies: the run holds the vibrations"},
      {"species:\n  rotation: {constants: [1, 2], symmetry: 1}\n", "key species.rotation.constants: one value"},
      {"species:\n  rotation: {constants: [1], moments: [2], symmetry: 1}\n", "key species.rotation: give the"},
      {"species:\n  rotation: {constants: [1, 2, -3], symmetry: 1}\n", "constants[3]: a rotational constant is > 0"},
      {"species:\n  rotation: {constants: [1, 2, 3], symmetry: 0}\n", "key species.rotation.symmetry: must be a whole"},
      {"species:\n  rotation: {constants: [1, 2, 3]}\n", "key species.rotation: the symmetry number is missing"},
      {"species:\n  run: rotor\n  rotation: {constants: [1, 2, 3], symmetry: 1}\n",
       "key species.rotation: the run's counts already hold the rotation (the run's rotors 4 classical rotor, 5 "
       "K-rotor)"},
      {"species:\n  run-rotors: internal\n", "key species.run-rotors: says what the rotors of a run are"},
      {"species:\n  run: rotor\n  run-rotors: some\n", "key species.run-rotors: is external or internal"},
      {"species:\n  composition: {H: 0}\n", "key species.composition.H: must be a whole number from 1"},
      {"species:\n  composition: {h2o: 1}\n", "key species.composition.h2o: an element is its symbol"},
      {"species:\n  name: two words\n", "key species.name: a name is one word"},
      {"species:\n  run: nowhere\n", "line 2, key species.run: "},
      {"species: [1, 2]\n", "key species: must be a mapping"},
      {"species:\n  mass: [1\n", "in.yaml, line 3: YAML syntax"},
  };
  // The text is printed with the message on failure, because the cases have no names of their own.
  // An accepted block gives an empty message and so fails its case.
  for (const auto& c : cases) {
    const std::string msg = f.refusal(c.text);
    EXPECT_NE(msg.find(c.says), std::string::npos) << c.text << " -> " << msg;
  }
  // The table's entry for this text checks only the line and the key; this checks that the reason
  // given by the run's reader also reaches the message.
  EXPECT_NE(f.refusal("species:\n  run: nowhere\n").find("nowhere does not exist"), std::string::npos);
  // A rotor given beside a run whose rotors are internal is not a double count.
  EXPECT_EQ(f.refusal("species:\n  run: rotor\n  run-rotors: internal\n  rotation: {constants: [1, 2, 3], "
                      "symmetry: 1}\n"),
            "");
}

}  // namespace
}  // namespace tq_test
