// Header and input summary of the report and result files. The expected summaries under
// tests/input/data were printed by a Fortran program writing the same records with the same
// formats and values.
#include "input/summary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/banner.h"
#include "common/context.h"
#include "common/profile.h"
#include "input/run_input.h"
#include "separable/dof.h"

namespace {

using tq::Channel;
using tq::CoupledModeSet;
using tq::Program;
using tq::RunContext;
using tq::RunInput;
using tq::SeparableDof;
using tq::SeparableSet;

// Rotational constant B (cm-1) and moment of inertia I (amu.A**2) convert by I * B = kB, so B =
// 2.0 gives I = 8.429, the value the first test looks for.
constexpr double kB = 16.85763;

// Binary mode keeps the line endings as stored, since the summaries are compared byte for byte. A
// file that cannot be opened gives an empty string, not an error.
std::string data_file(const std::string& name) {
  std::ifstream in(std::string(TQ_SOURCE_DIR) + "/tests/input/data/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// One run context with a separate string stream behind each channel, so a test can tell which
// record went to which file. The streams are declared before ctx and so outlive it; ctx is handed
// their addresses.
struct Files {
  std::ostringstream console, states_table, report, thermo_table;
  RunContext ctx;
  explicit Files(Program p, int nwind = 1) {
    ctx.profile = &tq::program_profile(p);
    ctx.nwind = nwind;
    ctx.attach(Channel::console, &console);
    ctx.attach(Channel::states_table, &states_table);
    ctx.attach(Channel::report, &report);
    ctx.attach(Channel::thermo_table, &thermo_table);
  }
  // A copied context would still point at the streams of the object it was copied from.
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;
};

// Coupled modes from harmonic frequencies and a symmetric matrix, derived as the input reader
// derives them ("We" given).
CoupledModeSet modes_from_we(const std::vector<double>& we, const std::vector<std::vector<double>>& x) {
  // we and x count from 0 while the members of m count from 1, hence the i - 1 below. The caller
  // must pass an n by n symmetric x and at least one mode, because the averages divide by n. zpe
  // is only added to, so it has to start at zero.
  CoupledModeSet m;
  const int n = static_cast<int>(we.size());
  m.n = n;
  m.wa.assign(n);
  m.w0.assign(n);
  m.wf.assign(n);
  m.xa.assign(n, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) m.xa(i, j) = x[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)];
  for (int i = 1; i <= n; ++i) {
    // s becomes half the sum of the off-diagonal couplings of mode i. For the first transition
    // mode it is (-12.75 + 0.004) / 2 = -6.373, so w0 = 3050.123 - 35.2 - 6.373 = 3008.55 and wf =
    // 3050.123 - 70.4 - 6.373 = 2973.35.
    double s = 0.0;
    for (int j = 1; j <= n; ++j)
      if (j != i) s += m.xa(i, j);
    s *= 0.5;
    m.wa(i) = we[static_cast<std::size_t>(i - 1)];
    m.w0(i) = m.wa(i) + m.xa(i, i) + s;
    m.wf(i) = m.wa(i) + 2.0 * m.xa(i, i) + s;
  }
  double sa = 0.0, s0 = 0.0, sf = 0.0;
  for (int i = 1; i <= n; ++i) {
    m.zpe += 0.5 * m.wa(i);
    // Stopping at j = i takes each pair once and includes the diagonal. For the two density modes
    // this adds (-12 - 1.25 - 3.5) / 4 = -4.1875.
    for (int j = 1; j <= i; ++j) m.zpe += 0.25 * m.xa(j, i);
    sa += m.wa(i);
    s0 += m.w0(i);
    sf += m.wf(i);
  }
  m.wa_ave = sa / n;
  m.w0_ave = s0 / n;
  m.wf_ave = sf / n;
  return m;
}

// The separable degrees of freedom numbered on from n coupled modes, each labelled with its number.
SeparableSet separable_after(int n, std::vector<tq::DofModel> models) {
  // first is set even when models is empty, so an empty set still says where numbering would
  // begin. With n = 3 the ten models of the transition input become 4 to 13.
  SeparableSet s;
  s.first = n + 1;
  int V = n + 1;
  for (tq::DofModel& m : models) s.dofs.push_back(SeparableDof{V++, std::move(m)});
  return s;
}

// The parameter order differs from the member order, and the designated initializers keep the
// values apart. The caller supplies all four values consistent with frequency = fold * sqrt(V0 *
// B); nothing is derived here. The fold also serves as the stated symmetry.
tq::SymmetricTorsion hindered(double freq, double I, double B, double V0, int fold) {
  return tq::SymmetricTorsion{.frequency = freq, .V0 = V0, .I = I, .B = B, .fold = fold, .stated_symmetry = fold};
}

tq::TorsionFunction torsion_function(const char* form, int symmetry, double phase, std::vector<double> coefficients) {
  return tq::TorsionFunction{form, symmetry, phase, std::move(coefficients)};
}

// Three coupled modes and one separable degree of freedom of every kind.
RunInput transition_input() {
  RunInput in;
  in.modes = modes_from_we({3050.123, 1620.5, 1105.25},
                           {{-35.2, -12.75, 0.004}, {-12.75, -8.125, -0.0004}, {0.004, -0.0004, 2.5}});
  // Twenty-two coefficients are enough to wrap onto a new record: the 20th is 110.0, and 120.5 and
  // 131.0 follow on the next line, which the first test checks.
  std::vector<double> hrd_potential;
  for (int k = 1; k <= 22; ++k) hrd_potential.push_back(10.5 * k - 100.0);
  // Each of the three hindered rotors below starts from a different pair of known values, the rest
  // following from frequency = fold * sqrt(V0 * B). HRA has frequency and I, so V0 = (200/3)**2 /
  // 11.238 = 395.5.
  const double B_hra = kB / 1.5;
  const double B_hrb = (150.0 / 2.0) * (150.0 / 2.0) / 400.0;
  const double B_hrc = kB / 3.2;
  in.separable = separable_after(
      3, {tq::Vibration{500.0, -2.5}, tq::ClassicalRotor{10.0, 2, 2}, tq::QuantizedRotor{1.5, 1, 1},
          // "KRO" given as B = 2.0 cm-1: the reader stores I = 16.85763 / 2.
          tq::KRotor{kB / 2.0, 1, 3}, tq::ParticleInBox{100.0, 1}, tq::SymmetricTop{5.0, kB / 5.0, 2.0, kB / 2.0, 3},
          hindered(200.0, 1.5, B_hra, (200.0 / 3.0) * (200.0 / 3.0) / B_hra, 3),  // HRA
          hindered(150.0, kB / B_hrb, B_hrb, 400.0, 2),                           // HRB
          hindered(1.0 * std::sqrt(1234.5 * B_hrc), 3.2, B_hrc, 1234.5, 1),       // HRC
          tq::NonRigidTorsion{torsion_function("VHRD1", 3, 0.0, hrd_potential),
                              torsion_function("BHRD1", 1, 0.5, {1.25, -0.0625}), 2}});
  in.walk.nwalkers = 10, in.walk.overlap = 5.0, in.walk.flatness = 0.8, in.walk.addwrite = 2, in.walk.seedmod = 7;
  tq::ReactionCoordinate& rc = in.reaction;
  rc.vpt_key = "VPT4A", rc.Eunits = "KCAL  ";
  // The values as read are kept beside the converted ones, at 349.754 cm-1 per kcal/mol: 10.0
  // becomes 3497.54 and 5.0 becomes 1748.77.
  rc.Vf_read = 10.0, rc.Vr_read = 5.0, rc.Vf = 10.0 * 349.754, rc.Vr = 5.0 * 349.754;
  // The read and the stored frequency differ on purpose in this input, so the expected 1500.00 in
  // the imaginary frequency record shows that the read value is printed.
  rc.wF_read = 1500.0, rc.wF = 1234.0, rc.xFF = -50.0;
  rc.XI.assign(3);
  // One positive, one negative and one zero coupling cover the sign change in the imaginary
  // column, where 12.5 prints as -12.50i.
  rc.XI(1) = 12.5;
  rc.XI(2) = -3.25;
  rc.XI(3) = 0.0;
  return in;
}

// Two coupled modes given as fundamentals, a rotor and two torsions.
RunInput density_input() {
  RunInput in;
  // wa from the fundamentals 1750 and 999.99, as the reader derives it for "Wf".
  const double x11 = -12.0, x22 = -3.5, x12 = -1.25;
  // This inverts wf = wa + 2 * x(i,i) + half the off-diagonal sum. The first mode gives 1750 + 24
  // + 0.625 = 1774.625 and the second 999.99 + 7 + 0.625 = 1007.615.
  in.modes = modes_from_we({1750.0 - 2.0 * x11 - 0.5 * x12, 999.99 - 2.0 * x22 - 0.5 * x12}, {{x11, x12}, {x12, x22}});
  // The helper has recomputed wf from wa, which may differ from the given fundamentals in the last
  // bits. The given values are put back, and the average is taken from them.
  in.modes.wf(1) = 1750.0, in.modes.wf(2) = 999.99;
  in.modes.wf_ave = (1750.0 + 999.99) / 2;
  // The same HRB derivation as in the transition input, with fold 3: B = 50**2 / 400 = 6.25.
  const double B_hrb = (150.0 / 3.0) * (150.0 / 3.0) / 400.0;
  in.separable =
      separable_after(2, {tq::ClassicalRotor{0.75, 3, 1}, hindered(150.0, kB / B_hrb, B_hrb, 400.0, 3),  // HRB
                          tq::NonRigidTorsion{torsion_function("VHRD2", 3, 0.25, {320.5, -0.125}),
                                              torsion_function("IHRD1", 1, 0.0, {}), 3}});
  in.walk.nwalkers = 16, in.walk.overlap = 12.5, in.walk.flatness = 0.95, in.walk.addwrite = 0;
  in.walk.seedmod = 0;
  return in;
}

TEST(InputSummary, TransitionStateSummaryOnAllThreeFiles) {
  const RunInput in = transition_input();
  Files files(Program::Transition, 4);
  tq::write_input_summary(files.ctx, in);
  const std::string expected = data_file("summary_tallimor.txt");
  // Stops here if the data file is missing, since the searches below run on the expected text
  // itself.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(files.states_table.str(), expected);
  EXPECT_EQ(files.report.str(), expected);
  EXPECT_EQ(files.thermo_table.str(), expected);
  EXPECT_TRUE(files.console.str().empty());
  // The cases the records must show, spelled out.
  const std::string& t = expected;
  // The searches run on the expected text, which the comparisons above tie to the output. They
  // keep these cases in place if the data file is regenerated.
  EXPECT_NE(t.find("I(Amu.A**2) =    8.429 ;  Sym. =  1 ;  Quantum No. J =  3 ;  B(cm-1) =   2.000\n"),
            std::string::npos);
  EXPECT_NE(t.find("\n      1     -12.50i               12.50\n"), std::string::npos);
  // The symmetric top is the sixth model after three coupled modes, hence number 9.
  EXPECT_NE(t.find("\n    9  Symm-Top"), std::string::npos);
  EXPECT_NE(t.find("   110.0000\n  120.5000   131.0000\n"), std::string::npos);
  EXPECT_NE(t.find("\n Additional writinig enabled.\n"), std::string::npos);
}

TEST(InputSummary, DensitySummaryDiffersByFile) {
  const RunInput in = density_input();
  Files files(Program::Density, 1);
  tq::write_input_summary(files.ctx, in);
  // Unlike the transition state case, each channel has its own expected file here.
  EXPECT_EQ(files.states_table.str(), data_file("summary_quorvelant.dens"));
  EXPECT_EQ(files.report.str(), data_file("summary_quorvelant.out"));
  EXPECT_EQ(files.thermo_table.str(), data_file("summary_quorvelant.qvib"));
  for (const std::string& t : {files.states_table.str(), files.report.str(), files.thermo_table.str()}) {
    EXPECT_EQ(t.find("REACTION PARAMETERS"), std::string::npos);
    EXPECT_EQ(t.find("Partial ZPEanh"), std::string::npos);
  }
}

TEST(InputSummary, NoSeparableDegreesOfFreedom) {
  struct {
    Program program;
    const char* expected;
  } cases[] = {
      {Program::Transition, "\n\n\n  0 SEPARABLE DEGREES OF FREEDOM\n\n        (none)\n\n ----"},
      {Program::Density, "\n\n SEPARABLE DEGREES OF FREEDOM\n\n\n ----"},
  };
  for (const auto& c : cases) {
    RunInput in = c.program == Program::Transition ? transition_input() : density_input();
    // Only the separable part is emptied; the modes stay, so numbering still starts after them.
    in.separable = separable_after(in.modes.n, {});
    Files files(c.program);
    tq::write_input_summary(files.ctx, in);
    for (const std::string& t : {files.states_table.str(), files.report.str(), files.thermo_table.str()}) {
      EXPECT_NE(t.find(c.expected), std::string::npos) << t;
      // Comparing two truth values checks both directions: "(none)" must appear for Transition and
      // must be absent for Density.
      EXPECT_EQ(t.find("(none)") != std::string::npos, c.program == Program::Transition);
    }
  }
}

TEST(InputSummary, VptLineNamesTheKey) {
  // The searched text is before + line + after as one piece, so a key with no line must leave no
  // stray record between the two neighbours. The cases also show that lower case is accepted and
  // that VPT4 without a letter prints nothing.
  const std::string before = "  cm-1\n\n";
  const std::string after = "     Imaginary frequency (cm-1)    =    1500.00\n";
  struct {
    const char* key;
    const char* line;  // "" when none
  } cases[] = {
      {"VPT2 ", "     VPT2 : VPT2, only\n\n"},
      {"vpt2", "     VPT2 : VPT2, only\n\n"},
      {"VPT4A", "     VPT4A: VPT2 + VPT4 (Eq. 42 in Morwen, 2016)\n\n"},
      {"VPT4B", "     VPT4B: VPT2 + VPT4 (Eq. 37 in Morwen, 2016)\n\n"},
      {"VPT4 ", ""},
      {"VPT3 ", ""},
  };
  for (const auto& c : cases) {
    RunInput in = transition_input();
    in.reaction.vpt_key = c.key;
    Files files(Program::Transition);
    tq::write_input_summary(files.ctx, in);
    EXPECT_NE(files.report.str().find(before + c.line + after), std::string::npos) << c.key;
  }
}

// The couplings for any number of modes: one record per mode; beyond 50 the format starts again
// from its group on a new record, which leaves an empty record after the 50th, as in Fortran.
TEST(InputSummary, CouplingTableHasOneRecordPerMode) {
  RunInput in = transition_input();
  // Two modes past the 50th, so the records after the restart are checked as well.
  const int n = 52;
  std::vector<double> we(n, 1000.0);
  std::vector<std::vector<double>> x(n, std::vector<double>(n, 0.0));
  in.modes = modes_from_we(we, x);
  in.separable = separable_after(n, {});
  // The base input has three couplings, so XI must be resized to match the new mode count.
  in.reaction.XI.assign(n);
  for (int k = 1; k <= n; ++k) in.reaction.XI(k) = 0.5 * k;
  Files files(Program::Transition);
  tq::write_input_summary(files.ctx, in);
  const std::string t = files.report.str();
  std::size_t p = t.find("i*X(k,f) \n\n");
  ASSERT_NE(p, std::string::npos);
  std::string expected;
  for (int k = 1; k <= n; ++k) {
    char want[64];
    std::snprintf(want, sizeof want, "     %2d %10.2fi          %10.2f\n", k, -0.5 * k, 0.5 * k);
    expected += want;
    if (k == 50) expected += "\n";
  }
  // The 11 skipped characters are the search text itself. Comparing through to the end of the
  // report also requires that only one empty record follows the table.
  EXPECT_EQ(t.substr(p + 11), expected + "\n");
}

// A value wider than its column prints in full rather than as a field of stars; the values that
// fit keep their column.
TEST(InputSummary, WideParallelValuesPrintInFull) {
  // The column is three characters wide: 0 is padded to it, 999 and -99 just fill it, and 1000 and
  // -100 are the first values to overflow on either side.
  const struct {
    int seedmod;
    const char* line;
  } cases[] = {
      {0, "Random number generator seed modifier:   0"},
      {999, "Random number generator seed modifier: 999"},
      {-99, "Random number generator seed modifier: -99"},
      {1000, "Random number generator seed modifier: 1000"},
      {-100, "Random number generator seed modifier: -100"},
      {1147483641, "Random number generator seed modifier: 1147483641"},
      {-1000000001, "Random number generator seed modifier: -1000000001"},
  };
  for (const auto& c : cases) {
    RunInput in = density_input();
    in.walk.seedmod = c.seedmod;
    Files files(Program::Density);
    tq::write_input_summary(files.ctx, in);
    // The newline on each side anchors the whole record, so extra digits or stray text would not
    // match.
    EXPECT_NE(files.report.str().find(std::string("\n") + c.line + "\n"), std::string::npos) << c.line;
  }
  // std::pair deduces const char* from both literals, so the two elements share one type although
  // the texts differ in length.
  for (const auto& [nwalkers, line] : {std::pair{999, "Number of walkers in each window: 999"},
                                       std::pair{100000, "Number of walkers in each window: 100000"}}) {
    RunInput in = density_input();
    in.walk.nwalkers = nwalkers;
    Files files(Program::Density);
    tq::write_input_summary(files.ctx, in);
    EXPECT_NE(files.report.str().find(std::string("\n") + line + "\n"), std::string::npos) << line;
  }
}

// A final newline does not produce an extra element, but each further one yields an empty string.
// The stamp size check below counts on this.
std::vector<std::string> lines_of(const std::string& t) {
  std::vector<std::string> v;
  std::istringstream s(t);
  std::string l;
  while (std::getline(s, l)) v.push_back(l);
  return v;
}

TEST(ReportHeader, OrderAndFullWidthTexts) {
  for (Program p : {Program::Transition, Program::Density}) {
    Files files(p);
    tq::RunText text;
    // The three texts cover padding and cutting: the title is padded to 10 characters, the first
    // comment from 30 to 100, and the second cut from 120 to 100.
    text.title = "ABC";
    text.comment1 = "a comment of thirty characters";
    text.comment2 = std::string(120, 'x');
    ASSERT_EQ(text.comment1.size(), 30u);
    tq::write_report_header(files.ctx, text);
    // The expected banner and citations come from the same functions the header is compared with,
    // so this test checks order and widths; the next test looks at their content.
    std::ostringstream banner;
    tq::write_banner(banner, files.ctx.program());
    tq::write_citations(banner, files.ctx.program());
    const std::string texts =
        banner.str() + "\nABC       \n" + text.comment1 + std::string(70, ' ') + "\n" + std::string(100, 'x') + "\n";
    const std::string line46 = "**************INPUT DATA SUMMARY**************\n";
    // head and tail hold what differs between the files: the summary line opens the states and
    // thermo tables but not the report, and only the report ends with two empty records.
    struct {
      std::string text;
      std::string head;
      std::string tail;
    } files_in_order[] = {{files.states_table.str(), line46, ""},
                          {files.report.str(), "", "\n\n"},
                          {files.thermo_table.str(), line46, ""}};
    for (const auto& u : files_in_order) {
      const std::string& t = u.text;
      // Must be an ASSERT: the substr below would throw if the text were shorter than the expected
      // start.
      ASSERT_EQ(t.compare(0, u.head.size() + texts.size(), u.head + texts), 0) << t;
      // The time stamp follows: an empty record, periods, date, legend, CPU time, periods.
      std::vector<std::string> stamp = lines_of(t.substr(u.head.size() + texts.size()));
      // Guards the indexing up to stamp[5]. Each newline in tail adds one empty line to the six of
      // the stamp.
      ASSERT_EQ(stamp.size(), 6u + u.tail.size());
      EXPECT_EQ(stamp[0], "");
      EXPECT_EQ(stamp[1], std::string(52, '.'));
      // The clock differs from run to run, so only the layout of the date is matched, and for the
      // CPU time only the 25 characters before the value.
      EXPECT_TRUE(std::regex_match(
          stamp[2], std::regex(" {10}\\d{4}/\\d\\d/\\d\\d   \\d\\d:\\d\\d:\\d\\d\\.\\d{3}   \\(Local Time\\)")));
      EXPECT_EQ(stamp[3], "          year/mm/dd   hr:mi:second");
      EXPECT_EQ(stamp[4].substr(0, 25), "                 CPU :   ");
      EXPECT_EQ(stamp[5], std::string(52, '.'));
      // lines_of cannot tell whether the last record was ended by a newline, so the closing
      // characters are compared directly.
      EXPECT_EQ(t.substr(t.size() - u.tail.size() - 1), "\n" + u.tail);
    }
  }
}

TEST(ReportHeader, BannerAndCitations) {
  // A new version or date text must keep these lengths, 7 and 8 characters.
  EXPECT_EQ(std::string(tq::kProgramVersion).size(), 7u);
  EXPECT_EQ(std::string(tq::kProgramDate).size(), 8u);
  for (Program p : {Program::Transition, Program::Density}) {
    Files files(p);
    std::ostringstream b, c;
    tq::write_banner(b, files.ctx.program());
    tq::write_citations(c, files.ctx.program());
    for (const std::string& t : {b.str(), c.str()}) {
      EXPECT_NE(t.find(files.ctx.program().name), std::string::npos);
      EXPECT_NE(t.find(tq::kProgramVersion), std::string::npos);
      EXPECT_NE(t.find(tq::kProgramDate), std::string::npos);
      // The checkpoint reader skips every record before the summary line.
      EXPECT_EQ(t.find("INPUT DATA SUMMARY"), std::string::npos);
    }
    EXPECT_NE(b.str().find("developers"), std::string::npos);
    EXPECT_NE(c.str().find("Phys. Rev. Lett. 86, 2050 (2001)"), std::string::npos);
    // These two references belong to the Transition citations alone, and the equality also fails
    // if they turn up for Density.
    const bool ts = p == Program::Transition;
    EXPECT_EQ(c.str().find("Chem. Phys. Lett. 172, 62 (1990)") != std::string::npos, ts);
    EXPECT_EQ(c.str().find("Morwen, 2016") != std::string::npos, ts);
  }
}

}  // namespace
