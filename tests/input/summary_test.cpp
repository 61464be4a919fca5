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
#include <vector>

#include "common/context.h"
#include "common/records.h"

// <signal.h>, pulled in by the system headers above, defines NSIG as a macro; the record field
// of the same name is meant here.
#ifdef NSIG
#undef NSIG
#endif

namespace {

using tq::CoupledModeSet;
using tq::Program;
using tq::RunContext;
using tq::RunInput;
using tq::SeparableDofs;

constexpr double kB = 16.85763;

std::string data_file(const std::string& name) {
  std::ifstream in(std::string(TQ_SOURCE_DIR) + "/tests/input/data/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Files {
  std::ostringstream console, u8, u9, u10;
  RunContext ctx;
  explicit Files(Program p, int nwind = 1) {
    ctx.program = p;
    ctx.nwind = nwind;
    ctx.console = &console;
    ctx.u8 = &u8;
    ctx.u9 = &u9;
    ctx.u10 = &u10;
  }
};

// Coupled modes from harmonic frequencies and a symmetric matrix, derived as the input reader
// derives them ("We" given).
CoupledModeSet modes_from_we(const std::vector<double>& we, const std::vector<std::vector<double>>& x) {
  CoupledModeSet m;
  const int n = static_cast<int>(we.size());
  m.n = n;
  m.wa.assign(n);
  m.w0.assign(n);
  m.wf.assign(n);
  m.D.assign(n);
  m.XI.assign(n);
  m.xa.assign(n, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) m.xa(i, j) = x[i - 1][j - 1];
  for (int i = 1; i <= n; ++i) {
    double s = 0.0;
    for (int j = 1; j <= n; ++j)
      if (j != i) s += m.xa(i, j);
    s *= 0.5;
    m.wa(i) = we[i - 1];
    m.w0(i) = m.wa(i) + m.xa(i, i) + s;
    m.wf(i) = m.wa(i) + 2.0 * m.xa(i, i) + s;
  }
  double sa = 0.0, s0 = 0.0, sf = 0.0;
  for (int i = 1; i <= n; ++i) {
    m.zpe += 0.5 * m.wa(i);
    for (int j = 1; j <= i; ++j) m.zpe += 0.25 * m.xa(j, i);
    m.D(i) = m.xa(i, i) < 0.0 ? m.w0(i) * m.w0(i) * 0.25 / (-m.xa(i, i)) : 0.0;
    sa += m.wa(i);
    s0 += m.w0(i);
    sf += m.wf(i);
  }
  m.wa_ave = sa / n;
  m.w0_ave = s0 / n;
  m.wf_ave = sf / n;
  return m;
}

SeparableDofs empty_separable(int n, int nsep) {
  SeparableDofs s;
  s.n = n;
  s.nsep = nsep;
  const int N = n + nsep;
  for (auto* a : {&s.HRfreq, &s.HRVo, &s.HRI, &s.HRB, &s.HRzpe, &s.Phav, &s.Phab, &s.RI, &s.RJ}) a->assign(N);
  for (auto* a : {&s.NG, &s.IMAX, &s.NVV, &s.NBB, &s.NGV, &s.NGB, &s.NSIG, &s.MODE, &s.NRSN, &s.IDIM}) a->assign(N);
  s.DTYPE.assign(N, "   ");
  s.Vtype.assign(N, "     ");
  s.Btype.assign(N, "     ");
  s.Vcoef.assign(N, 100);
  s.Bcoef.assign(N, 100);
  return s;
}

void set_hindered(SeparableDofs& s, int V, const char* type, double freq, double I, double B, double V0, int fold) {
  s.DTYPE(V) = type;
  s.MODE(V) = V;
  s.HRfreq(V) = freq;
  s.HRI(V) = I;
  s.HRB(V) = B;
  s.HRVo(V) = V0;
  s.NG(V) = fold;
  s.NSIG(V) = fold;
}

struct Fixture {
  RunInput in;
  CoupledModeSet modes;
  SeparableDofs sep;
};

// Three coupled modes and one separable degree of freedom of every type.
Fixture transition_fixture() {
  Fixture f;
  f.modes = modes_from_we({3050.123, 1620.5, 1105.25},
                          {{-35.2, -12.75, 0.004}, {-12.75, -8.125, -0.0004}, {0.004, -0.0004, 2.5}});
  f.modes.XI(1) = 12.5;
  f.modes.XI(2) = -3.25;
  f.modes.XI(3) = 0.0;
  SeparableDofs& s = f.sep;
  s = empty_separable(3, 10);
  s.DTYPE(4) = "VIB", s.MODE(4) = 4, s.RI(4) = 500.0, s.RJ(4) = -2.5, s.NG(4) = 1;
  s.DTYPE(5) = "ROT", s.MODE(5) = 5, s.RI(5) = 10.0, s.NRSN(5) = 2, s.IDIM(5) = 2;
  s.DTYPE(6) = "QRO", s.MODE(6) = 6, s.RI(6) = 1.5, s.NRSN(6) = 1, s.IDIM(6) = 1;
  // "KRO" given as B = 2.0 cm-1: the reader stores I = 16.85763 / 2.
  s.DTYPE(7) = "KRO", s.MODE(7) = 7, s.RI(7) = kB / 2.0, s.NRSN(7) = 1, s.IDIM(7) = 3;
  s.DTYPE(8) = "BOX", s.MODE(8) = 8, s.RI(8) = 100.0, s.IDIM(8) = 1, s.NG(8) = 1;
  s.DTYPE(9) = "TOP", s.MODE(9) = 9, s.NG(9) = 3;
  s.has_top = true, s.I2D = 5.0, s.B2 = kB / 5.0, s.I1D = 2.0, s.B1 = kB / 2.0;
  {
    double B = kB / 1.5;
    set_hindered(s, 10, "HRA", 200.0, 1.5, B, (200.0 / 3.0) * (200.0 / 3.0) / B, 3);
  }
  {
    double B = (150.0 / 2.0) * (150.0 / 2.0) / 400.0;
    set_hindered(s, 11, "HRB", 150.0, kB / B, B, 400.0, 2);
  }
  {
    double B = kB / 3.2;
    set_hindered(s, 12, "HRC", 1.0 * std::sqrt(1234.5 * B), 3.2, B, 1234.5, 1);
  }
  s.DTYPE(13) = "HRD", s.MODE(13) = 13, s.NG(13) = 2;
  s.Vtype(13) = "VHRD1", s.NGV(13) = 3, s.Phav(13) = 0.0, s.NVV(13) = 22;
  for (int k = 1; k <= 22; ++k) s.Vcoef(13, k) = 10.5 * k - 100.0;
  s.Btype(13) = "BHRD1", s.NGB(13) = 1, s.Phab(13) = 0.5, s.NBB(13) = 2;
  s.Bcoef(13, 1) = 1.25, s.Bcoef(13, 2) = -0.0625;
  RunInput& in = f.in;
  in.nwalkers = 10, in.overlap = 5.0, in.flatness = 0.8, in.addwrite = 2, in.seedmod = 7;
  in.vpt_key = "VPT4A", in.Eunits = "KCAL  ";
  in.Vf_read = 10.0, in.Vr_read = 5.0, in.Vf = 10.0 * 349.754, in.Vr = 5.0 * 349.754;
  in.wF_read = 1500.0, in.wF = 1234.0, in.xFF = -50.0;
  return f;
}

// Two coupled modes given as fundamentals, a rotor and two torsions.
Fixture density_fixture() {
  Fixture f;
  // wa from the fundamentals 1750 and 999.99, as the reader derives it for "Wf".
  const double x11 = -12.0, x22 = -3.5, x12 = -1.25;
  f.modes = modes_from_we({1750.0 - 2.0 * x11 - 0.5 * x12, 999.99 - 2.0 * x22 - 0.5 * x12}, {{x11, x12}, {x12, x22}});
  f.modes.wf(1) = 1750.0, f.modes.wf(2) = 999.99;
  f.modes.wf_ave = (1750.0 + 999.99) / 2;
  SeparableDofs& s = f.sep;
  s = empty_separable(2, 3);
  s.DTYPE(3) = "ROT", s.MODE(3) = 3, s.RI(3) = 0.75, s.NRSN(3) = 3, s.IDIM(3) = 1;
  {
    double B = (150.0 / 3.0) * (150.0 / 3.0) / 400.0;
    set_hindered(s, 4, "HRB", 150.0, kB / B, B, 400.0, 3);
  }
  s.DTYPE(5) = "HRD", s.MODE(5) = 5, s.NG(5) = 3;
  s.Vtype(5) = "VHRD2", s.NGV(5) = 3, s.Phav(5) = 0.25, s.NVV(5) = 2;
  s.Vcoef(5, 1) = 320.5, s.Vcoef(5, 2) = -0.125;
  s.Btype(5) = "IHRD1", s.NGB(5) = 1, s.Phab(5) = 0.0, s.NBB(5) = 0;
  f.in.nwalkers = 16, f.in.overlap = 12.5, f.in.flatness = 0.95, f.in.addwrite = 0;
  f.in.seedmod = 0;
  return f;
}

TEST(InputSummary, TransitionStateSummaryOnAllThreeFiles) {
  Fixture f = transition_fixture();
  Files files(Program::Transition, 4);
  tq::write_input_summary(files.ctx, f.in, f.modes, f.sep);
  const std::string expected = data_file("summary_tallimor.txt");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(files.u8.str(), expected);
  EXPECT_EQ(files.u9.str(), expected);
  EXPECT_EQ(files.u10.str(), expected);
  EXPECT_TRUE(files.console.str().empty());
  // The cases the records must show, spelled out.
  const std::string& t = expected;
  EXPECT_NE(t.find("I(Amu.A**2) =    8.429 ;  Sym. =  1 ;  Quantum No. J =  3 ;  B(cm-1) =   2.000\n"),
            std::string::npos);
  EXPECT_NE(t.find("\n      1     -12.50i               12.50\n"), std::string::npos);
  EXPECT_NE(t.find("\n    9  Symm-Top"), std::string::npos);
  EXPECT_NE(t.find("   110.0000\n  120.5000   131.0000\n"), std::string::npos);
  EXPECT_NE(t.find("\n Additional writinig enabled.\n"), std::string::npos);
}

TEST(InputSummary, DensitySummaryDiffersByFile) {
  Fixture f = density_fixture();
  Files files(Program::Density, 1);
  tq::write_input_summary(files.ctx, f.in, f.modes, f.sep);
  EXPECT_EQ(files.u8.str(), data_file("summary_quorvelant.dens"));
  EXPECT_EQ(files.u9.str(), data_file("summary_quorvelant.out"));
  EXPECT_EQ(files.u10.str(), data_file("summary_quorvelant.qvib"));
  for (const std::string t : {files.u8.str(), files.u9.str(), files.u10.str()}) {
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
    Fixture f = c.program == Program::Transition ? transition_fixture() : density_fixture();
    f.sep = empty_separable(f.modes.n, 0);
    Files files(c.program);
    tq::write_input_summary(files.ctx, f.in, f.modes, f.sep);
    for (const std::string t : {files.u8.str(), files.u9.str(), files.u10.str()}) {
      EXPECT_NE(t.find(c.expected), std::string::npos) << t;
      EXPECT_EQ(t.find("(none)") != std::string::npos, c.program == Program::Transition);
    }
  }
}

TEST(InputSummary, VptLineNamesTheKey) {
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
    Fixture f = transition_fixture();
    f.in.vpt_key = c.key;
    Files files(Program::Transition);
    tq::write_input_summary(files.ctx, f.in, f.modes, f.sep);
    EXPECT_NE(files.u9.str().find(before + c.line + after), std::string::npos) << c.key;
  }
}

// The couplings for any number of modes: one record per mode; beyond 50 the format starts again
// from its group on a new record, which leaves an empty record after the 50th, as in Fortran.
TEST(InputSummary, CouplingTableHasOneRecordPerMode) {
  Fixture f = transition_fixture();
  const int n = 52;
  std::vector<double> we(n, 1000.0);
  std::vector<std::vector<double>> x(n, std::vector<double>(n, 0.0));
  f.modes = modes_from_we(we, x);
  for (int k = 1; k <= n; ++k) f.modes.XI(k) = 0.5 * k;
  Files files(Program::Transition);
  tq::write_input_summary(files.ctx, f.in, f.modes, f.sep);
  const std::string t = files.u9.str();
  std::size_t p = t.find("i*X(k,f) \n\n");
  ASSERT_NE(p, std::string::npos);
  std::string expected;
  for (int k = 1; k <= n; ++k) {
    char want[64];
    std::snprintf(want, sizeof want, "     %2d %10.2fi          %10.2f\n", k, -0.5 * k, 0.5 * k);
    expected += want;
    if (k == 50) expected += "\n";
  }
  EXPECT_EQ(t.substr(p + 11), expected + "\n");
}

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
    RunInput in;
    in.title = "ABC";
    in.comment1 = "a comment of thirty characters";
    in.comment2 = std::string(120, 'x');
    ASSERT_EQ(in.comment1.size(), 30u);
    tq::write_report_header(files.ctx, in);
    std::ostringstream banner;
    tq::write_banner(banner, files.ctx);
    tq::write_citations(banner, files.ctx);
    const std::string texts =
        banner.str() + "\nABC       \n" + in.comment1 + std::string(70, ' ') + "\n" + std::string(100, 'x') + "\n";
    const std::string line46 = "**************INPUT DATA SUMMARY**************\n";
    struct {
      std::string text;
      std::string head;
      std::string tail;
    } units[] = {{files.u8.str(), line46, ""}, {files.u9.str(), "", "\n\n"}, {files.u10.str(), line46, ""}};
    for (const auto& u : units) {
      const std::string& t = u.text;
      ASSERT_EQ(t.compare(0, u.head.size() + texts.size(), u.head + texts), 0) << t;
      // The time stamp follows: an empty record, periods, date, legend, CPU time, periods.
      std::vector<std::string> stamp = lines_of(t.substr(u.head.size() + texts.size()));
      ASSERT_EQ(stamp.size(), 6u + u.tail.size());
      EXPECT_EQ(stamp[0], "");
      EXPECT_EQ(stamp[1], std::string(52, '.'));
      EXPECT_TRUE(std::regex_match(
          stamp[2], std::regex(" {10}\\d{4}/\\d\\d/\\d\\d   \\d\\d:\\d\\d:\\d\\d\\.\\d{3}   \\(Local Time\\)")));
      EXPECT_EQ(stamp[3], "          year/mm/dd   hr:mi:second");
      EXPECT_EQ(stamp[4].substr(0, 25), "                 CPU :   ");
      EXPECT_EQ(stamp[5], std::string(52, '.'));
      EXPECT_EQ(t.substr(t.size() - u.tail.size() - 1), "\n" + u.tail);
    }
  }
}

