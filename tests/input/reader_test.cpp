// The input file of both programs read end to end: layouts, keyword dispatch, unit conversions,
// derived values and every failure with its destination.
#include "input/reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/text.h"
#include "input/input_harness.h"
#include "input/keywords.h"
#include "walk/windows.h"

namespace tq {
namespace {

using inputtest::Channels;
using inputtest::check_failure;
using inputtest::dof_as;
using inputtest::FailureCase;
using inputtest::fixture;
using inputtest::kind_of;
using inputtest::lines;
using inputtest::read_everything;
using inputtest::ReadOutcome;
using inputtest::replaced;

// Array1 is indexed from 1, so the unused element 0 is skipped. The array must have been sized
// before: on empty storage begin() + 1 would be out of range.
std::vector<double> column(const Array1<double>& a) { return std::vector<double>(a.a.begin() + 1, a.a.end()); }

// One input that exercises most record types of the transition program. The expected numbers are
// written as the formulas that derive them, so a failure shows which step changed.
TEST(Reader, TransitionStateFixture) {
  Channels ch(Program::Transition);
  ReadOutcome r = read_everything(ch, fixture("ts6.tallimor.dat"));
  ASSERT_FALSE(r.stopped) << ch.console.str();
  EXPECT_EQ(ch.console.str(), "");
  EXPECT_EQ(ch.report.str(), "");

  // The title is held blank-padded to 10 characters; title_stem removes the padding again.
  EXPECT_EQ(r.in.text.title, "ts6       ");
  EXPECT_EQ(title_stem(r.in.text), "ts6");
  EXPECT_EQ(r.in.text.comment1, fixed_field("Transition state of a model hydrogen abstraction", 100));
  EXPECT_EQ(r.in.text.comment2.size(), 100u);

  const CoupledModeSet& m = r.in.modes;
  EXPECT_EQ(m.n, 6);
  EXPECT_EQ(m.Wtype, "We");
  EXPECT_EQ(column(m.wa), (std::vector<double>{3100.5, 2950.0, 1450.2, 1200.0, 980.4, 650.3}));
  EXPECT_EQ(m.xa(1, 1), -30.1);
  EXPECT_EQ(m.xa(1, 6), -1.1);
  // The input gives one triangle of the matrix, and the reader mirrors it: record value x(1,6) =
  // -1.1 must appear at (6,1) too.
  EXPECT_EQ(m.xa(6, 1), -1.1);
  EXPECT_EQ(m.xa(4, 6), -0.2);
  EXPECT_EQ(m.xa(6, 6), -2.0);
  for (int i = 1; i <= 6; ++i)
    for (int j = 1; j <= 6; ++j) EXPECT_EQ(m.xa(i, j), m.xa(j, i));
  EXPECT_EQ(m.ncubic, 1);
  EXPECT_EQ(m.nquartic, 1);
  ASSERT_EQ(m.cubic.size(), 1u);
  // The record reads "1 2 1 5.0"; the indices are stored in descending order, so that permutations
  // of the same modes give one key.
  EXPECT_EQ((std::vector<int>{m.cubic[0].i, m.cubic[0].j, m.cubic[0].k}), (std::vector<int>{2, 1, 1}));
  EXPECT_EQ(m.cubic[0].value, 5.0);
  ASSERT_EQ(m.quartic.size(), 1u);
  EXPECT_EQ(m.quartic[0].l, 3);
  EXPECT_EQ(m.quartic[0].value, -0.5);
  // The six values are spread over two lines of the input; reading goes on to the next line until
  // the list is filled.
  EXPECT_EQ(column(r.in.reaction.XI), (std::vector<double>{-12.5, 3.0, 4.0, -1.5, 2.0, 0.5}));

  const SeparableSet& s = r.in.separable;
  // Separable degrees of freedom are numbered on from the coupled modes: n = 6 makes the first
  // label 7, and label and position then rise together.
  EXPECT_EQ(s.first, 7);
  ASSERT_EQ(s.count(), 7);
  EXPECT_EQ(s.rotor_units, "AMUA");
  const char* kinds[] = {"Vibration",    "ClassicalRotor",   "QuantizedRotor", "KRotor",
                         "SymmetricTop", "SymmetricTorsion", "NonRigidTorsion"};
  for (int k = 0; k < 7; ++k) {
    EXPECT_EQ(kind_of(s.dofs[static_cast<std::size_t>(k)].model), kinds[k]);
    EXPECT_EQ(s.dofs[static_cast<std::size_t>(k)].label, 7 + k);
  }
  EXPECT_EQ(dof_as<Vibration>(s, 7).We, 1500.0);
  EXPECT_EQ(dof_as<Vibration>(s, 7).Xe, -12.0);
  const ClassicalRotor& rot = dof_as<ClassicalRotor>(s, 8);
  EXPECT_EQ(rot.I, 10.5);
  EXPECT_EQ(rot.sigma, 2);
  EXPECT_EQ(rot.dim, 2);
  EXPECT_EQ(dof_as<QuantizedRotor>(s, 9).dim, 1);
  const KRotor& kro = dof_as<KRotor>(s, 10);
  EXPECT_EQ(kro.I, 2.5);
  EXPECT_EQ(kro.J, 5);
  const SymmetricTop& top = dof_as<SymmetricTop>(s, 11);
  EXPECT_EQ(top.I2D, 30.0);
  // The input gives moments of inertia in AMUA, and the rotational constants follow from them:
  // 16.85763 / 30 for the two-dimensional part, 16.85763 / 5 for the one-dimensional part.
  EXPECT_EQ(top.B2, 16.85763 / 30.0);
  EXPECT_EQ(top.I1D, 5.0);
  EXPECT_EQ(top.B1, 16.85763 / 5.0);
  EXPECT_EQ(top.sigma, 3);
  // HRA with a negative fold: the symmetry number from the next line, the fold made positive.
  const SymmetricTorsion& hra = dof_as<SymmetricTorsion>(s, 12);
  EXPECT_EQ(hra.fold, 3);
  EXPECT_EQ(hra.stated_symmetry, 3);
  EXPECT_EQ(hra.frequency, 200.0);
  EXPECT_EQ(hra.I, 1.5);
  EXPECT_EQ(hra.B, 16.85763 / 1.5);
  // An HRA record gives frequency and inertia, and the barrier is derived from them: V0 =
  // (frequency / fold)**2 / B. Here (200 / 3)**2 = 4444.4 and B = 11.238, so V0 is about 395.5.
  // The fold must already be non-zero at this point.
  EXPECT_EQ(hra.V0, (200.0 / 3.0) * (200.0 / 3.0) / (16.85763 / 1.5));
  const NonRigidTorsion& hrd = dof_as<NonRigidTorsion>(s, 13);
  EXPECT_EQ(hrd.sigma, 1);
  // The fixture writes the form names in mixed case, "Bhrd1" for one; they are folded before they
  // are stored, so later comparisons need a single spelling.
  EXPECT_EQ(hrd.potential.form, "VHRD1");
  EXPECT_EQ(hrd.rotational_constant.form, "BHRD1");
  EXPECT_EQ(hrd.potential.symmetry, 3);
  EXPECT_EQ(hrd.rotational_constant.symmetry, 3);
  // The HRD record "2 2 1" announces two potential and two rotational-constant coefficients; the
  // follow-on groups then supply that many values each.
  EXPECT_EQ(hrd.potential.coefficients, (std::vector<double>{350.0, 20.0}));
  EXPECT_EQ(hrd.rotational_constant.coefficients, (std::vector<double>{5.6, 0.3}));

  const GridInput& gi = r.in.grid;
  EXPECT_EQ(gi.dE, 10.0);
  EXPECT_EQ(gi.imax1, 501);
  EXPECT_EQ(gi.Isize, 702);
  EXPECT_EQ(gi.Emax2, 20000.0);
  // The coarse step spreads Emax2 over the rows above imax1: 20000 / (702 - 501 - 1) = 100. This
  // divisor is the reason why Isize must exceed imax1 by at least 2.
  EXPECT_EQ(gi.dEcoarse, 100.0);
  const GrainGrid grid = size_grain_grid(ch.ctx, gi);
  EXPECT_EQ(grid.dE, 10.0);
  EXPECT_EQ(grid.Emin, 0.0);
  // The walk's grid reaches one grain above Emax2: 20000 + 10.
  EXPECT_EQ(grid.Emax, 20010.0);
  EXPECT_EQ(r.in.restart.restart_key, "NOSTART  ");
  EXPECT_EQ(r.in.restart.chekpoint_file, "ts6.chk        ");
  const ReactionCoordinate& rc = r.reaction;
  EXPECT_EQ(rc.vpt_key, "VPT2 ");
  EXPECT_EQ(rc.Eunits, "KCAL  ");
  EXPECT_EQ(rc.Vf_read, 10.0);
  // Barriers are converted to wavenumbers by the energy factor, while Vf_read keeps the number as
  // entered: 10 KCAL becomes 3497.54.
  EXPECT_EQ(rc.Vf, 10.0 * 349.754);
  EXPECT_EQ(rc.Vr, 8.0 * 349.754);
  // Written as a difference of two products, as the reader computes it; 2.0 * 349.754 might round
  // differently and fail the exact comparison.
  EXPECT_EQ(rc.Vdiff, 10.0 * 349.754 - 8.0 * 349.754);
  // Vlow is the smaller of the two barriers, here the reverse one.
  EXPECT_EQ(rc.Vlow, 8.0 * 349.754);
  EXPECT_EQ(rc.wF_read, 1500.0);
  EXPECT_EQ(rc.wF, 1500.0);
  EXPECT_EQ(rc.xFF, -50.0);
  const WalkParameters& w = r.in.walk;
  EXPECT_EQ(w.nwalkers, 4);
  EXPECT_EQ(w.overlap, 30.0);
  EXPECT_EQ(w.flatness, 0.8);
  // Four characters in the transition program; the density program keeps five, so its fixtures
  // expect "COST " with a blank.
  EXPECT_EQ(w.windows_balance, "COST");
}

TEST(Reader, DensityFixtureWithRotorsInWavenumbers) {
  Channels ch(Program::Density);
  ReadOutcome r = read_everything(ch, fixture("rotors.quorvelant.dat"));
  ASSERT_FALSE(r.stopped) << ch.console.str();
  const CoupledModeSet& m = r.in.modes;
  EXPECT_EQ(m.Wtype, "Wf");
  // The frequency type of the header decides which array is filled: "Wf" puts the values into wf,
  // as "We" puts them into wa in the transition fixture.
  EXPECT_EQ(column(m.wf), (std::vector<double>{3600.0, 1600.0, 3700.0}));
  EXPECT_EQ(m.xa(1, 3), -165.8);
  EXPECT_EQ(m.xa(3, 1), -165.8);
  EXPECT_EQ(m.xa(2, 3), -20.3);
  // Two records name the triple {1, 2, 3}: one entry, the later value.
  EXPECT_EQ(m.ncubic, 2);
  ASSERT_EQ(m.cubic.size(), 1u);
  EXPECT_EQ((std::vector<int>{m.cubic[0].i, m.cubic[0].j, m.cubic[0].k}), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(m.cubic[0].value, -1.5);

  const SeparableSet& s = r.in.separable;
  EXPECT_EQ(s.rotor_units, "CM-1");
  const SymmetricTorsion& hrb = dof_as<SymmetricTorsion>(s, 4);
  EXPECT_EQ(hrb.frequency, 180.0);
  EXPECT_EQ(hrb.V0, 400.0);
  // The inverse of the HRA case: an HRB record gives frequency and barrier, and the rotational
  // constant follows. With fold 2 that is (180 / 2)**2 / 400 = 20.25, and the moment of inertia is
  // 16.85763 / 20.25, about 0.832.
  EXPECT_EQ(hrb.B, 90.0 * 90.0 / 400.0);
  EXPECT_EQ(hrb.I, 16.85763 / (90.0 * 90.0 / 400.0));
  EXPECT_EQ(hrb.stated_symmetry, 2);
  // HRC values are in amu A**2 whatever VROTIN says; a zero barrier is a free rotor.
  const SymmetricTorsion& hrc = dof_as<SymmetricTorsion>(s, 5);
  // Stays 1.8 although the rotor unit is CM-1; were it converted like the other rotors, it would
  // come out as 16.85763 / 1.8.
  EXPECT_EQ(hrc.I, 1.8);
  EXPECT_EQ(hrc.B, 16.85763 / 1.8);
  EXPECT_EQ(hrc.V0, 0.0);
  // Derived from the barrier, so a barrier of zero gives a frequency of zero and not a division
  // error.
  EXPECT_EQ(hrc.frequency, 0.0);
  const ParticleInBox& box = dof_as<ParticleInBox>(s, 6);
  EXPECT_EQ(box.a, 0.5);
  EXPECT_EQ(box.dim, 1);
  // Rotors are kept as moments of inertia whatever unit they were given in: 2.0 cm-1 becomes
  // 8.428815 amu A**2.
  EXPECT_EQ(dof_as<ClassicalRotor>(s, 7).I, 16.85763 / 2.0);
  EXPECT_EQ(dof_as<ClassicalRotor>(s, 7).sigma, 1);
  EXPECT_EQ(dof_as<Vibration>(s, 8).We, 800.0);  // "vibration": cut to three letters and folded
  const KRotor& kro = dof_as<KRotor>(s, 9);
  EXPECT_EQ(kro.sigma, 2);  // 2.9: integer part
  EXPECT_EQ(kro.J, 4);
  EXPECT_EQ(kro.I, 16.85763 / 1.2);
  EXPECT_EQ(r.in.walk.windows_balance, "HIGH ");
  EXPECT_EQ(r.in.walk.addwrite, 1);
  EXPECT_EQ(r.in.walk.seedmod, 3);
}

// Inputs without separable degrees of freedom or cubic terms: empty lists are valid and must not
// stop the reading.
TEST(Reader, PublishedMolecules) {
  for (const char* name : {"water.quorvelant.dat", "formaldehyde.quorvelant.dat"}) {
    Channels ch(Program::Density);
    ReadOutcome r = read_everything(ch, fixture(name));
    ASSERT_FALSE(r.stopped) << name << ": " << ch.console.str();
    EXPECT_EQ(r.in.separable.count(), 0);
    EXPECT_EQ(r.in.modes.cubic.size(), 0u);
    EXPECT_EQ(r.in.walk.windows_balance, "COST ");
  }
  Channels ch(Program::Density);
  ReadOutcome r = read_everything(ch, fixture("formaldehyde.quorvelant.dat"));
  EXPECT_EQ(r.in.text.title, "H2CO      ");
  EXPECT_EQ(r.in.modes.xa(6, 2), 6.581);
  EXPECT_EQ(r.in.modes.xa(3, 3), -0.164);
  EXPECT_EQ(r.in.modes.xa(6, 6), -1.567);
}

// Variants of the same input that must read to the same coupled modes.
TEST(Reader, EquivalentLayoutsOfTheMatrix) {
  const std::string base = fixture("water.quorvelant.dat");
  Channels ch0(Program::Density);
  const ReadOutcome ref = read_everything(ch0, base);
  ASSERT_FALSE(ref.stopped);
  // The matrix records exactly as the fixture has them, comments and blanks included, because they
  // serve as the text to be replaced below.
  const std::string rows =
      "-42.576 -15.933 -165.824 ! 7: x11 x12 x13\n-16.813 -20.332          !    x22 x23\n"
      "-47.566                  !    x33\n";
  // The lower triangle holds the same six numbers in another order: -165.824 ends the first row of
  // the upper triangle and starts the third row of the lower one.
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"rows split over lines", replaced(base, rows, "-42.576\n -15.933,\n-165.824\n-16.813 -20.332\n-47.566\n")},
      {"lower triangle",
       replaced(replaced(base, "UPPER", "Lower"), rows, "-42.576\n-15.933 -16.813\n-165.824 -20.332 -47.566\n")},
      {"repeat counts", replaced(base, "3832.17 1648.47 3942.53", "3832.17, 2*1648.47")},
      {"keyword with text after it in the density column read", replaced(base, "UPPER", "UPPER triangle follows")},
  };
  for (const Case& c : cases) {
    Channels ch(Program::Density);
    ReadOutcome r = read_everything(ch, c.text);
    ASSERT_FALSE(r.stopped) << c.what << ": " << ch.console.str();
    // This variant changes the frequencies and is checked by them instead of the matrix: "3832.17,
    // 2*1648.47" fills wa(2) and wa(3) with the same value, so three modes are read from two
    // items.
    if (std::string(c.what) == "repeat counts") {
      EXPECT_EQ(r.in.modes.wa(3), 1648.47);
      continue;
    }
    // Compares the whole storage of the two matrices, the mirrored half included.
    EXPECT_EQ(r.in.modes.xa.a, ref.in.modes.xa.a) << c.what;
  }
}

TEST(Reader, TextAndKeywordRules) {
  const std::string ts = fixture("ts6.tallimor.dat");
  {  // a two-word title without quotes gives the first word; quoted keeps blanks; long cut to 10
    struct Case {
      const char* line;
      const char* title;
    } cases[] = {{"my run", "my        "},
                 {"'my run'", "my run    "},
                 {"ABCDEFGHIJKLMN", "ABCDEFGHIJ"},
                 {"\"a,b\" x", "a,b       "}};
    for (const Case& c : cases) {
      Channels ch(Program::Transition);
      // The replaced text covers the whole title record with its comment, so the new line stands
      // there alone.
      ReadOutcome r = read_everything(ch, replaced(ts, "ts6                        ! 1 title", c.line));
      ASSERT_FALSE(r.stopped) << ch.console.str();
      EXPECT_EQ(r.in.text.title, c.title);
    }
  }
  {  // Wtype spellings with comment text, and the transition program's free-format triangle keyword
    Channels ch(Program::Transition);
    ReadOutcome r = read_everything(
        ch, replaced(replaced(ts, "6 1 1 We ", "6 1 1 w0 comment "), "UPPER\n", "   upper  ! keyword\n"));
    ASSERT_FALSE(r.stopped) << ch.console.str();
    EXPECT_EQ(r.in.modes.Wtype, "W0");
    // The value 3100.5 lands in w0 and no longer in wa, since "w0" in the header selects another
    // array. The rest of the header line is ignored as comment text.
    EXPECT_EQ(r.in.modes.w0(1), 3100.5);
    EXPECT_EQ(r.in.modes.xa(2, 1), -1.2);
  }
  {  // an HRA with a positive fold reads no follow-on line; the separator may hold numbers;
     // lines after the last group are ignored
    std::string t =
        replaced(ts, "12 HRA 200.0 1.5 -3\n3                          ! symmetry number of the hindered rotor 12\n",
                 "12 hra 200.0 1.5 3\n");
    // The separator record is skipped without being interpreted, so numbers in it must not be
    // taken for input values.
    t = replaced(t, "---- separator ----", "1 2 3 4");
    t += "9 9 9\nmore lines\n";
    Channels ch(Program::Transition);
    ReadOutcome r = read_everything(ch, t);
    ASSERT_FALSE(r.stopped) << ch.console.str();
    // "hra" read as HRA: the moment of inertia is value 2
    const SymmetricTorsion& hra = dof_as<SymmetricTorsion>(r.in.separable, 12);
    // With the positive fold 3 the next record is already the next degree of freedom. If the
    // reader took a symmetry line here as well, all later groups would shift by one, which the
    // walker count below would show.
    EXPECT_EQ(hra.I, 1.5);
    EXPECT_EQ(hra.fold, 3);
    EXPECT_EQ(hra.stated_symmetry, 3);
    EXPECT_EQ(r.in.walk.nwalkers, 4);
  }
  {  // folded keywords: energy units, VPT key, restart key, windows balance
    std::string t = replaced(ts, "10.0 8.0 KCAL", "1 2 kcal");
    t = replaced(t, "VPT2  ", "vpt2  ");
    t = replaced(t, "NOSTART ts6.chk", "chekstart Ts6.Chk");
    t = replaced(t, "COST  ", "low  ");
    Channels ch(Program::Transition);
    ReadOutcome r = read_everything(ch, t);
    ASSERT_FALSE(r.stopped) << ch.console.str();
    EXPECT_EQ(r.reaction.Vf, 349.754);
    EXPECT_EQ(r.reaction.Vr, 2.0 * 349.754);
    // The forward barrier lies below the reverse one, 1 against 2 kcal, and the difference is then
    // held at 0 and not at -349.754.
    EXPECT_EQ(r.reaction.Vdiff, 0.0);
    EXPECT_EQ(r.reaction.Vlow, 349.754);
    EXPECT_EQ(r.reaction.vpt_key, "VPT2 ");
    EXPECT_EQ(r.in.restart.restart_key, "CHEKSTART");
    // File names keep their case, since they may be case-sensitive on disk; the restart key on the
    // same record is folded.
    EXPECT_EQ(r.in.restart.chekpoint_file, "Ts6.Chk        ");
    EXPECT_EQ(r.in.walk.windows_balance, "LOW ");
  }
  {  // a slash or empty values leave fields as they were
    // A slash ends the record for the reader, so xFF is not assigned and keeps its initial 0.
    std::string t = replaced(ts, "1500.0 -50.0  ", "1500.0 /     ");
    // Two commas in a row make an empty value, which skips XI(2); the slash after 4.0 leaves XI(4)
    // to XI(6) at zero. The replacement also removes the second line of the list, which the slash
    // makes unnecessary.
    t = replaced(t, "-12.5 3.0 4.0 -1.5\n2.0 0.5 ", "-12.5,,4.0 / ");
    Channels ch(Program::Transition);
    ReadOutcome r = read_everything(ch, t);
    ASSERT_FALSE(r.stopped) << ch.console.str();
    EXPECT_EQ(r.reaction.xFF, 0.0);
    EXPECT_EQ(column(r.reaction.XI), (std::vector<double>{-12.5, 0.0, 4.0, 0.0, 0.0, 0.0}));
  }
}

TEST(Reader, CubicAndQuarticListsAreCanonical) {
  const std::string ts = fixture("ts6.tallimor.dat");
  // The header now announces five cubic and four quartic records; the counts must match the
  // records put in below, or the reader would take matrix or keyword lines for constants or the
  // reverse.
  std::string t = replaced(ts, "6 1 1 We", "6 5 4 We");
  // "3 1 2" and "2 1 3" both become {3, 2, 1}, and the later value -4.0 replaces 1.0. Five records
  // thus leave four terms, and a term whose value is 0 is kept.
  t = replaced(t, "1 2 1 5.0                  ! 8: cubic i j k value\n",
               "3 1 2 1.0\n1 1 1 2.0\n2 1 3 -4.0\n6 6 1 0.0\n1 1 2 7.0\n");
  t = replaced(t, "3 3 3 3 -0.5               ! 9: quartic i j k l value\n",
               "1 2 3 4 1.0\n4 3 2 1 9.0\n2 2 1 1 3.0\n1 1 1 1 0.5\n");
  Channels ch(Program::Transition);
  ReadOutcome r = read_everything(ch, t);
  ASSERT_FALSE(r.stopped) << ch.console.str();
  EXPECT_EQ(r.in.modes.ncubic, 5);
  EXPECT_EQ(r.in.modes.nquartic, 4);
  std::vector<std::vector<double>> cubic, quartic;
  for (const CubicTerm& c : r.in.modes.cubic) cubic.push_back({double(c.i), double(c.j), double(c.k), c.value});
  for (const QuarticTerm& q : r.in.modes.quartic)
    quartic.push_back({double(q.i), double(q.j), double(q.k), double(q.l), q.value});
  // The terms are sorted by their indices and not by their order in the input, which starts with
  // the {3, 2, 1} record.
  EXPECT_EQ(cubic, (std::vector<std::vector<double>>{{1, 1, 1, 2.0}, {2, 1, 1, 7.0}, {3, 2, 1, -4.0}, {6, 6, 1, 0.0}}));
  // "1 2 3 4" and "4 3 2 1" are one quadruple, so the value 9.0 remains and four records give
  // three terms.
  EXPECT_EQ(quartic, (std::vector<std::vector<double>>{{1, 1, 1, 1, 0.5}, {2, 2, 1, 1, 3.0}, {4, 3, 2, 1, 9.0}}));
}

// Where several conditions fail at once, the expected message fixes the order of the checks. An
// input with grain 0.1, top 6000 and imax1 703 breaks both the grain limit and the row limit, and
// must report the grain.
TEST(ReaderFailures, ChecksOfTheInput) {
  const std::string ts = fixture("ts6.tallimor.dat");
  const std::string dens = fixture("rotors.quorvelant.dat");
  const std::string s44(44, '*'), s45(45, '*');
  // Each row holds a name, the program, the altered input and the expected lines. The first of the
  // trailing flags is false where the message goes to the console alone, the third is true where
  // every rank writes it.
  const FailureCase cases[] = {
      {"degenerate vibration", Program::Transition, replaced(ts, "7 VIB 1500.0 -12.0 1", "7 VIB 1500.0 -12.0 2"),
       lines({s44, "FATAL: vibs must not be degenerate", "       d.o.f. # 7", s44})},
      {"unknown type", Program::Transition, replaced(ts, "9 QRO 3.2 1 1", "9 QRX 3.2 1 1"),
       lines({s45, "FATAL: degree of freedom type not recognized", "       d.o.f. # 9", s45})},
      {"second top", Program::Transition, replaced(ts, "9 QRO 3.2 1 1", "9 top 3.2 1 1"),
       lines({"FATAL: only one symmetric top (top) allowed"}), true, true},
      {"grain too small", Program::Transition, replaced(ts, "10.0 501 702 20000.0", "0.1 501 702 5000.11"),
       lines({"FATAL: **Grain Size Too Small****"})},
      {"imax1 above Isize", Program::Transition, replaced(ts, "10.0 501 702 20000.0", "10.0 703 702 20000.0"),
       lines({"*** FATAL:  imax1 is greater than Isize ***"})},
      {"grain check comes first", Program::Transition, replaced(ts, "10.0 501 702 20000.0", "0.1 703 702 6000.0"),
       lines({"FATAL: **Grain Size Too Small****"})},
      {"zero grain: the quotient is infinite", Program::Transition,
       replaced(ts, "10.0 501 702 20000.0", "0 501 702 20000.0"), lines({"FATAL: **Grain Size Too Small****"})},
      {"negative grain: the row check still comes first", Program::Transition,
       replaced(ts, "10.0 501 702 20000.0", "-10.0 703 702 20000.0"),
       lines({"*** FATAL:  imax1 is greater than Isize ***"})},
      {"density negative grain: the row check still comes first", Program::Density,
       replaced(dens, "10.0 501 702 20000.0", "-10.0 701 702 20000.0"),
       lines({"*** FATAL:  Imax1 must be ≤ (Isize-2) ***"})},
      {"density imax1 = Isize", Program::Density, replaced(dens, "10.0 501 702", "10.0 702 702"),
       lines({"*** FATAL:  Imax1 must be ≤ (Isize-2) ***"})},
      {"density imax1 = Isize - 1", Program::Density, replaced(dens, "10.0 501 702", "10.0 701 702"),
       lines({"*** FATAL:  Imax1 must be ≤ (Isize-2) ***"})},
      {"energy units CM-1", Program::Transition, replaced(ts, "10.0 8.0 KCAL", "10.0 8.0 CM-1"),
       lines({"***FATAL: Energy units (Eunits) not recognized***"})},
      {"energy units KCALS", Program::Transition, replaced(ts, "10.0 8.0 KCAL", "10.0 8.0 KCALS"),
       lines({"***FATAL: Energy units (Eunits) not recognized***"})},
      {"unknown VPT key: console only", Program::Transition, replaced(ts, "VPT2  ", "VPT3  "),
       lines({" ", "******FATAL*******", "VPTx keyword not recognized or not implemented", " "}), false},
      {"rotor units: every rank, console only", Program::Transition, replaced(ts, "7 AMUA", "7 AMU"),
       lines({"FATAL: units (VROTIN) for rotations not recongized"}), false, false, true},
      {"rotor units, density program", Program::Density, replaced(dens, "6 CM-1", "6 INCH"),
       lines({std::string(50, '*'), "FATAL: units (VROT) for rotations not recongized", std::string(50, '*')}), false,
       false, true},
  };
  // The grain limit applies to Emax2 / dE: 5000.11 / 0.1 = 50001.1 is refused. A grain of 0 gives
  // an infinite quotient and fails the same check, while a negative grain gives a negative
  // quotient, passes it and meets the row check next.
  for (const FailureCase& c : cases) check_failure(c);
}

// The accepted side of the limits: 25000.5 / 0.5 is exactly 50001 and passes, and the density
// program takes imax1 = 700 with Isize = 702, where 701 is refused.
TEST(ReaderFailures, BoundaryValuesThatAreAccepted) {
  const std::string ts = fixture("ts6.tallimor.dat");
  const std::string dens = fixture("rotors.quorvelant.dat");
  // Each row: the input at the edge of a check, and the fields of the record that must hold it.
  struct Case {
    const char* what;
    Program p;
    std::string text;
    // A plain function pointer is enough because the lambdas capture nothing. Each one returns the
    // fields that the changed text must have reached, which shows that the row altered the
    // intended record.
    std::vector<double> (*landed)(const RunInput&);
    std::vector<double> expected;
  } cases[] = {
      {"Emax2/dE = 50001",
       Program::Transition,
       replaced(ts, "10.0 501 702 20000.0", "0.5 501 702 25000.5"),
       [](const RunInput& in) {
         return std::vector<double>{in.grid.dE, in.grid.Emax2, in.grid.Emax2 / in.grid.dE};
       },
       {0.5, 25000.5, 50001.0}},
      {"imax1 = Isize - 2 in the density program",
       Program::Density,
       replaced(dens, "10.0 501 702", "10.0 700 702"),
       [](const RunInput& in) {
         return std::vector<double>{double(in.grid.imax1), double(in.grid.Isize)};
       },
       {700.0, 702.0}},
      {"flatness just below 1",
       Program::Transition,
       replaced(ts, "0.8                        ! 21", "0.999 ! 21"),
       [](const RunInput& in) { return std::vector<double>{in.walk.flatness}; },
       {0.999}},
  };
  for (const Case& c : cases) {
    Channels ch(c.p);
    InputFile f;
    open_input_text(f, ch.input_name(), c.text);
    RunInput in;
    try {
      // The readers must be called in the order of the groups in the file, because each one starts
      // where the one before it stopped. read_separable also needs the mode count from
      // read_coupled_modes to number its degrees of freedom.
      read_title(ch.ctx, f, in.text);
      read_comments(ch.ctx, f, in.text);
      read_coupled_modes(ch.ctx, f, in.modes);
      read_separable(ch.ctx, f, in.modes.n, in.separable);
      read_run_parameters(ch.ctx, f, in);
    } catch (const RunStop&) {
      ADD_FAILURE() << c.what << ": " << ch.console.str();
      // Without a complete record the comparisons below would add misleading failures to the first
      // one.
      continue;
    }
    EXPECT_EQ(ch.console.str(), "") << c.what;
    EXPECT_EQ(c.landed(in), c.expected) << c.what;
  }
}

// The limit of 100 includes the coupled modes: 6 + 94 passes, and 6 + 95 in the next test does
// not. The reading must therefore fail for want of records and not at the header.
TEST(ReaderFailures, HundredDegreesOfFreedomPassTheLimit) {
  // n + nsep = 100 passes; the file then runs out of separable records, which is another error.
  Channels ch(Program::Transition);
  ReadOutcome r = read_everything(ch, replaced(fixture("ts6.tallimor.dat"), "7 AMUA", "94 AMUA"));
  EXPECT_TRUE(r.stopped);
  // A stop alone would not tell the two errors apart, so the limit's message has to be absent.
  EXPECT_EQ(ch.console.str().find("exceeds the limit"), std::string::npos) << ch.console.str();
  // The header passed: the seven records of the fixture are read, and the reading stops in the eighth.
  EXPECT_EQ(r.in.separable.first, 7);
  EXPECT_EQ(r.in.separable.count(), 7);
  // The eighth separable record carries label 14, that is 7 + 7: the message gives both the
  // position in the list and the number that a user sees in the input.
  EXPECT_NE(ch.console.str().find("separable degree of freedom 8 (d.o.f. # 14)"), std::string::npos)
      << ch.console.str();
}

// Values that would lead to a division by zero, an index outside an array or the root of a
// negative number are refused while reading, with a message that names the field and the value
// found.
TEST(ReaderFailures, RepairedFaultsOfTheInput) {
  // Changes to this fixture include a grain and a top that are both 0: 0 / 0 is no number, so the
  // comparison with the grain limit does not catch it, and the check for a positive grain has to.
  // For imax1 = 701 and Isize = 702 the divisor of the coarse step is 702 - 701 - 1 = 0.
  const std::string ts = fixture("ts6.tallimor.dat");
  // In this program the triangle keyword is read from the first five columns, so " LOWER" arrives
  // as " LOWE" and is quoted that way. The transition program reads it in free format, where
  // leading blanks do no harm.
  const std::string dens = fixture("rotors.quorvelant.dat");
  // Counts given as reals are cut to their integer part before the check, so an NBB of -1.5 is
  // reported as -1. The windows balance is cut to the field width first, which is why "CHEAP"
  // appears as "CHEA".
  const FailureCase cases[] = {
      {"no coupled modes", Program::Transition, replaced(ts, "6 1 1 We", "0 1 1 We"),
       lines({"FATAL: the number of coupled modes (n) must be at least 1, found n = 0"})},
      {"too many coupled modes", Program::Transition, replaced(ts, "6 1 1 We", "101 1 1 We"),
       lines({"FATAL: the number of coupled modes (n) = 101 exceeds the limit of 100 degrees of freedom"})},
      {"negative nsep", Program::Transition, replaced(ts, "7 AMUA", "-1 AMUA"),
       lines({"FATAL: the number of separable degrees of freedom (nsep) must not be negative, found nsep = -1"})},
      {"n + nsep above 100", Program::Transition, replaced(ts, "7 AMUA", "95 AMUA"),
       lines({"FATAL: n + nsep = 101 exceeds the limit of 100 degrees of freedom (n = 6, nsep = 95)"})},
      {"cubic index", Program::Transition, replaced(ts, "1 2 1 5.0 ", "1 7 1 5.0 "),
       lines({"FATAL: cubic constant record 1: index j = 7 lies outside 1 ... n (n = 6)"})},
      {"quartic index", Program::Transition, replaced(ts, "3 3 3 3 -0.5", "3 3 3 0 -0.5"),
       lines({"FATAL: quartic constant record 1: index l = 0 lies outside 1 ... n (n = 6)"})},
      {"Wtype wE", Program::Transition, replaced(ts, "6 1 1 We", "6 1 1 wE"),
       lines({"FATAL: frequency type (Wtype) \"wE\" not recognized; use We, we, WE, W0, w0, Wf, wf or WF"})},
      {"Xtri", Program::Transition, replaced(ts, "UPPER\n", "UPPERS\n"),
       lines({"FATAL: anharmonicity matrix triangle (Xtri) \"UPPERS\" not recognized; use UPPER, upper, Upper, "
              "LOWER, lower or Lower"})},
      {"density Xtri not in column 1", Program::Density, replaced(dens, "LOWER ", " LOWER"),
       lines({"FATAL: anharmonicity matrix triangle (Xtri) \" LOWE\" not recognized; use UPPER, upper, Upper, "
              "LOWER, lower or Lower"})},
      {"coarse rows divide by zero", Program::Transition, replaced(ts, "10.0 501 702 20000.0", "10.0 701 702 20000.0"),
       lines({"FATAL: Isize - imax1 - 1 must be at least 1 for the coarse rows of the result tables, found imax1 = "
              "701, Isize = 702"})},
      {"no coarse rows at all", Program::Transition, replaced(ts, "10.0 501 702 20000.0", "10.0 702 702 20000.0"),
       lines({"FATAL: Isize - imax1 - 1 must be at least 1 for the coarse rows of the result tables, found imax1 = "
              "702, Isize = 702"})},
      {"zero grain and zero top", Program::Transition, replaced(ts, "10.0 501 702 20000.0", "0 501 702 0.0"),
       lines({"FATAL: the grain size (dE) must be positive, found dE = 0"})},
      {"negative grain", Program::Density, replaced(dens, "10.0 501 702 20000.0", "-10.0 501 702 20000.0"),
       lines({"FATAL: the grain size (dE) must be positive, found dE = -10"})},
      {"HRA fold 0", Program::Transition, replaced(ts, "12 HRA 200.0 1.5 -3\n3 ", "12 HRA 200.0 1.5 0\n"),
       lines({"FATAL: d.o.f. # 12 (HRA): the fold (NG) must not be 0"})},
      {"HRB fold 0", Program::Density, replaced(dens, "4 HRB 180.0 400.0 2", "4 HRB 180.0 400.0 0"),
       lines({"FATAL: d.o.f. # 4 (HRB): the fold (NG) must not be 0"})},
      {"HRA inertia", Program::Transition, replaced(ts, "12 HRA 200.0 1.5 -3", "12 HRA 200.0 0.0 -3"),
       lines({"FATAL: d.o.f. # 12 (HRA): the moment of inertia (value 2) must be positive, found 0"})},
      {"HRB barrier", Program::Density, replaced(dens, "4 HRB 180.0 400.0 2", "4 HRB 180.0 0 2"),
       lines({"FATAL: d.o.f. # 4 (HRB): the barrier height (value 2) must be positive, found 0"})},
      {"HRC inertia", Program::Density, replaced(dens, "5 HRC 1.8 0.0 3", "5 HRC -1.8 0.0 3"),
       lines({"FATAL: d.o.f. # 5 (HRC): the moment of inertia (value 1) must be positive, found -1.8"})},
      {"HRC barrier", Program::Density, replaced(dens, "5 HRC 1.8 0.0 3", "5 HRC 1.8 -5 3"),
       lines({"FATAL: d.o.f. # 5 (HRC): the barrier height (value 2) must not be negative, found -5"})},
      {"ROT constant 0", Program::Density, replaced(dens, "7 ROT 2.0 1 1", "7 ROT 0.0 1 1"),
       lines({"FATAL: d.o.f. # 7 (ROT): the moment of inertia or rotational constant (value 1) must be positive, "
              "found 0 CM-1"})},
      {"KRO negative", Program::Transition, replaced(ts, "10 KRO 2.5 1 5", "10 KRO -2.5 1 5"),
       lines({"FATAL: d.o.f. # 10 (KRO): the moment of inertia or rotational constant (value 1) must be positive, "
              "found -2.5 AMUA"})},
      {"TOP one-dimensional moment", Program::Transition, replaced(ts, "11 TOP 30.0 5.0 3", "11 TOP 30.0 0 3"),
       lines({"FATAL: d.o.f. # 11 (TOP): the one-dimensional moment or rotational constant (value 2) must be "
              "positive, found 0 AMUA"})},
      {"VIB frequency", Program::Transition, replaced(ts, "7 VIB 1500.0", "7 VIB -1500.0"),
       lines({"FATAL: d.o.f. # 7 (VIB): the frequency (value 1) must be positive, found -1500"})},
      {"BOX unit", Program::Density, replaced(dens, "6 BOX 0.5", "6 BOX 0.0"),
       lines({"FATAL: d.o.f. # 6 (BOX): the energy unit (value 1) must be positive, found 0"})},
      {"QRO dimension", Program::Transition, replaced(ts, "9 QRO 3.2 1 1", "9 QRO 3.2 1 4"),
       lines({"FATAL: d.o.f. # 9 (QRO): a quantized rotor has dimension 1, 2 or 3, found NG = 4"})},
      {"HRD coefficients", Program::Transition, replaced(ts, "13 HRD 2 2 1", "13 HRD 101 2 1"),
       lines(
           {"FATAL: d.o.f. # 13 (HRD): the number of potential coefficients (NVV) must lie in 0 ... 100, found 101"})},
      {"HRD negative coefficients", Program::Transition, replaced(ts, "13 HRD 2 2 1", "13 HRD 2 -1.5 1"),
       lines({"FATAL: d.o.f. # 13 (HRD): the number of rotational-constant coefficients (NBB) must lie in 0 ... 100, "
              "found -1"})},
      {"flatness 0", Program::Transition, replaced(ts, "0.8                        ! 21", "0 ! 21"),
       lines({"FATAL: the flatness criterion (flatness) must be greater than 0 and less than 1, found flatness = 0"})},
      {"flatness above 1", Program::Density, replaced(dens, "0.75", "1.01"),
       lines(
           {"FATAL: the flatness criterion (flatness) must be greater than 0 and less than 1, found flatness = 1.01"})},
      {"no walkers", Program::Transition, replaced(ts, "4                          ! 19", "0 ! 19"),
       lines({"FATAL: the number of walkers (nwalkers) must be at least 1, found nwalkers = 0"})},
      {"windows balance", Program::Transition, replaced(ts, "COST  ", "CHEAP "),
       lines({"FATAL: windows balance (windows_balance) \"CHEA\" not recognized; use COST, LOW or HIGH"})},
      {"density windows balance", Program::Density, replaced(dens, "HIGH", "MID"),
       lines({"FATAL: windows balance (windows_balance) \"MID\" not recognized; use COST, LOW or HIGH"})},
      {"VPT4A square root", Program::Transition,
       replaced(replaced(ts, "VPT2  ", "VPT4A "), "1500.0 -50.0", "1500.0 -1600.0"),
       lines({"FATAL: VPT4A needs |xFF| <= wF (square root of 1 - (xFF/wF)**2), found wF = 1500, xFF = -1600"})},
  };
  // In the VPT4A row 1 - (1600 / 1500)**2 is about -0.138, which has no real root. The bounds of
  // the flatness are both excluded; 0.999 is accepted in the test above.
  for (const FailureCase& c : cases) check_failure(c);
}

// Four characters decide the match but five are stored, so "highs" passes as HIGH and the field
// holds "HIGHS". Code that uses this field must therefore compare no more than the first four.
TEST(ReaderFailures, DensityWindowsBalanceUsesFourCharacters) {
  Channels ch(Program::Density);
  ReadOutcome r = read_everything(ch, replaced(fixture("rotors.quorvelant.dat"), "HIGH", "highs"));
  ASSERT_FALSE(r.stopped) << ch.console.str();
  EXPECT_EQ(r.in.walk.windows_balance, "HIGHS");
}

TEST(ReaderFailures, TitleThatCannotNameTheResultFiles) {
  // The result files are not open yet, so the message goes to the console alone.
  // A slash ends an unquoted word, so it can only reach the title inside quotes.
  for (const char* title : {"../x", "/tmp/abc", "a/b"}) {
    Channels ch(Program::Transition);
    // Detaches the result files, since their names come from the title that is being refused here.
    // The message must not depend on them.
    for (Channel c : kResultFiles) ch.ctx.attach(c, nullptr);
    // The quotes are needed: in an unquoted word the slash would end the item and the title would
    // lose the part under test.
    ReadOutcome r = read_everything(ch, replaced(fixture("ts6.tallimor.dat"), "ts6 ", std::string("'") + title + "' "));
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(ch.console.str(), " FATAL: the title (title) \"" + std::string(title) +
                                    "\" holds a \"/\"; the result files named after it must lie in the working "
                                    "directory\n");
  }
  // A blank title names hidden files, in either program; a control character has no place in a
  // file name.
  struct Case {
    Program program;
    const char* title;
    const char* message;
  };
  // The message names the files of the program that is running. A tab among blanks still counts as
  // a blank title, whereas an escape character inside a word is reported by its code.
  const Case cases[] = {
      {Program::Transition, "'          '",
       "FATAL: the title (title) is blank; the result files are named after it, which would make them the hidden "
       "files \".crp\" and \".qcrp\""},
      {Program::Density, "''",
       "FATAL: the title (title) is blank; the result files are named after it, which would make them the hidden "
       "files \".dens\" and \".qvib\""},
      {Program::Density, "'  \t'",
       "FATAL: the title (title) is blank; the result files are named after it, which would make them the hidden "
       "files \".dens\" and \".qvib\""},
      {Program::Transition, "'a\x1b[31m'",
       "FATAL: the title (title) holds the control character 0x1B, which cannot stand in the names of the result "
       "files named after it"},
  };
  for (const Case& c : cases) {
    // Adds the title to each failure message of the row; the two density rows with blank titles
    // expect the same text and could not be told apart otherwise.
    SCOPED_TRACE(c.title);
    Channels ch(c.program);
    // Each program has its own fixture, and the search text includes a blank after the name so
    // that the title item itself is replaced.
    const std::string input = c.program == Program::Transition
                                  ? replaced(fixture("ts6.tallimor.dat"), "ts6 ", std::string(c.title) + " ")
                                  : replaced(fixture("rotors.quorvelant.dat"), "rotors ", std::string(c.title) + " ");
    ReadOutcome r = read_everything(ch, input);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(ch.console.str(), " " + std::string(c.message) + "\n");
  }
  // A slash after the tenth character is cut away with the title.
  Channels ch(Program::Transition);
  // The slash is the eleventh character. The title is cut to "abcdefghij" before it is checked, so
  // the check applies to the name that the files will really have.
  ReadOutcome r = read_everything(ch, replaced(fixture("ts6.tallimor.dat"), "ts6 ", "'abcdefghij/k' "));
  EXPECT_FALSE(r.stopped) << ch.console.str();
}

// Errors of form, in contrast to the checks of values above: the message gives file, line, group
// and field. They go to the console from every rank, because each rank reads the input itself.
TEST(ReaderFailures, ReadingLayerErrorsOnEveryRank) {
  const std::string ts = fixture("ts6.tallimor.dat");
  const std::string dens = fixture("rotors.quorvelant.dat");
  // An integer field refuses "2.5" outright, while "value 2" is read as a real and cut afterwards.
  // It accepts 2.9 as 2 but has to refuse 1e10, which is beyond a 32-bit integer.
  const FailureCase cases[] = {
      {"integer field holding a real", Program::Transition, replaced(ts, "9 QRO 3.2 1 1", "9 QRO 3.2 1 2.5"),
       lines({"tallimor.dat, line 19: separable degree of freedom 3 (d.o.f. # 9), field NG: expected an integer, "
              "found \"2.5\""}),
       false, false, true},
      {"malformed frequency", Program::Transition, replaced(ts, " 980.4  650.3", " 980.4  65O.3"),
       lines({"tallimor.dat, line 6: frequencies, field wa(6): expected a real number, found \"65O.3\""}), false, false,
       true},
      {"comment text among the values", Program::Density, replaced(dens, "3600.0 1600.0 3700.0", "3600.0 1600.0 ! x"),
       lines({"quorvelant.dat, line 5: frequencies, field wf(3): expected a real number, found \"!\""}), false, false,
       true},
      {"symmetry number beyond an integer", Program::Density, replaced(dens, "7 ROT 2.0 1 1", "7 ROT 2.0 1e10 1"),
       lines({"quorvelant.dat, line 16: separable degree of freedom 4 (d.o.f. # 7), field value 2: the integer part "
              "of 1e+10 does not fit a 32-bit integer"}),
       false, false, true},
      {"file ends inside the walk parameters", Program::Density, dens.substr(0, dens.find("0.75")),
       lines({"quorvelant.dat, end of file after line 23: flatness, field flatness: end of file, the group is "
              "missing"}),
       false, false, true},
      {"file ends inside an HRD follow-on group", Program::Transition, ts.substr(0, ts.find("Bhrd1")),
       lines({"tallimor.dat, end of file after line 25: rotational constant of separable degree of freedom 7 (d.o.f. # "
              "13), field Btype: end of file, the group is missing"}),
       false, false, true},
      {"file ends inside a row", Program::Transition, ts.substr(0, ts.find("-25.0 -2.2")) + "-25.0 -2.2\n",
       lines({"tallimor.dat, end of file after line 9: anharmonicity row 2, field xa(2,4): end of file inside the "
              "group, expected a real number"}),
       false, false, true},
      {"empty file", Program::Transition, "",
       lines({"tallimor.dat, end of file after line 0: title, field title: end of file, the group is missing"}), false,
       false, true},
  };
  for (const FailureCase& c : cases) check_failure(c);
}

// The path lies in a directory that does not exist, so opening fails on any machine. The text in
// parentheses is the system's own reason for the failure.
TEST(ReaderFailures, MissingInputFileOnEveryRank) {
  for (int rank : {0, 2}) {
    Channels ch(Program::Density, rank);
    InputFile f;
    EXPECT_THROW(open_input(ch.ctx, f, "/nonexistent-dir/quorvelant.dat"), RunStop);
    EXPECT_EQ(ch.console.str(),
              " /nonexistent-dir/quorvelant.dat: the input file cannot be opened (No such file or directory)\n");
  }
}

TEST(Reader, OpensAFileFromDisk) {
  Channels ch(Program::Density);
  InputFile f;
  // TQ_SOURCE_DIR has to be defined as a string by the build; it makes the path independent of the
  // directory in which the test is started.
  open_input(ch.ctx, f, std::string(TQ_SOURCE_DIR) + "/tests/input/data/water.quorvelant.dat");
  RunText text;
  read_title(ch.ctx, f, text);
  EXPECT_EQ(text.title, "water     ");
  close_input(f);
  EXPECT_FALSE(f.is_open);
  // Closing also drops the lines held in memory, so nothing can be read from the object by mistake
  // afterwards.
  EXPECT_TRUE(f.lines.empty());
}

TEST(Reader, VptOrder) {
  struct Case {
    const char* key;
    // For wF = 1500 and xFF = -50 the squared ratio is 1 / 900. VPT4A multiplies by the root of 1
    // - 1/900 and gives about 1499.1664; VPT4B takes the first terms of its series, 1 - 1/1800,
    // and gives about 1499.1667. VPT2 leaves the frequency as read.
    double wF, xFF, expected;
  } cases[] = {
      {"VPT2 ", 1500.0, -50.0, 1500.0},
      {"VPT4A", 1500.0, -50.0, std::sqrt(1.0 - (-50.0 / 1500.0) * (-50.0 / 1500.0)) * 1500.0},
      {"VPT4B", 1500.0, -50.0, (1.0 - 0.5 * ((-50.0 / 1500.0) * (-50.0 / 1500.0))) * 1500.0},
      {"VPT4A", 1500.0, 0.0, 1500.0},
      {"VPT4B", 1500.0, 0.0, 1500.0},
      {"VPT4A", 1500.0, 1500.0, 0.0},  // |xFF| = wF is still a real root
  };
  for (const Case& c : cases) {
    Channels ch(Program::Transition);
    ReactionCoordinate read;
    read.vpt_key = c.key;
    // Both fields are set as the reader leaves them. The correction starts from wF_read and writes
    // wF, so wF_read has to be filled for any key that scales.
    read.wF_read = read.wF = c.wF;
    read.xFF = c.xFF;
    const ReactionCoordinate once = apply_vpt_order(ch.ctx, read);
    EXPECT_EQ(once.wF, c.expected) << c.key << " " << c.xFF;
    EXPECT_EQ(once.wF_read, c.wF);
    // Applying it again changes nothing: the factor works on the frequency as read.
    const ReactionCoordinate twice = apply_vpt_order(ch.ctx, once);
    EXPECT_EQ(twice.wF, c.expected);
  }
}

// Uses small numbers that can be followed by hand, and sets the grid fields directly so that no
// input file is involved.
TEST(Reader, DerivedGridValues) {
  Channels ch(Program::Transition);
  RunInput in;
  in.grid.dE = 2.5;
  in.grid.imax1 = 11;
  in.grid.Isize = 20;
  in.grid.Emax2 = 800.0;
  // Must run after the four grid fields are set, since it derives the coarse step from them: 800 /
  // (20 - 11 - 1) = 100.
  derive_input_values(in);
  EXPECT_EQ(in.grid.dEcoarse, 100.0);
  // The grid of the walk: one grain above Emax2, 802.5 / 2.5 + 1 grains.
  const GrainGrid grid = size_grain_grid(ch.ctx, in.grid);
  EXPECT_EQ(grid.Emin, 0.0);
  EXPECT_EQ(grid.Emax, 802.5);
  EXPECT_EQ(grid.dE, 2.5);
  // 802.5 / 2.5 = 321 steps, and one more grain because both ends of the range, 0 and 802.5, carry
  // a grain.
  EXPECT_EQ(grid.ngrains, 322);
}

}  // namespace
}  // namespace tq
