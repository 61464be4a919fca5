// Values that would make nonsense of a run are refused when the input is read, each with a
// message naming the field and the value it holds; the values at the edge of each bound pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/output_names.h"
#include "input/input_harness.h"
#include "walk/checkpoint.h"

namespace tq {
namespace {

using inputtest::Channels;
using inputtest::check_failure;
using inputtest::FailureCase;
using inputtest::fixture;
using inputtest::lines;
using inputtest::read_everything;
using inputtest::ReadOutcome;
using inputtest::replaced;

// Short names for the two programs, so that each row of the tables below says in one word whose
// input it changes. The ts6 fixture goes with the first and the rotors fixture with the second.
constexpr Program TS = Program::Transition;
constexpr Program DENS = Program::Density;

TEST(InputBounds, RefusedValues) {
  const std::string ts = fixture("ts6.tallimor.dat");
  const std::string dens = fixture("rotors.quorvelant.dat");
  // The grain record, which both fixtures hold in the same words. Its values are dE, imax1, Isize
  // and Emax2, as the messages of the rows show, so a row rewrites the whole record to change one
  // of them. Emax2 is measured against dE: 5.0 fails because it is less than one grain of 10.
  const std::string grid = "10.0 501 702 20000.0";
  // Starts from the untouched fixture at each call, so the changes of one row never reach the
  // next. The text to find has to match the fixture to the blank: several rows include the
  // trailing "! 21" mark or the neighbouring values because a short number alone could stand
  // elsewhere in the input.
  auto ts_with = [&](const std::string& from, const std::string& to) { return replaced(ts, from, to); };
  auto dens_with = [&](const std::string& from, const std::string& to) { return replaced(dens, from, to); };
  // Derived values in the messages can be checked by hand. HRB gives B = frequency^2 / (fold^2 *
  // barrier): 1e5^2 / (2^2 * 1) = 2.5e9. HRA gives V0 = frequency^2 / (fold^2 * B): with B =
  // 16.85763/1.5 = 11.238, 1e10 / (9 * 11.238) is about 98867199. HRD functions are tested on 501
  // angles, 360/501 = 0.71856 degrees apart: 0.2 + 0.3 cos(3 phi) turns negative past 43.94
  // degrees, so step 62, at 44.55, is the first one named. A fold of 250 still leaves two angles a
  // period, 251 does not.
  const FailureCase cases[] = {
      // The walk.
      {"flatness 1 can never be met", TS, ts_with("0.8                        ! 21", "1 ! 21"),
       lines({"FATAL: the flatness criterion (flatness) must be greater than 0 and less than 1, found flatness = 1"})},
      {"nwalkers beyond any use", TS, ts_with("4                          ! 19", "100001 ! 19"),
       lines({"FATAL: tallimor.dat, line 35: the number of walkers (nwalkers) must be at most 100000, found nwalkers = "
              "100001"})},
      {"overlap below 0", TS, ts_with("30.0                       ! 20", "-5 ! 20"),
       lines({"FATAL: the overlap of the windows (overlap) must lie in 0 ... 100 percent, found overlap = -5"})},
      {"overlap above 100", DENS, dens_with("25.0", "150.0"),
       lines({"FATAL: the overlap of the windows (overlap) must lie in 0 ... 100 percent, found overlap = 150"})},
      // The coupled modes.
      {"negative ncubic", TS, ts_with("6 1 1 We", "6 -1 1 We"),
       lines({"FATAL: the number of cubic constants (ncubic) must not be negative, found ncubic = -1"})},
      {"negative nquartic", DENS, dens_with("3 2 0 Wf", "3 2 -2 Wf"),
       lines({"FATAL: the number of quartic constants (nquartic) must not be negative, found nquartic = -2"})},
      {"zero frequency", TS, ts_with("3100.5 2950.0", "3100.5 0.0"),
       lines({"FATAL: the frequency wa(2) of coupled mode 2 must be positive, found 0"})},
      {"negative fundamental", DENS, dens_with("3600.0 1600.0 3700.0", "3600.0 1600.0 -3700.0"),
       lines({"FATAL: the frequency wf(3) of coupled mode 3 must be positive, found -3700"})},
      // Symmetry numbers, dimensions and quantum numbers of the separable degrees of freedom.
      {"ROT symmetry 0", TS, ts_with("8 ROT 10.5 2 2", "8 ROT 10.5 0 2"),
       lines({"FATAL: d.o.f. # 8 (ROT): the symmetry number (value 2) must be at least 1, found 0"})},
      {"ROT symmetry 0.9: its integer part", TS, ts_with("8 ROT 10.5 2 2", "8 ROT 10.5 0.9 2"),
       lines({"FATAL: d.o.f. # 8 (ROT): the symmetry number (value 2) must be at least 1, found 0"})},
      {"ROT dimension 0", TS, ts_with("8 ROT 10.5 2 2", "8 ROT 10.5 2 0"),
       lines({"FATAL: d.o.f. # 8 (ROT): the dimension (NG) must be at least 1, found 0"})},
      {"QRO symmetry -1", TS, ts_with("9 QRO 3.2 1 1", "9 QRO 3.2 -1 1"),
       lines({"FATAL: d.o.f. # 9 (QRO): the symmetry number (value 2) must be at least 1, found -1"})},
      {"KRO symmetry 0", TS, ts_with("10 KRO 2.5 1 5", "10 KRO 2.5 0 5"),
       lines({"FATAL: d.o.f. # 10 (KRO): the symmetry number (value 2) must be at least 1, found 0"})},
      {"KRO J -1", TS, ts_with("10 KRO 2.5 1 5", "10 KRO 2.5 1 -1"),
       lines({"FATAL: d.o.f. # 10 (KRO): the quantum number J (NG) must be at least 0, found -1"})},
      {"TOP symmetry 0", TS, ts_with("11 TOP 30.0 5.0 3", "11 TOP 30.0 5.0 0"),
       lines({"FATAL: d.o.f. # 11 (TOP): the symmetry number (NG) must be at least 1, found 0"})},
      {"BOX dimension 0", DENS, dens_with("6 BOX 0.5 0.0 1", "6 BOX 0.5 0.0 0"),
       lines({"FATAL: d.o.f. # 6 (BOX): the dimension (NG) must be at least 1, found 0"})},
      // Torsions.
      {"HRA stated symmetry 0", TS, ts_with("12 HRA 200.0 1.5 -3\n3 ", "12 HRA 200.0 1.5 -3\n0 "),
       lines({"FATAL: d.o.f. # 12 (HRA): the symmetry number (NSIG) must be at least 1, found 0"})},
      {"HRA negative frequency", TS, ts_with("12 HRA 200.0", "12 HRA -200.0"),
       lines({"FATAL: d.o.f. # 12 (HRA): the torsional frequency (value 1) must not be negative, found -200"})},
      {"HRB frequency 0", DENS, dens_with("4 HRB 180.0 400.0 2", "4 HRB 0.0 400.0 2"),
       lines({"FATAL: d.o.f. # 4 (HRB): the torsional frequency (value 1) must be positive, found 0"})},
      {"HRB of a rotational constant no torsion has", DENS, dens_with("4 HRB 180.0 400.0 2", "4 HRB 1.0e-6 1.0e4 3"),
       lines({"FATAL: d.o.f. # 4 (HRB): the rotational constant B = 1.1111111111111108e-17 cm-1 (moment of inertia "
              "1517186700000000512 amu A^2) lies below 0.0001 cm-1, which no torsion has"})},
      // What the levels of a torsion's grid can hold: each bound names the line of its record.
      {"HRC barrier of 1e8", DENS, dens_with("5 HRC 1.8 0.0 3", "5 HRC 1.1 1e8 3"),
       lines({"FATAL: quorvelant.dat, line 14: d.o.f. # 5 (HRC): the barrier height (value 2) = 1e+08 cm-1 lies above "
              "1000000 cm-1, more than the levels of a torsion's grid can hold"})},
      {"HRA barrier from a frequency of 1e5", TS, ts_with("12 HRA 200.0", "12 HRA 1e5"),
       lines({"FATAL: tallimor.dat, line 22: d.o.f. # 12 (HRA): the barrier V0 = 98867199.40268393 cm-1 from the "
              "torsional frequency (value 1) and the moment of inertia (value 2) lies above 1000000 cm-1, more than "
              "the levels of a torsion's grid can hold"})},
      {"HRC moment of 1e-320: B infinite", DENS, dens_with("5 HRC 1.8 0.0 3", "5 HRC 1e-320 0.0 3"),
       lines({"FATAL: quorvelant.dat, line 14: d.o.f. # 5 (HRC): the rotational constant B = inf cm-1 from the moment "
              "of inertia (value 1) lies above 10000 cm-1 (a moment of inertia below 0.0016858 amu A^2), which no "
              "torsion has"})},
      {"HRB constant from a huge frequency", DENS, dens_with("4 HRB 180.0 400.0 2", "4 HRB 1e5 1.0 2"),
       lines({"FATAL: quorvelant.dat, line 13: d.o.f. # 4 (HRB): the rotational constant B = 2.5e+09 cm-1 from the "
              "torsional frequency (value 1) and the barrier (value 2) lies above 10000 cm-1 (a moment of inertia "
              "below 0.0016858 amu A^2), which no torsion has"})},
      {"fold beyond the grid's periods", DENS, dens_with("5 HRC 1.8 0.0 3", "5 HRC 1.8 0.0 -251\n1"),
       lines({"FATAL: quorvelant.dat, line 14: d.o.f. # 5 (HRC): the fold (NG) must be at most 250 in size (the 501 "
              "angles of the torsion's grid hold no more periods), found 251"})},
      {"HRD potential symmetry 251", TS, ts_with("Vhrd1 3 0.0", "Vhrd1 251 0.0"),
       lines({"FATAL: tallimor.dat, line 25: d.o.f. # 13 (HRD): the symmetry number of the potential (NGV) must be at "
              "most 250 (the 501 angles of the torsion's grid hold no more periods), found 251"})},
      {"HRD coefficient of 2e7", TS, ts_with("350.0 20.0", "350.0 2.0e7"),
       lines({"FATAL: tallimor.dat, line 25: d.o.f. # 13 (HRD): the coefficient Vcoef(2) must lie in -1000000 ... "
              "1000000, found 2e+07"})},
      {"HRD phase of 1e4 radians", TS, ts_with("Bhrd1 3 0.0", "Bhrd1 3 1.0e4"),
       lines({"FATAL: tallimor.dat, line 26: d.o.f. # 13 (HRD): the phase of the rotational constant (Phab) must lie "
              "in -1000 ... 1000 radians, found 10000"})},
      {"HRD rotational constant above 1e4", TS, ts_with("Bhrd1 3 0.0 5.6", "Bhrd1 3 0.0 2.0e4"),
       lines({"FATAL: tallimor.dat, line 26: d.o.f. # 13 (HRD): the rotational constant B(phi) must be at most 10000 "
              "cm-1 at every angle of the torsion, found 20000.299787691773 cm-1 at 0.718562874251497 degrees (form "
              "BHRD1)"})},
      {"HRD moment of inertia beyond any torsion's", TS, ts_with("Bhrd1 3 0.0 5.6", "Ihrd1 3 0.0 2.0e5"),
       lines({"FATAL: tallimor.dat, line 26: d.o.f. # 13 (HRD): the reference rotational constant B0 = 8.428815e-05 "
              "cm-1 (c1 of a Bhrd1 function, 16.85763/c1 of an Ihrd1 function) must lie in 0.0001 ... 10000 cm-1"})},
      {"HRD potential spanning more than 1e6", TS, ts_with("350.0 20.0", "1.0e6 1.0e6"),
       lines({"FATAL: tallimor.dat, line 25: d.o.f. # 13 (HRD): the potential spans 1562498.2836043593 cm-1 over the "
              "turn (Vmax - Vmin), more than the 1000000 cm-1 the levels of a torsion's grid can hold"})},
      {"HRD symmetry 0", TS, ts_with("13 HRD 2 2 1", "13 HRD 2 2 0"),
       lines({"FATAL: d.o.f. # 13 (HRD): the symmetry number (NG) must be at least 1, found 0"})},
      {"HRD potential symmetry 0", TS, ts_with("Vhrd1 3 0.0", "Vhrd1 0 0.0"),
       lines({"FATAL: d.o.f. # 13 (HRD): the symmetry number of the potential (NGV) must be at least 1, found 0"})},
      {"HRD rotational-constant symmetry -2", TS, ts_with("Bhrd1 3 0.0", "Bhrd1 -2 0.0"),
       lines({"FATAL: d.o.f. # 13 (HRD): the symmetry number of the rotational constant (NGB) must be at least 1, "
              "found -2"})},
      {"HRD unknown potential form", TS, ts_with("Vhrd1 3", "Vhrd4 3"),
       lines({"FATAL: d.o.f. # 13 (HRD): the potential form (Vtype) \"VHRD4\" not recognized; use Vhrd1, Vhrd2 or "
              "Vhrd3"})},
      {"HRD rotational-constant form the fold cannot evaluate", TS, ts_with("Bhrd1 3", "Bhrd2 3"),
       lines({"FATAL: d.o.f. # 13 (HRD): the rotational-constant form (Btype) \"BHRD2\" not recognized; use Bhrd1 or "
              "Ihrd1"})},
      {"HRD moment of inertia zero", TS,
       ts_with("13 HRD 2 2 1\nVhrd1 3 0.0 350.0 20.0     ! potential: form, symmetry, phase, coefficients\nBhrd1 3 0.0 "
               "5.6 0.3",
               "13 HRD 2 0 1\nVhrd1 3 0.0 350.0 20.0\nIhrd1 3 0.0"),
       lines(
           {"FATAL: d.o.f. # 13 (HRD): the rotational constant B(phi) must be positive at every angle of the torsion, "
            "found inf cm-1 at 0.718562874251497 degrees (form IHRD1)"})},
      {"HRD rotational constant negative over part of the turn", TS,
       ts_with("Bhrd1 3 0.0 5.6 0.3", "Bhrd1 3 0.0 0.2 0.3"),
       lines(
           {"FATAL: d.o.f. # 13 (HRD): the rotational constant B(phi) must be positive at every angle of the torsion, "
            "found -0.007085580650465911 cm-1 at 44.550898203592816 degrees (form BHRD1)"})},
      // What the folds can count and the tables hold, each bound with the line of its record.
      {"VIB of 1e-300 cm-1", TS, ts_with("7 VIB 1500.0", "7 VIB 1e-300"),
       lines({"FATAL: tallimor.dat, line 17: d.o.f. # 7 (VIB): the frequency (value 1) must be at least 1 cm-1, found "
              "1e-300"})},
      {"ROT moment of 1e308", TS, ts_with("8 ROT 10.5", "8 ROT 1e308"),
       lines({"FATAL: tallimor.dat, line 18: d.o.f. # 8 (ROT): the moment of inertia or rotational constant (value 1) "
              "= 1e+308 AMUA gives B = 1.685763e-307 cm-1, outside 0.0001 ... 10000 cm-1 (a moment of inertia of "
              "0.0016858 ... 168576 amu A^2)"})},
      {"QRO moment of 1e-320", TS, ts_with("9 QRO 3.2", "9 QRO 1e-320"),
       lines({"FATAL: tallimor.dat, line 19: d.o.f. # 9 (QRO): the moment of inertia or rotational constant (value 1) "
              "= 1e-320 AMUA gives B = inf cm-1, outside 0.0001 ... 10000 cm-1 (a moment of inertia of 0.0016858 ... "
              "168576 amu A^2)"})},
      {"TOP of moments 1e300", TS, ts_with("11 TOP 30.0 5.0 3", "11 TOP 1e300 1e300 1"),
       lines({"FATAL: tallimor.dat, line 21: d.o.f. # 11 (TOP): the two-dimensional moment or rotational constant "
              "(value 1) = 1e+300 AMUA gives B = 1.685763e-299 cm-1, outside 0.0001 ... 10000 cm-1 (a moment of "
              "inertia of 0.0016858 ... 168576 amu A^2)"})},
      {"BOX of a billion dimensions", DENS, dens_with("6 BOX 0.5 0.0 1", "6 BOX 0.5 0.0 1000000000"),
       lines({"FATAL: quorvelant.dat, line 15: d.o.f. # 6 (BOX): the dimension (NG) must be at most 100, the degrees "
              "of freedom of an input, found 1000000000"})},
      {"Emax2 of 1e308", TS, ts_with(grid, "1e304 501 702 1e308"),
       lines({"FATAL: tallimor.dat, line 27: the maximum energy (Emax2) must be at most 1000000 cm-1, found Emax2 = "
              "1e+308"})},
      {"rotor units without a rotor record: every rank, console only", DENS, dens_with("6 CM-1", "2 INCH"),
       lines({std::string(50, '*'), "FATAL: units (VROT) for rotations not recongized", std::string(50, '*')}), false,
       false, true},
      // The grain grid and the rows of the result tables.
      {"negative imax1", TS, ts_with(grid, "10.0 -1 702 20000.0"),
       lines({"FATAL: the number of fine rows (imax1) must not be negative, found imax1 = -1"})},
      {"negative Isize", TS, ts_with(grid, "10.0 0 -5 20000.0"),
       lines({"FATAL: the number of rows (Isize) must not be negative, found Isize = -5"})},
      {"Isize of 2147483647 rows", TS, ts_with(grid, "10.0 501 2147483647 20000.0"),
       lines({"FATAL: the number of rows of the result tables (Isize) must be at most 100000, found Isize = "
              "2147483647"})},
      {"Isize one row too many", DENS, dens_with(grid, "10.0 501 100001 20000.0"),
       lines({"FATAL: the number of rows of the result tables (Isize) must be at most 100000, found Isize = 100001"})},
      {"negative Emax2", TS, ts_with(grid, "10.0 501 702 -100.0"),
       lines({"FATAL: the maximum energy (Emax2) must be at least one grain (dE = 10), found Emax2 = -100"})},
      {"Emax2 below one grain", DENS, dens_with(grid, "10.0 501 702 5.0"),
       lines({"FATAL: the maximum energy (Emax2) must be at least one grain (dE = 10), found Emax2 = 5"})},
      // The reaction coordinate.
      {"wF 0", TS, ts_with("1500.0 -50.0", "0.0 -50.0"),
       lines({"FATAL: the reaction-coordinate frequency (wF) must be positive, found wF = 0"})},
      {"negative wF", TS, ts_with("1500.0 -50.0", "-1500.0 -50.0"),
       lines({"FATAL: the reaction-coordinate frequency (wF) must be positive, found wF = -1500"})},
  };
  // The messages are compared with printed digits and line numbers, so a change to a fixture's
  // line count, to a number's format or to the order in which bounds are tested shows up here.
  // Where one value breaks two rules, the expected text fixes which one is reported: a potential
  // symmetry of 0 gets the lower bound's message, 251 the upper one's.
  for (const FailureCase& c : cases) check_failure(c);
}

// The chekpoint file never replaces another file of the run, and its name is never cut.
TEST(InputBounds, ChekpointNamesOfOtherFiles) {
  const std::string ts = fixture("ts6.tallimor.dat");
  const std::string dens = fixture("rotors.quorvelant.dat");
  // Keeps the word NOSTART and changes only the name after it, so the refusal comes from the name
  // and not from the restart key. The piece to find differs between the fixtures, ts6.chk in one
  // and rotors.chk in the other, and is therefore passed in.
  auto named = [](const std::string& text, const std::string& from, const std::string& name) {
    return replaced(text, from, "NOSTART " + name);
  };
  // The message quotes the name as given and then says which file of the run owns it. The second
  // argument is that whole phrase, in the same style as the text run_file_named returns further
  // down.
  auto taken = [](const std::string& name, const std::string& what) {
    return lines({"FATAL: the chekpoint file name (chekpoint_file) \"" + name + "\" is the name of " + what +
                  "; the chekpoint file needs a name of its own"});
  };
  // Some names are fixed, such as the inputs and reports of both programs; others are built from
  // the root of the job's result files, ts6 or rotors, with an ending such as .crp, .mean.crp or
  // .plot. A rank log is matched by pattern, since Rank12.txt is refused without any rank 12 in
  // the test. The last row meets another rule: its quoted name has 21 characters against a field
  // of 15, and it must be refused rather than shortened to a name the user never wrote.
  const FailureCase cases[] = {
      {"the input file", TS, named(ts, "NOSTART ts6.chk", "tallimor.dat"),
       taken("tallimor.dat", "the input file tallimor.dat")},
      {"the input file of the density program", DENS, named(dens, "NOSTART rotors.chk", "quorvelant.dat"),
       taken("quorvelant.dat", "the input file quorvelant.dat")},
      {"the report", TS, named(ts, "NOSTART ts6.chk", "tallimor.out"),
       taken("tallimor.out", "the report tallimor.out")},
      // The other program's input and report, which its jobs in the directory read and write.
      {"the density program's input", TS, named(ts, "NOSTART ts6.chk", "quorvelant.dat"),
       taken("quorvelant.dat", "the input file quorvelant.dat of quorvelant")},
      {"the density program's report", TS, named(ts, "NOSTART ts6.chk", "quorvelant.out"),
       taken("quorvelant.out", "the report quorvelant.out of quorvelant")},
      {"the transition-state program's input", DENS, named(dens, "NOSTART rotors.chk", "tallimor.dat"),
       taken("tallimor.dat", "the input file tallimor.dat of tallimor")},
      {"the transition-state program's report", DENS, named(dens, "NOSTART rotors.chk", "tallimor.out"),
       taken("tallimor.out", "the report tallimor.out of tallimor")},
      {"the states table", TS, named(ts, "NOSTART ts6.chk", "ts6.crp"), taken("ts6.crp", "the result table ts6.crp")},
      {"the thermo table", DENS, named(dens, "NOSTART rotors.chk", "rotors.qvib"),
       taken("rotors.qvib", "the result table rotors.qvib")},
      {"a rank log of any rank", DENS, named(dens, "NOSTART rotors.chk", "Rank12.txt"),
       taken("Rank12.txt", "a rank log, Rank12.txt")},
      {"the replicas' combined table", TS, named(ts, "NOSTART ts6.chk", "ts6.mean.crp"),
       taken("ts6.mean.crp", "the replicas' combined result table ts6.mean.crp")},
      {"an export file", DENS, named(dens, "NOSTART rotors.chk", "rotors.mess.dat"),
       taken("rotors.mess.dat", "the export file rotors.mess.dat")},
      {"the directory of the pictures", TS, named(ts, "NOSTART ts6.chk", "ts6.plot"),
       taken("ts6.plot", "the directory of the pictures, ts6.plot")},
      {"the temporary of a result table", TS, named(ts, "NOSTART ts6.chk", "ts6.qcrp.tmp"),
       taken("ts6.qcrp.tmp", "the temporary file of the result table ts6.qcrp")},
      {"a name longer than its field", TS, named(ts, "NOSTART ts6.chk", "'averyveryverylong.chk'"),
       lines({"FATAL: the chekpoint file name (chekpoint_file) \"averyveryverylong.chk\" has 21 characters; its field "
              "holds 15"})},
  };
  for (const FailureCase& c : cases) check_failure(c);

  // The names of the window layout and the lock file are longer than the field; they are among
  // the names all the same.
  EXPECT_EQ(run_file_named(program_profile(TS), "ts6", "Windows_info.txt"), "the window layout Windows_info.txt");
  // At 18 characters this name could not pass the length rule of the input, so only a direct call
  // shows that the replica form of a rank log is recognized too. Both numbers are part of the
  // pattern: Rank1.replica.txt, in the list below, is free.
  EXPECT_EQ(run_file_named(program_profile(TS), "ts6", "Rank2.replica3.txt"), "a rank log, Rank2.replica3.txt");
  EXPECT_EQ(run_file_named(program_profile(TS), "ts6", ".tallimor-quorvelant.lock"),
            "the lock file of the directory, .tallimor-quorvelant.lock");
  // A name that only looks like a rank log is free, and so is the temporary of a name that is.
  for (const char* free :
       {"Rank01.txt", "Rank.txt", "RankA.txt", "Rank1.replica.txt", "ts6.chk.tmp", "ts6.crp.tmp.tmp", "ts6.mean.dens"})
    EXPECT_EQ(run_file_named(program_profile(TS), "ts6", free), "") << free;
}

// The counterpart of RefusedValues: it fixes which side of each bound the edge itself belongs to.
// A comparison changed from "greater" to "greater or equal" would leave the refusals above intact
// and fail only here. For example 100000 walkers pass while 100001 are refused, and an Emax2 of
// 10.0 passes with a grain of 10.0 while 5.0 does not.
TEST(InputBounds, ValuesAtTheEdgeAreAccepted) {
  const std::string ts = fixture("ts6.tallimor.dat");
  const std::string dens = fixture("rotors.quorvelant.dat");
  const std::string grid = "10.0 501 702 20000.0";
  // No expected message is stored, since an accepted input prints nothing. The moments are chosen
  // as the last rounded figures inside the range of B: 16.85763/0.0016858 is 9999.8, just below
  // 10000, and 16.85763/168576 is a hair above 0.0001. An HRA frequency of 0 is accepted as a free
  // rotor, whereas HRB refuses it because its B is derived from that frequency.
  struct Case {
    const char* what;
    Program p;
    std::string text;
  } cases[] = {
      {"overlap 0", TS, replaced(ts, "30.0                       ! 20", "0 ! 20")},
      {"overlap 100", DENS, replaced(dens, "25.0", "100")},
      {"nwalkers 100000", DENS, replaced(dens, "---- separator ----\n2\n", "---- separator ----\n100000\n")},
      {"Isize 100000", TS, replaced(ts, grid, "10.0 501 100000 20000.0")},
      {"Emax2 of one grain", DENS, replaced(dens, grid, "10.0 0 3 10.0")},
      {"KRO J 0", TS, replaced(ts, "10 KRO 2.5 1 5", "10 KRO 2.5 1 0")},
      {"HRA frequency 0: a free rotor", TS, replaced(ts, "12 HRA 200.0", "12 HRA 0.0")},
      {"HRC barrier 1e6 of fold 250", DENS, replaced(dens, "5 HRC 1.8 0.0 3", "5 HRC 1.8 1.0e6 250")},
      {"HRC rotational constant just below 1e4", DENS, replaced(dens, "5 HRC 1.8 0.0 3", "5 HRC 0.0016858 0.0 3")},
      {"HRD phase -1000", TS, replaced(ts, "Bhrd1 3 0.0", "Bhrd1 3 -1000")},
      {"Emax2 1e6", DENS, replaced(dens, grid, "20.0 501 702 1000000.0")},
      {"VIB of 1 cm-1", TS, replaced(ts, "7 VIB 1500.0", "7 VIB 1.0")},
      {"ROT of 168576 amu A^2", TS, replaced(ts, "8 ROT 10.5", "8 ROT 168576")},
      {"TOP of B 0.0001 and 9999.8 cm-1", TS, replaced(ts, "11 TOP 30.0 5.0", "11 TOP 168576 0.0016858")},
      {"BOX of 100 dimensions", DENS, replaced(dens, "6 BOX 0.5 0.0 1", "6 BOX 0.5 0.0 100")},
      {"a chekpoint name of 15 characters", TS, replaced(ts, "NOSTART ts6.chk", "NOSTART abcdefghijk.chk")},
      {"a chekpoint name like a rank log", DENS, replaced(dens, "NOSTART rotors.chk", "NOSTART Rank01.txt")},
      {"restart key folded", TS, replaced(ts, "NOSTART ts6.chk", "nostart ts6.chk")},
  };
  for (const Case& c : cases) {
    // New channels for each case, so that text printed for one input cannot be taken for output of
    // the next.
    Channels ch(c.p);
    const ReadOutcome r = read_everything(ch, c.text);
    // The console text goes into the failure message, because it names the bound that wrongly
    // refused the value.
    EXPECT_FALSE(r.stopped) << c.what << ": " << ch.console.str();
    // Not stopping is not enough: a warning lets the read go on and would pass the check above.
    // The lower-case "nostart" row depends on this line, since a restart key that is not
    // recognized only warns.
    EXPECT_EQ(ch.console.str(), "") << c.what;
  }
}

// A seed modifier whose walkers' seeds leave the generator's range is refused, naming the line,
// the field and the range for the walk's windows and walkers; a restart walks nothing and takes
// any seed modifier. ts6 has 4 walkers on line 39, rotors 2 on line 26.
TEST(InputBounds, SeedModifierKeepsEveryWalkerOnAStreamOfItsOwn) {
  const std::string ts = fixture("ts6.tallimor.dat");
  const std::string dens = fixture("rotors.quorvelant.dat");
  // The "! 23" mark is part of the text to find, as a lone 0 would not single out the seed record;
  // it is put back after the new value.
  auto ts_seed = [&](const std::string& v) { return replaced(ts, "0                          ! 23", v + " ! 23"); };
  auto dens_seed = [&](const std::string& v) { return replaced(dens, "1\n3\nHIGH", "1\n" + v + "\nHIGH"); };
  // Range and layout are passed as text rather than worked out here, so the test does not repeat
  // the arithmetic it checks. The layout also carries the wording: "1 window" but "3 windows".
  auto refused = [](const std::string& where, const std::string& range, const std::string& layout,
                    const std::string& found) {
    return lines({"FATAL: " + where + "the seed modifier (seedmod) must lie in " + range + " for " + layout +
                  ", found seedmod = " + found +
                  ": the walkers' seeds would leave the range of the generator, and walkers would share one random "
                  "stream"});
  };
  struct Case {
    const char* what;
    Program p;
    // Goes into the context before the read. The highest seed modifier allowed depends on it, so
    // the same input text can be accepted for one window and refused for three.
    int windows;
    std::string text;
    std::string console;  // empty: accepted
  };
  // The upper end of the range is 1147483645 less windows times walkers: 1 x 4 gives 1147483641, 3
  // x 2 gives 1147483639, 2 x 4 gives 1147483637 and 1 x 2 gives 1147483643. The lower end stays
  // at -1000000001 whatever the layout. So 1147483640 is refused for three windows of two walkers
  // though one window of four would take it. The last row repeats the value of the first with
  // CHEKSTART, and passes only because no walker needs a seed.
  const Case cases[] = {
      {"a Unix time", TS, 1, ts_seed("1766340000"),
       refused("tallimor.dat, line 39: ", "-1000000001 ... 1147483641", "4 walkers in each of 1 window", "1766340000")},
      {"the highest of one window", TS, 1, ts_seed("1147483641"), ""},
      {"one above the highest of three windows", DENS, 3, dens_seed("1147483640"),
       refused("quorvelant.dat, line 26: ", "-1000000001 ... 1147483639", "2 walkers in each of 3 windows",
               "1147483640")},
      {"the highest of three windows", DENS, 3, dens_seed("1147483639"), ""},
      {"the lowest", TS, 2, ts_seed("-1000000001"), ""},
      {"one below the lowest", TS, 2, ts_seed("-1000000002"),
       refused("tallimor.dat, line 39: ", "-1000000001 ... 1147483637", "4 walkers in each of 2 windows",
               "-1000000002")},
      {"the most negative", DENS, 1, dens_seed("-2147483648"),
       refused("quorvelant.dat, line 26: ", "-1000000001 ... 1147483643", "2 walkers in each of 1 window",
               "-2147483648")},
      {"a restart walks nothing", TS, 1, replaced(ts_seed("1766340000"), "NOSTART ts6.chk", "CHEKSTART ts6.chk"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Channels ch(c.p);
    // Has to come before read_everything, which tests the seed modifier against the number of
    // windows while it reads.
    ch.ctx.nwind = c.windows;
    const ReadOutcome r = read_everything(ch, c.text);
    // An empty expected text stands for an accepted input, so the one field decides both whether
    // the read must stop and what it must print.
    EXPECT_EQ(r.stopped, !c.console.empty());
    EXPECT_EQ(ch.console.str(), c.console);
    // The refusal belongs in the report as well as on the console, in the same words; for an
    // accepted input both stay empty.
    EXPECT_EQ(ch.report.str(), c.console);
  }
}

// An unknown restart word walks, as any word but CHEKSTART always has, and rank 0 says so.
TEST(InputBounds, UnknownRestartWordWarnsAndWalks) {
  // The word is shown as the program holds it: "CheckStart" is put in capitals and cut to nine
  // letters, the length of CHEKSTART, which leaves CHECKSTAR. The near miss is a deliberate choice
  // of input, as a user who wrote it most likely wanted a restart and gets a walk.
  const std::string warning =
      lines({std::string(44, '*'), "WARNING: restart key (restart_key) \"CHECKSTAR\" not recognized;",
             "the run walks and writes its chekpoint file. Use CHEKSTART to restart from the",
             "chekpoint file, NOSTART to walk.", std::string(44, '*')});
  // Both ranks read the same text and must come to the same decision; only the printing differs,
  // so that a job of many ranks shows the warning once.
  for (int rank : {0, 1}) {
    Channels ch(DENS, rank);
    const ReadOutcome r =
        read_everything(ch, replaced(fixture("rotors.quorvelant.dat"), "NOSTART rotors.chk", "CheckStart rotors.chk"));
    // ASSERT rather than EXPECT, because the next check looks into the input that was read, which
    // means little after a read that stopped halfway.
    ASSERT_FALSE(r.stopped);
    EXPECT_FALSE(restart_requested(r.in.restart));
    EXPECT_EQ(ch.console.str(), rank == 0 ? warning : "");
    EXPECT_EQ(ch.report.str(), rank == 0 ? warning : "");
  }
}

}  // namespace
}  // namespace tq

namespace tq {
namespace {

// An empty value keeps what the record before set (the free-format rule, unchanged), and rank 0
// says so: a value carried over from another record is seldom what was meant.
TEST(InputBounds, EmptyValuesCarriedOverFromTheRecordBeforeAreShown) {
  // A single-line warning between two rows of 44 stars, the same frame as the one around the
  // restart-key warning.
  auto warning = [](const std::string& text) {
    return inputtest::lines({std::string(44, '*'), "WARNING: " + text, std::string(44, '*')});
  };
  struct Case {
    const char* what;
    Program p;
    std::string text;
    std::string warning;
  };
  // Two commas with nothing between them make the empty value. In both rows the value carried over
  // differs from the one taken out, so the two cannot be confused: the QRO record had symmetry 1
  // and takes 2 from "8 ROT 10.5 2 2" above it, and the cubic record had j = 1 and takes 2. The
  // remaining values of the record still land in their own places, the empty one counting as a
  // position.
  const Case cases[] = {
      {"a separable value", TS, replaced(fixture("ts6.tallimor.dat"), "9 QRO 3.2 1 1", "9 QRO 3.2,,1"),
       warning("d.o.f. # 9 (QRO): value 2 is empty and keeps 2 from the record before")},
      {"a cubic index", DENS, replaced(fixture("rotors.quorvelant.dat"), "3 1 2 -1.5", "3,,2 -1.5"),
       warning("cubic constant record 2: index j is empty and keeps 2 from the record before")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rank 1 reads the same input without a word, on the console and in the report alike; only
    // rank 0 warns.
    for (int rank : {0, 1}) {
      Channels ch(c.p, rank);
      const ReadOutcome r = read_everything(ch, c.text);
      // A carried-over value is legal, so the read has to reach its end; if it does not, the
      // console text tells why.
      ASSERT_FALSE(r.stopped) << ch.console.str();
      EXPECT_EQ(ch.console.str(), rank == 0 ? c.warning : "");
      EXPECT_EQ(ch.report.str(), rank == 0 ? c.warning : "");
    }
  }
  // The value is kept as the rule says: the quantized rotor has the symmetry number 2.
  Channels ch(TS);
  const ReadOutcome r = read_everything(ch, replaced(fixture("ts6.tallimor.dat"), "9 QRO 3.2 1 1", "9 QRO 3.2,,1"));
  // The warning alone would not prove what was stored. A result of 1 would mean the fixture's old
  // value or a default had been used in place of the 2 carried over from the ROT record.
  EXPECT_EQ(inputtest::dof_as<QuantizedRotor>(r.in.separable, 9).sigma, 2);
}

}  // namespace
}  // namespace tq
