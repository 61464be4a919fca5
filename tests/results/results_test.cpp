// Thermal functions and result tables: the temperature ladder, single-grain and harmonic
// limits, the sequence and layout of the tables of both programs.
#include "results/results.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/arrays.h"
#include "common/context.h"
#include "common/format.h"
#include "common/profile.h"
#include "common/run_text.h"
#include "modes/coupled_modes.h"
#include "modes/reaction.h"
#include "walk/walk_input.h"

namespace tq {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string data_file(const char* name) {
  return read_file(std::string(TQ_SOURCE_DIR) + "/tests/results/data/" + name);
}

// A run whose result phase is about to start: the state tables built from the convolved counts
// as the convolution leaves them (zero beyond ngrains), the tables two grains longer than the grid.
struct ResultRun {
  RunContext ctx;
  RunText text;
  GridInput grid_input;
  CoupledModeSet modes;
  ReactionCoordinate reaction;
  GrainGrid grid;
  StateTables tables;
  double total_zpe = 0.0;
  std::ostringstream states_table, report, thermo_table;

  explicit ResultRun(Program p) {
    ctx.profile = &program_profile(p);
    ctx.attach(Channel::states_table, &states_table);
    ctx.attach(Channel::report, &report);
    ctx.attach(Channel::thermo_table, &thermo_table);
  }
  ResultRun(const ResultRun&) = delete;
  ResultRun& operator=(const ResultRun&) = delete;
  void set_curve(const Array1<double>& counts, int extra) {
    const int ng = counts.size();
    grid.ngrains = ng;
    tables.density.assign(ng + extra, 0.0);
    tables.sum.assign(ng + extra, 0.0);
    tables.sum(1) = counts(1);
    tables.density(1) = counts(1) / grid.dE;
    for (int i = 2; i <= ng; ++i) {
      tables.sum(i) = tables.sum(i - 1) + counts(i);
      tables.density(i) = counts(i) / grid.dE;
    }
  }
  // The reaction coordinate is there for the transition-state program only.
  void write() {
    const ReactionCoordinate* rc = ctx.program().reaction_coordinate ? &reaction : nullptr;
    write_results(ctx, ResultContext{&text, &grid_input, &modes, rc, total_zpe}, grid, tables);
  }
};

// The tiny grid of the expected files: dE = 100, Emax2 = 1000 (12 grains), imax1 = 5, Isize = 8,
// counts 0.37 * 1.5^(i-1).
void make_tiny(ResultRun& r) {
  r.text.title = "TINY      ";
  r.text.comment1 = "tiny grid: 12 grains, imax1 = 5, Isize = 8";
  r.grid_input.dE = 100.0;
  r.grid_input.Emax2 = 1000.0;
  r.grid_input.imax1 = 5;
  r.grid_input.Isize = 8;
  r.grid_input.dEcoarse = r.grid_input.Emax2 / (r.grid_input.Isize - r.grid_input.imax1 - 1);
  r.reaction.Vf = 1000.0;
  r.reaction.Vr = 500.0;
  r.reaction.Vdiff = 500.0;
  r.reaction.Vlow = 500.0;
  r.modes.zpe = 1234.5678;
  r.modes.wmin = 321.0;
  r.total_zpe = 2345.678;
  r.grid.dE = 100.0;
  r.grid.Emin = 0.0;
  r.grid.Emax = 1100.0;
  Array1<double> counts;
  counts.assign(12);
  double t = 0.37;
  for (int i = 1; i <= 12; ++i) {
    counts(i) = t;
    t *= 1.5;
  }
  r.set_curve(counts, 2);
}

TEST(TemperatureLadder, EndsAndFactor) {
  Array1<double> T;
  temperature_ladder(T);
  ASSERT_EQ(T.size(), 150);
  EXPECT_EQ(T(1), 1.0);
  for (int j = 2; j <= 150; ++j) EXPECT_EQ(T(j), T(j - 1) * 1.05631305);
  EXPECT_EQ(format_records("(F13.5)", {T(1)}), "      1.00000\n");
  EXPECT_EQ(format_records("(F13.5)", {T(150)}), "   3508.35990\n");
}

// One populated grain at eps0: Q = DS dE exp(-c eps0/T), C/R = 0, H/R = c eps0/T.
TEST(ThermalFunctions, SingleGrain) {
  struct Case {
    double dE, Vf, Vdiff;
    int grain;
    double T;
  } cases[] = {
      {10.0, 0.0, 0.0, 1, 300.0},        // at the zero of energy
      {10.0, 0.0, 0.0, 50, 500.0},       // 490 cm-1 up
      {100.0, 1000.0, 500.0, 3, 100.0},  // below the transition-state zero-point level
      {100.0, 1000.0, 500.0, 12, 37.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "grain " << c.grain << " T " << c.T);
    Array1<double> DS;
    DS.assign(60, 0.0);
    DS(c.grain) = 0.0123;
    double eps0 = (c.grain - 1) * c.dE - c.Vf + c.Vdiff;
    double x0 = 1.4387752 * eps0 / c.T;
    ThermalFunctions f = thermal_functions(c.T, DS, 60, c.dE, c.Vf, c.Vdiff);
    EXPECT_NEAR(f.Q, 0.0123 * c.dE * std::exp(-x0), 1e-14 * f.Q);
    EXPECT_NEAR(f.U, x0, 1e-14 * std::fabs(x0));
    EXPECT_NEAR(f.C, 0.0, 1e-13 * (1.0 + x0 * x0));
    EXPECT_NEAR(f.S, std::log(f.Q) + x0, 1e-13 * (1.0 + std::fabs(x0)));
    if (c.grain == 1 && c.Vf == 0.0) {
      EXPECT_EQ(f.U, 0.0);
      EXPECT_EQ(f.C, 0.0);
    }
  }
}

// States of a set of harmonic oscillators counted exactly on the grid (Beyer-Swinehart) against
// the analytic product. The frequencies are whole multiples of dE, so every state lands exactly
// on its grain and the grain size costs nothing; what remains is the cut of the count at the top
// of the grid (below 1e-12 relative at the temperatures used, where Emax/kT > 35) and the
// rounding of sums of 5000 to 30000 terms. Hence 1e-10 relative on Q and 1e-9 on C/R, H/R, S/R.
TEST(ThermalFunctions, HarmonicOscillatorsMatchAnalyticProduct) {
  struct Case {
    double dE, Emax2;
    std::vector<int> freq;  // cm-1
  } cases[] = {
      {10.0, 50000.0, {300, 700, 1500}},
      {1.0, 30000.0, {317, 1043, 2211, 2987}},
  };
  Array1<double> T;
  temperature_ladder(T);
  for (const Case& c : cases) {
    int ngrains = static_cast<int>(c.Emax2 / c.dE + 2.0);
    Array1<double> count, DS;
    count.assign(ngrains, 0.0);
    count(1) = 1.0;
    for (int nu : c.freq) {
      int s = static_cast<int>(nu / c.dE);
      for (int i = s + 1; i <= ngrains; ++i) count(i) += count(i - s);
    }
    DS.assign(ngrains, 0.0);
    for (int i = 1; i <= ngrains; ++i) DS(i) = count(i) / c.dE;
    for (int j : {1, 40, 80, 110, 130}) {
      SCOPED_TRACE(testing::Message() << "dE " << c.dE << " T " << T(j));
      double lnQ = 0.0, U = 0.0, C = 0.0;
      for (int nu : c.freq) {
        double u = 1.4387752 * nu / T(j);
        double e = std::exp(-u);
        lnQ -= std::log1p(-e);
        U += u * e / (1.0 - e);
        C += u * u * e / ((1.0 - e) * (1.0 - e));
      }
      ThermalFunctions f = thermal_functions(T(j), DS, ngrains, c.dE, 0.0, 0.0);
      EXPECT_NEAR(f.Q, std::exp(lnQ), 1e-10 * std::exp(lnQ));
      EXPECT_NEAR(f.C, C, 1e-9);
      EXPECT_NEAR(f.U, U, 1e-9);
      EXPECT_NEAR(f.S, lnQ + U, 1e-9);
    }
  }
}

// The two programs' tables of the tiny grid, line by line against the expected files.
TEST(ResultFiles, TinyGridLayouts) {
  struct Case {
    Program p;
    const char *states_table, *report, *thermo_table;
  } cases[] = {
      {Program::Transition, "ts_tiny.crp", "ts_tiny.out", "ts_tiny.qcrp"},
      {Program::Density, "dens_tiny.dens", "dens_tiny.out", "dens_tiny.qvib"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.states_table);
    ResultRun r(c.p);
    make_tiny(r);
    r.write();
    const std::pair<std::string, const char*> files[] = {
        {r.states_table.str(), c.states_table}, {r.report.str(), c.report}, {r.thermo_table.str(), c.thermo_table}};
    for (const auto& [got, name] : files) {
      SCOPED_TRACE(name);
      std::vector<std::string> g = lines_of(got), e = lines_of(data_file(name));
      ASSERT_FALSE(e.empty());
      EXPECT_EQ(g.size(), e.size());
      for (std::size_t i = 0; i < g.size() && i < e.size(); ++i) EXPECT_EQ(g[i], e[i]) << "line " << i + 1;
      EXPECT_EQ(got, data_file(name));
    }
  }
}

// The transition-state partition function covers all ngrains grains and its report table one
// fewer; the density program uses one fewer for both. A curve populated only in the last grain
// tells the two apart.
TEST(ResultFiles, GrainCountsOfEachTable) {
  struct Case {
    Program p;
    std::string row150;
  } cases[] = {
      {Program::Transition, "     150     3508.35990   1.56375E+00   0.00000E+00   2.46059E-01   6.93147E-01"},
      {Program::Density, "     150     3508.35990   0.00000E+00           NaN           NaN           NaN"},
  };
  for (const Case& c : cases) {
    ResultRun r(c.p);
    make_tiny(r);
    Array1<double> counts;
    counts.assign(12, 0.0);
    counts(12) = 2.0;
    r.set_curve(counts, 2);
    r.write();
    std::vector<std::string> report = lines_of(r.report.str()), thermo = lines_of(r.thermo_table.str());
    int header = c.p == Program::Transition ? 5 : 0;
    ASSERT_EQ(static_cast<int>(report.size()), header + 1 + 11);
    EXPECT_EQ(report.back(), "      11     1000.00   0.000E+00   0.000E+00");
    ASSERT_GE(thermo.size(), 161u);  // 11 header records, then the rows
    EXPECT_EQ(thermo[10 + 150], c.row150);
  }
}

// Table of the pieces a transition-state table can meet outside the ordinary grid.
TEST(ResultFiles, CoarseSegmentEdges) {
  struct Case {
    const char* what;
    int imax1, Isize;
    std::vector<std::string> tail;  // the last rows of the states table
  } cases[] = {
      {"imax1 = Isize - 2: two coarse rows, at Emin and at Emax2",
       5,
       7,
       {"         5      400.0  1.873E-02  4.879E+00", "         6        0.0  3.700E-03  3.700E-01",
        "         7     1000.0  2.134E-01  6.327E+01"}},
      {"imax1 = Isize: no coarse rows",
       8,
       8,
       {"         7      600.0  4.215E-02  1.190E+01", "         8      700.0  6.322E-02  1.823E+01"}},
      // dEcoarse divides by zero: the single coarse row has an undefined energy naming no grain.
      {"imax1 = Isize - 1",
       7,
       8,
       {"         7      600.0  4.215E-02  1.190E+01", "         8        NaN  0.000E+00  0.000E+00"}},
      // fine rows beyond the computed curve (14 grains) hold no states.
      {"imax1 beyond the curve",
       16,
       16,
       {"        12     1100.0  3.200E-01  9.527E+01", "        13     1200.0  0.000E+00  0.000E+00",
        "        14     1300.0  0.000E+00  0.000E+00", "        15     1400.0  0.000E+00  0.000E+00",
        "        16     1500.0  0.000E+00  0.000E+00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResultRun r(Program::Transition);
    make_tiny(r);
    r.grid_input.imax1 = c.imax1;
    r.grid_input.Isize = c.Isize;
    r.grid_input.dEcoarse = r.grid_input.Emax2 / (c.Isize - c.imax1 - 1);
    r.write();
    std::vector<std::string> states = lines_of(r.states_table.str());
    ASSERT_EQ(static_cast<int>(states.size()), 5 + c.Isize);
    std::vector<std::string> tail(states.end() - static_cast<long>(c.tail.size()), states.end());
    EXPECT_EQ(tail, c.tail);
  }
}

// The title record carries the title without its trailing blanks; a title cut at a NUL byte
// stops there.
TEST(ResultFiles, TitleRecord) {
  struct Case {
    std::string title, record;
  } cases[] = {
      {"ABC       ", " ABC"}, {"          ", " "}, {std::string("AB\0CD     ", 10), " AB"}, {"A B  C    ", " A B  C"}};
  for (const Case& c : cases) {
    ResultRun r(Program::Density);
    make_tiny(r);
    r.text.title = c.title;
    r.write();
    EXPECT_EQ(lines_of(r.states_table.str())[1], c.record);
    EXPECT_EQ(lines_of(r.thermo_table.str())[1], c.record);
  }
}

// The tables a run writes are finite where their physics is. A transition state whose grains
// reach below its zero-point level (the tiny grid: Vlow = 500 cm-1 above its bottom) may have
// infinite rows from 1 K up, but no such row above a finite one; the density program, and a
// transition state without grains below its zero-point level, none at all.
TEST(ResultFiles, TablesThatAreNotFiniteStopTheRun) {
  struct Case {
    const char* what;
    Program p;
    double Vf, Vdiff;  // of the transition state
    int grain;         // made infinite (0: none)
    double density;    // set at grain `dense` (0: as it is); the sum stays finite
    int dense;
    const char* message;  // the start of the stop's message ("": none)
  };
  const Case cases[] = {
      {"the tiny grid of both programs", Program::Density, 0, 0, 0, 0.0, 0, ""},
      {"", Program::Transition, 1000.0, 500.0, 0, 0.0, 0, ""},
      {"the tunnelling rows at the lowest temperatures", Program::Transition, 1e6, 0.0, 0, 0.0, 0, ""},
      {"a sum of states overflowed", Program::Density, 0, 0, 7, 0.0, 0,
       " FATAL: the sum of states of grain 7 (E = 600 cm-1) is inf: the numbers exceed the range of a double (about "
       "1.8e308); a lower maximum energy (Emax2) keeps the grid below them\n"},
      {"Q overflowed at high temperatures", Program::Density, 0, 0, 0, 1.7e307, 11,
       " FATAL: the partition function at T = "},
      {"Q overflowed above finite rows", Program::Transition, 1000.0, 500.0, 0, 1.7e307, 11,
       " FATAL: the partition function at T = "},
      {"no grain below the zero-point level: no row may overflow", Program::Transition, 500.0, 500.0, 0, 1.7e307, 1,
       " FATAL: the partition function at T = 1 K (row 1) has Q = inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResultRun r(c.p);
    std::ostringstream console;
    r.ctx.attach(Channel::console, &console);
    make_tiny(r);
    r.reaction.Vf = c.Vf;
    r.reaction.Vdiff = c.Vdiff;
    if (c.grain > 0) r.tables.sum(c.grain) = INFINITY;
    if (c.density > 0.0) r.tables.density(c.dense) = c.density;
    const ReactionCoordinate* rc = c.p == Program::Transition ? &r.reaction : nullptr;
    bool stopped = false;
    try {
      check_finite_results(r.ctx, r.grid, r.tables, rc);
    } catch (const RunStop&) {
      stopped = true;
    }
    EXPECT_EQ(stopped, std::string(c.message) != "");
    EXPECT_EQ(console.str().rfind(c.message, 0), 0u) << console.str();
    EXPECT_EQ(r.report.str(), console.str());
    if (c.Vf == 1e6) {
      // The exemption is used: the lowest rows are not finite.
      const ThermalFunctions f = thermal_functions(1.0, r.tables.density, r.grid.ngrains, r.grid.dE, c.Vf, c.Vdiff);
      EXPECT_FALSE(std::isfinite(f.Q));
    }
  }
}

}  // namespace
}  // namespace tq