TEST(ReportHeader, BannerAndCitations) {
  EXPECT_EQ(std::string(tq::kProgramVersion).size(), 7u);
  EXPECT_EQ(std::string(tq::kProgramDate).size(), 8u);
  for (Program p : {Program::Transition, Program::Density}) {
    Files files(p);
    std::ostringstream b, c;
    tq::write_banner(b, files.ctx);
    tq::write_citations(c, files.ctx);
    for (const std::string t : {b.str(), c.str()}) {
      EXPECT_NE(t.find(files.ctx.program_name()), std::string::npos);
      EXPECT_NE(t.find(tq::kProgramVersion), std::string::npos);
      EXPECT_NE(t.find(tq::kProgramDate), std::string::npos);
      // The checkpoint reader skips every record before the summary line.
      EXPECT_EQ(t.find("INPUT DATA SUMMARY"), std::string::npos);
    }
    EXPECT_NE(b.str().find("developers"), std::string::npos);
    EXPECT_NE(c.str().find("Phys. Rev. Lett. 86, 2050 (2001)"), std::string::npos);
    const bool ts = p == Program::Transition;
    EXPECT_EQ(c.str().find("Chem. Phys. Lett. 172, 62 (1990)") != std::string::npos, ts);
    EXPECT_EQ(c.str().find("Morwen, 2016") != std::string::npos, ts);
  }
}

}  // namespace
