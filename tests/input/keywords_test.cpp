// Fixed-width fields, case folding, keyword comparison and the unit conversions.
#include "input/keywords.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "common/text.h"
#include "input/input_harness.h"

namespace tq {
namespace {

// The width alone sets the length of the result: "ABC" at width 5 gains two blanks, "VIBRATION" at
// width 3 loses its last six letters, and width 0 leaves nothing.
TEST(FixedField, CutsOrPads) {
  EXPECT_EQ(fixed_field("ABC", 5), "ABC  ");
  EXPECT_EQ(fixed_field("VIBRATION", 3), "VIB");
  EXPECT_EQ(fixed_field("", 4), "    ");
  EXPECT_EQ(fixed_field("X", 0), "");
  // Assigned to a field, the text replaces whatever the field held.
  std::string f = "old contents";
  f = fixed_field("toolong", 4);
  EXPECT_EQ(f, "tool");
}

// The length caps the folding and is itself capped by the text: 2 turns "abc" into "ABc", 10 stops
// after the third letter, and 0 or a negative length changes nothing.
TEST(FoldUpper, FoldsOnlyAsciiLowerCaseWithinLength) {
  struct Case {
    std::string in;
    int length;
    std::string out;
  } cases[] = {
      {"cm-1", 4, "CM-1"},
      {"Vhrd1", 5, "VHRD1"},
      {"caf\xc3\xa9 x", 7, "CAF\xc3\xa9 X"},  // the bytes of an accented letter stay
      {"abc", 2, "ABc"},
      {"abc", 0, "abc"},
      {"abc", -3, "abc"},
      {"abc", 10, "ABC"},
      {"`az{", 4, "`AZ{"},  // the neighbours of 'a' and 'z' are no letters
  };
  for (const Case& c : cases) {
    std::string t = c.in;
    fold_upper(t, c.length);
    EXPECT_EQ(t, c.out) << c.in << " / " << c.length;
  }
}

// A NUL byte hides whatever follows it, and trailing blanks are dropped from what remains: "ABC",
// a NUL, "EFG" and three blanks at length 10 count 3.
TEST(Lentrim, EffectiveLength) {
  struct Case {
    // Rows with a NUL give the constructor a byte count; from the bare literal the string would
    // stop at the NUL and the row would no longer test it.
    std::string text;
    int length;
    int expected;
  } cases[] = {
      {"ABC       ", 10, 3},
      {std::string(10, ' '), 10, 0},
      {std::string("ABC\0EFG   ", 10), 10, 3},
      {std::string("\0BC", 3), 3, 0},
      {"AB\t  ", 5, 3},  // a tab is no trailing space
      {"ABCDEFGHIJKL", 10, 10},
      {"ABC", 0, 0},
      {"ABC", -1, 0},
      {" A ", 3, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(lentrim(c.text, c.length), c.expected) << '"' << c.text << '"';
}

TEST(TextEqual, BlankPaddedCaseSensitive) {
  EXPECT_TRUE(text_equal("KCAL  ", "KCAL"));
  EXPECT_TRUE(text_equal("KCAL", "KCAL  "));
  EXPECT_TRUE(text_equal("", "   "));
  EXPECT_FALSE(text_equal("KCALX ", "KCAL"));
  EXPECT_FALSE(text_equal("Kcal  ", "KCAL"));
  EXPECT_FALSE(text_equal(" KCAL", "KCAL"));
  EXPECT_FALSE(text_equal("KCAL\t", "KCAL"));
}

// An unknown unit yields a result that tests false, not a factor of zero or one. "CM" is the
// wavenumber unit here; "CM-1", which the rotor conversion takes, is refused.
TEST(EnergyUnits, Factors) {
  EXPECT_EQ(energy_unit_factor("KCAL  "), 349.754);
  EXPECT_EQ(energy_unit_factor("KJOU  "), 83.5932);
  EXPECT_EQ(energy_unit_factor("CM    "), 1.0);
  EXPECT_FALSE(energy_unit_factor("CM-1  "));
  EXPECT_FALSE(energy_unit_factor("KCALS "));
  EXPECT_FALSE(energy_unit_factor("kcal  "));  // the reader folds before asking
}

// Wavenumbers and amu A**2 are reciprocal through one constant, so the same division serves both
// directions: 2 cm-1 gives 16.85763 / 2 = 8.428815 amu A**2.
TEST(RotorUnits, Conversions) {
  inputtest::Channels ch(Program::Transition);
  struct Case {
    const char* from;
    double value;
    const char* to;
    double expected;
  } cases[] = {
      {"CM-1", 1.0, "AMUA", 16.85763},
      {"cm-1", 2.0, "AMUA", 16.85763 / 2.0},
      {"AMUA", 16.85763, "CM-1", 1.0},
      {"MHZ ", 505379.0, "AMUA", 1.0},
      {"Mhz ", 505379.0, "AMUA", 1.0},
      {"GHZ ", 505.379, "AMUA", 1.0},
      {"GHz", 505.379, "AMUA", 1.0},
      {"GMCM", 1.660538782e-40, "AMUA", 1.0},
      {"AMUA", 1.0, "GMCM", 1.660538782e-40},
      {"amua", 7.25, "AMUA", 7.25},
      {"AMUA", 4.0, "MHZ", 505379.0 / 4.0},
      {"AMUA", 4.0, "GHZ", 505.379 / 4.0},
      // two steps through amu A**2: cm-1 -> amu A**2 -> GHz
      {"CM-1", 2.0, "GHZ", 505.379 / (16.85763 / 2.0)},
  };
  for (const Case& c : cases) {
    // The conversion overwrites its argument, so each row works on a copy.
    double v = c.value;
    convert_rotor_units(ch.ctx, c.from, v, c.to);
    EXPECT_DOUBLE_EQ(v, c.expected) << c.from << " -> " << c.to;
  }
  // Round trip cm-1 -> amu A**2 -> cm-1.
  double v = 1.0;
  convert_rotor_units(ch.ctx, "CM-1", v, "AMUA");
  convert_rotor_units(ch.ctx, "AMUA", v, "CM-1");
  // Exact comparison works here: 16.85763 / 1.0 is the constant itself, and the constant divided
  // by itself is exactly 1.
  EXPECT_EQ(v, 1.0);
  EXPECT_EQ(ch.console.str(), "");
}

// Which spellings count depends on the program in the context: "GmCm" converts in the density
// program and stops the transition program.
TEST(RotorUnits, MixedCaseGmCmOnlyInTheDensityProgram) {
  inputtest::Channels dens(Program::Density);
  double v = 1.660538782e-40;
  convert_rotor_units(dens.ctx, "GmCm", v, "AMUA");
  EXPECT_DOUBLE_EQ(v, 1.0);

  inputtest::Channels ts(Program::Transition);
  v = 1.0;
  EXPECT_THROW(convert_rotor_units(ts.ctx, "GmCm", v, "AMUA"), RunStop);
  EXPECT_EQ(ts.console.str(), " FATAL: units (VROTIN) for rotations not recongized\n");
}

// The wording tells which unit was refused: VROTIN or VROT for the source, VROTOUT for the target.
// In the last row the source is AMUA, which is valid, so the target causes the stop.
TEST(RotorUnits, UnknownUnitsMessagesOnEveryRank) {
  const std::string stars(50, '*');
  struct Case {
    Program p;
    int rank;
    const char* from;
    const char* to;
    std::string expected;
  } cases[] = {
      {Program::Transition, 0, "KG  ", "AMUA", " FATAL: units (VROTIN) for rotations not recongized\n"},
      {Program::Transition, 3, "KG  ", "AMUA", " FATAL: units (VROTIN) for rotations not recongized\n"},
      {Program::Density, 2, "MHZZ", "AMUA",
       " " + stars + "\n FATAL: units (VROT) for rotations not recongized\n " + stars + "\n"},
      {Program::Transition, 0, "AMUA", "XXXX", " FATAL: rotation units (VROTOUT) not recongized\n"},
  };
  for (const Case& c : cases) {
    inputtest::Channels ch(c.p, c.rank);
    double v = 1.0;
    try {
      convert_rotor_units(ch.ctx, c.from, v, c.to);
      ADD_FAILURE() << "no stop for " << c.from << " -> " << c.to;
    } catch (const RunStop& s) {
      EXPECT_TRUE(s.every_rank);
    }
    EXPECT_EQ(ch.console.str(), c.expected);
    // This error goes to the console alone; the report must stay untouched.
    EXPECT_EQ(ch.report.str(), "");
  }
}

}  // namespace
}  // namespace tq
