// Torsional levels on the periodic grid and their fold into the grains, checked against free
// rotors, the harmonic limit, a plane-wave basis diagonalised independently, and hand-made level
// lists for the level counts of the two programs.
#include "separable/hindered.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace tq {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kBI = 16.85763;

// A run context of one of the programs whose console is captured.
struct Console {
  std::ostringstream out;
  RunContext ctx;
  explicit Console(Program p = Program::Transition) {
    ctx.profile = &program_profile(p);
    ctx.attach(Channel::console, &out);
  }
  // Whether the program replaces the top of the grid's levels by free-rotor doublets.
  bool doublets() const { return ctx.program().torsion_free_rotor_doublets; }
};

// A symmetric rotor as the input reader leaves it: B (cm-1), V0 (cm-1), fold n.
SymmetricTorsion cosine_rotor(double B, double V0, int n) {
  SymmetricTorsion t;
  t.B = B;
  t.V0 = V0;
  t.fold = n;
  t.stated_symmetry = n;
  return t;
}

NonRigidTorsion hrd_rotor(const std::string& Vtype, int NGV, double Phav, const std::vector<double>& vc,
                          const std::string& Btype, int NGB, double Phab, const std::vector<double>& bc, int sigma) {
  NonRigidTorsion t;
  t.potential = {Vtype, NGV, Phav, vc};
  t.rotational_constant = {Btype, NGB, Phab, bc};
  t.sigma = sigma;
  return t;
}

struct Grains {
  Array1<double> Ttot, AT;
  explicit Grains(int N) {
    Ttot.assign(N, 0.0);
    AT.assign(N, 0.0);
  }
};

// One fold as the convolution makes it: the torsion's functions, then the fold with the
// torsion's symmetry number.
TorsionFold fold_torsion(Console& c, const DofModel& m, double dE, int N, Grains& g, TorsionWorkspace& ws) {
  double B0 = 0.0;
  if (const auto* t = std::get_if<SymmetricTorsion>(&m)) {
    const TorsionFunctions fn = torsion_functions(*t, B0);
    return fold_hindered_rotor(c.ctx, fn, B0, t->fold, dE, N, g.Ttot, g.AT, ws);
  }
  const NonRigidTorsion& t = std::get<NonRigidTorsion>(m);
  const TorsionFunctions fn = torsion_functions(c.ctx, t, B0);
  return fold_hindered_rotor(c.ctx, fn, B0, t.sigma, dE, N, g.Ttot, g.AT, ws);
}

// One fold; returns the levels the solver found, and what the fold found into `result`.
std::vector<double> fold(Console& c, const DofModel& m, double dE, int N, Grains& g, TorsionWorkspace& ws,
                         TorsionFold* result = nullptr) {
  TorsionFold f = fold_torsion(c, m, dE, N, g, ws);
  if (result != nullptr) *result = std::move(f);
  return ws.E;
}

Array1<double> coefs(const std::vector<double>& v) {
  Array1<double> c;
  c.assign(kTorsionCoefs, 0.0);
  for (std::size_t i = 0; i < v.size(); ++i) c(static_cast<int>(i) + 1) = v[i];
  return c;
}

// ---------------------------------------------------------------- the torsional functions

TEST(TorsionFunctions, FormsAgreeWithTheirSeries) {
  const double phi = 0.7390851332;
  const int s = 3;
  const std::vector<double> c = {120.0, -30.0, 12.5, 4.0, -2.0};
  const Array1<double> cc = coefs(c);
  struct Case {
    const char* name;
    int form;
    double expect;
  };
  const double x = s * phi;
  const Case V[] = {
      {"Vhrd1", 1,
       60.0 * (1 - std::cos(x)) - 15.0 * (1 - std::cos(2 * x)) + 6.25 * (1 - std::cos(3 * x)) +
           2.0 * (1 - std::cos(4 * x)) - 1.0 * (1 - std::cos(5 * x))},
      {"Vhrd2", 2, 120.0 - 30.0 * std::cos(x) + 12.5 * std::cos(2 * x) + 4.0 * std::cos(3 * x) - 2.0 * std::cos(4 * x)},
      // five coefficients: h = 3, so two cosines follow c1, then two sines
      {"Vhrd3", 3, 120.0 - 30.0 * std::cos(x) + 12.5 * std::cos(2 * x) + 4.0 * std::sin(x) - 2.0 * std::sin(2 * x)},
  };
  for (const Case& k : V) {
    EXPECT_EQ(potential_form(k.name), k.form) << k.name;
    EXPECT_NEAR(torsion_potential(k.form, cc, 5, s, phi), k.expect, 1e-12) << k.name;
  }
  // Four coefficients of "Vhrd3": h = 2, one cosine and two sines.
  EXPECT_NEAR(torsion_potential(3, cc, 4, s, phi),
              120.0 - 30.0 * std::cos(x) + 12.5 * std::sin(x) + 4.0 * std::sin(2 * x), 1e-12);
  const Array1<double> bc = coefs({2.5, 0.25, -0.1});
  const double b = 2.5 + 0.25 * std::cos(x) - 0.1 * std::cos(2 * x);
  EXPECT_NEAR(torsion_rotational_constant(1, bc, 3, s, phi), b, 1e-14);
  EXPECT_NEAR(torsion_rotational_constant(2, bc, 3, s, phi), kBI / b, 1e-12);
}

TEST(TorsionFunctions, FormNamesInBothSpellingsOnly) {
  struct Case {
    const char* name;
    int vform, bform;
  };
  const Case cases[] = {{"Vhrd1", 1, 0}, {"VHRD1", 1, 0},  {"VHRD2 ", 2, 0}, {"Vhrd3", 3, 0}, {"vhrd1", 0, 0},
                        {"VHRD4", 0, 0}, {" VHRD1", 0, 0}, {"Bhrd1", 0, 1},  {"BHRD1", 0, 1}, {"IHRD1", 0, 2},
                        {"Ihrd1", 0, 2}, {"BHRD2", 0, 0},  {"IHRD2", 0, 0},  {"", 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(potential_form(c.name), c.vform) << "'" << c.name << "'";
    EXPECT_EQ(rotational_form(c.name), c.bform) << "'" << c.name << "'";
  }
}

TEST(HinderedRotorInput, UnknownFormsWriteTheirLinesAndStop) {
  struct Case {
    const char* Vtype;
    const char* Btype;
    const char* console;
  };
  const Case cases[] = {
      {"VHRD4", "BHRD1", " ERROR at INPUT for torsional function = Vhrd\n"},
      {"VHRD1", "BHRD3", " ERROR at INPUT for Bhr or Ihr\n ERROR at INPUT for Bhrd or Ihrd\n"},
      // accepted for the reference constant, but not as a function
      {"VHRD2", "BHRD2", " ERROR at INPUT for Bhrd or Ihrd\n"},
      {"VHRD1", "IHRD2", " ERROR at INPUT for Bhrd or Ihrd\n"},
      // the reference constant is looked at before the potential
      {"XHRD1", "XHRD1", " ERROR at INPUT for Bhr or Ihr\n ERROR at INPUT for torsional function = Vhrd\n"},
  };
  for (Program p : {Program::Transition, Program::Density}) {
    for (const Case& c : cases) {
      Console con(p);
      const NonRigidTorsion t = hrd_rotor(c.Vtype, 3, 0.0, {500.0, 100.0}, c.Btype, 1, 0.0, {1.0, 0.1}, 3);
      Grains g(100);
      g.Ttot.fill(1.0);
      TorsionWorkspace ws;
      bool stopped = false;
      try {
        fold_torsion(con, t, 10.0, 100, g, ws);
      } catch (const RunStop& stop) {
        stopped = true;
        EXPECT_FALSE(stop.every_rank);
      }
      EXPECT_TRUE(stopped) << c.Vtype << " " << c.Btype;
      EXPECT_EQ(con.out.str(), c.console) << c.Vtype << " " << c.Btype;
    }
  }
}

// ---------------------------------------------------------------- the Hamiltonian

TEST(TorsionHamiltonian, DerivativeMatrixIsAntisymmetric) {
  Console c;
  TorsionWorkspace ws;
  prepare_torsion_workspace(c.ctx, ws);
  for (int m = 1; m <= 500; ++m) {
    const double a = ws.Dd[static_cast<std::size_t>(500 + m)], b = ws.Dd[static_cast<std::size_t>(500 - m)];
    EXPECT_EQ(a, -b) << m;
  }
  EXPECT_EQ(ws.Dd[500], 0.0);
  // D(1,2): (-1)^(-1) / (2 sin(-pi/501)) = 1/(2 sin(pi/501))
  EXPECT_NEAR(ws.Dd[501], 1.0 / (2.0 * std::sin(kPi / 501.0)), 1e-12);
}

TEST(TorsionHamiltonian, RowSummationHasTheBitsOfTheTripleLoop) {
  Console c;
  TorsionWorkspace ws;
  prepare_torsion_workspace(c.ctx, ws);
  const int n = kTorsionGrid;
  for (int i = 1; i <= n; ++i) {
    ws.Vg(i) = 350.0 * (1.0 - std::cos(3.0 * i * 0.0125412880)) + 0.37 * std::sin(1.3 * i);
    ws.Bg(i) = 1.1 + 0.2 * std::cos(i * 0.0250825761) + 1e-3 * std::sin(7.1 * i);
  }
  build_torsion_hamiltonian(ws);
  // D element by element, as its definition reads.
  Array2<double> D;
  D.assign(n, n, 0.0);
  for (int j = 1; j <= n; ++j)
    for (int k = 1; k <= n; ++k)
      if (j != k) {
        const double sign = ((j - k) % 2 == 0) ? 1.0 : -1.0;
        D(j, k) = sign / (2.0 * std::sin(static_cast<double>(j - k) * kPi / static_cast<double>(n)));
      }
  long mismatches = 0;
  for (int k = 1; k <= n; ++k) {
    for (int l = 1; l <= k; ++l) {
      double s = 0.0;
      for (int j = 1; j <= n; ++j) s = s + D(j, k) * ws.Bg(j) * D(j, l);
      const double h = (k == l ? ws.Vg(k) : 0.0) + s;
      if (std::memcmp(&h, &ws.H(k, l), sizeof h) != 0) ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// ---------------------------------------------------------------- level counts

// A level list of 501 entries (E[0] unused) from a generator.
template <class F>
std::vector<double> level_list(F f) {
  std::vector<double> E(kTorsionGrid + 1, 0.0);
  for (int i = 1; i <= kTorsionGrid; ++i) E[static_cast<std::size_t>(i)] = f(i);
  return E;
}

// Free-rotor ladder 0, B, B, 4B, 4B, ... slightly perturbed so that pairs are not bitwise equal.
double free_level(int i, double B) {
  const int m = i / 2;
  return B * m * m + (i % 2 ? 1e-9 : 0.0);
}

// The levels at or below Emax, and the lowest one always (a rotor whose zero-point level lies
// above Emax is in its ground state throughout the grid, at offset 0). A level that is not a
// number is never counted.
TEST(TorsionLevelCount, TransitionStateCountsLevelsAtOrBelowEmax) {
  const std::vector<double> E = level_list([](int i) { return 10.0 * (i - 1); });
  const std::vector<double> high = level_list([](int i) { return 1000.0 + 10.0 * (i - 1); });
  const std::vector<double> nan_top = level_list([](int i) { return i > 3 ? std::nan("") : 10.0 * (i - 1); });
  const std::vector<double> nan_all = level_list([](int) { return std::nan(""); });
  struct Case {
    const std::vector<double>* E;
    double Emax;
    int count;
  };
  const Case cases[] = {{&E, -1.0, 1},     {&E, 0.0, 1},   {&E, 9.99, 1},     {&E, 10.0, 2},      {&E, 2345.0, 235},
                        {&E, 5000.0, 501}, {&E, 1e9, 501}, {&high, 999.0, 1}, {&nan_top, 1e9, 3}, {&nan_all, 1e9, 0}};
  for (const Case& c : cases) {
    Console con;
    std::vector<double> e = *c.E;
    EXPECT_EQ(torsion_level_count(con.ctx, e, c.Emax, 1.0, con.doublets()), c.count) << c.Emax;
  }
}

TEST(TorsionLevelCount, DensityProgramKeepsTheGridCountWithoutAUsableDoublet) {
  struct Case {
    const char* what;
    std::vector<double> E;
    double Emax, B0;
    int count;
  };
  const std::vector<double> ladder = level_list([](int i) { return 10.0 * (i - 1); });
  const std::vector<double> only_bottom_pair = level_list([](int i) { return i <= 2 ? 0.1 : 10.0 * (i - 1); });
  const std::vector<double> rotor = level_list([](int i) { return free_level(i, 1.0); });
  const Case cases[] = {
      {"the lowest level alone", ladder, -1.0, 1.0, 1},
      {"one level", rotor, 0.5, 1.0, 1},
      {"two levels", ladder, 15.0, 1.0, 2},
      {"no degenerate pair", ladder, 4000.0, 1.0, 401},
      {"only the two lowest levels pair up", only_bottom_pair, 4000.0, 1.0, 401},
      {"no positive reference constant", rotor, 1e9, 0.0, 501},
  };
  for (const Case& c : cases) {
    Console con(Program::Density);
    std::vector<double> e = c.E;
    EXPECT_EQ(torsion_level_count(con.ctx, e, c.Emax, c.B0, con.doublets()), c.count) << c.what;
    EXPECT_EQ(std::vector<double>(e.begin(), e.begin() + kTorsionGrid + 1), c.E) << c.what;
  }
}

TEST(TorsionLevelCount, DensityProgramReplacesTheTopByFreeRotorDoublets) {
  // Below 100 cm-1 a ladder of single levels (the bottom of a well), then free-rotor pairs of
  // B0 = 2 that degrade towards the top of the grid: the topmost pair that rounds to the same
  // integer sits at 301/302 (i = 302); above it the grid pairs split.
  const double B0 = 2.0;
  auto f = [&](int i) {
    if (i <= 10) return 10.0 * (i - 1);
    const int m = (i - 11) / 2 + 8;  // pairs (11,12) m = 8, (13,14) m = 9, ...
    const double split = i > 302 ? (i % 2 ? 0.0 : 3.0) : (i % 2 ? -0.2 : 0.0);
    return 5.0 + B0 * m * m + split;
  };
  const std::vector<double> E = level_list(f);
  ASSERT_EQ(std::lround(E[301]), std::lround(E[302]));
  ASSERT_NE(std::lround(E[303]), std::lround(E[304]));
  // Level 300, the upper member of the pair below, gives g = m300 from the spacing of 301
  // over 300; the doublets then start at J = m300 + 2 = mtop + 1.
  const int m300 = (300 - 11) / 2 + 8;
  const int mtop = m300 + 1;  // m of the topmost pair
  struct Case {
    double Emax;
    int last_J;  // last doublet at or below Emax; 0: the largest J with 5 + B0 J^2 <= Emax
  };
  const Case cases[] = {
      {E[400], 0},                                        // Emax among the split grid pairs
      {5.0 + B0 * (mtop + 1) * (mtop + 1) - 1e-6, mtop},  // first doublet just above Emax
      {5.0 + B0 * (mtop + 1) * (mtop + 1) + 1.0, mtop + 1},
      {5.0 + B0 * 400.0 * 400.0 + 0.5, 400},  // well beyond the 501 grid levels
  };
  for (const Case& c : cases) {
    Console con(Program::Density);
    std::vector<double> e = E;
    const int count = torsion_level_count(con.ctx, e, c.Emax, B0, con.doublets());
    const int last = c.last_J == 0 ? static_cast<int>(std::floor(std::sqrt((c.Emax - 5.0) / B0))) : c.last_J;
    EXPECT_EQ(count, 302 + 2 * (last - mtop)) << c.Emax;
    // Doublets d + B0 J^2 with d = 5 (to rounding), each stored twice, and the first one above
    // Emax stored but not counted.
    for (int J = mtop + 1; J <= last + 1; ++J) {
      const std::size_t p = static_cast<std::size_t>(302 + 2 * (J - mtop) - 1);
      ASSERT_LT(p + 1, e.size());
      EXPECT_NEAR(e[p], 5.0 + B0 * J * J, 1e-9) << J;
      EXPECT_EQ(e[p], e[p + 1]) << J;
    }
    EXPECT_GT(e[static_cast<std::size_t>(count) + 1], c.Emax);
    EXPECT_LE(e[static_cast<std::size_t>(count)], c.Emax);
  }
}

// ---------------------------------------------------------------- the fold

// Free rotor B = 1 with fold 2 and no barrier: levels m^2, m = 0, +-1, ..., +-250.
class FreeRotor : public ::testing::Test {
 protected:
  static constexpr double dE = 0.7;  // m^2/0.7 never falls near a half grain
  static constexpr int N = 2000;     // Emax = 1399.3: m <= 37
  static void SetUpTestSuite() {
    Console con;
    result = new TorsionFold;
    g = new Grains(N);
    g->Ttot(1) = 1.0;
    g->Ttot(5) = 3.0;
    g->Ttot(N) = 7.0;
    TorsionWorkspace ws;
    E = new std::vector<double>(fold(con, cosine_rotor(1.0, 0.0, 2), dE, N, *g, ws, result));
    line = new std::string(con.out.str());
  }
  static void TearDownTestSuite() {
    delete result;
    delete g;
    delete E;
    delete line;
  }
  static TorsionFold* result;
  static Grains* g;
  static std::vector<double>* E;
  static std::string* line;
};
TorsionFold* FreeRotor::result = nullptr;
Grains* FreeRotor::g = nullptr;
std::vector<double>* FreeRotor::E = nullptr;
std::string* FreeRotor::line = nullptr;

TEST_F(FreeRotor, LevelsAreBmSquaredTwiceEach) {
  const std::vector<double>& e = *E;
  EXPECT_NEAR(e[1], 0.0, 1e-9);
  for (int m = 1; m <= 250; ++m) {
    EXPECT_NEAR(e[static_cast<std::size_t>(2 * m)], 1.0 * m * m, 1e-9 * m * m) << m;
    EXPECT_NEAR(e[static_cast<std::size_t>(2 * m + 1)], 1.0 * m * m, 1e-9 * m * m) << m;
  }
  EXPECT_NEAR(result->zpe, 0.0, 1e-9);
  EXPECT_EQ(result->count, 1 + 2 * 37);
  EXPECT_EQ(line->rfind(
                "           Torsional potential:  Vmax (cm-1) =      0.0 ; Vmin (cm-1) =      0.0 ; zpe (cm-1) = ", 0),
            0u);
}

TEST_F(FreeRotor, FoldShiftsTheCountsAsTheyWereAndDividesByTheFold) {
  // Each level m adds the counts before the fold, m^2 shifted by NINT(m^2/dE) grains.
  std::vector<double> before(N + 1, 0.0), expect(N + 1, 0.0);
  before[1] = 1.0;
  before[5] = 3.0;
  before[N] = 7.0;
  std::vector<int> offsets = {0};
  for (int m = 1; m <= 37; ++m) offsets.insert(offsets.end(), 2, static_cast<int>(std::lround(m * m / dE)));
  for (int L : offsets)
    for (int k = 1; k + L <= N; ++k) expect[static_cast<std::size_t>(k + L)] += before[static_cast<std::size_t>(k)];
  for (int k = 1; k <= N; ++k) {
    EXPECT_DOUBLE_EQ(g->Ttot(k), expect[static_cast<std::size_t>(k)] / 2.0) << k;
    EXPECT_EQ(g->AT(k), 0.0) << k;
  }
}

TEST_F(FreeRotor, DensityProgramContinuesWithExactDoublets) {
  struct Case {
    double Emax;
    int Jlast;  // last doublet at or below Emax
  };
  // 1399.3: the topmost pair is m = 37 and the next doublet (38^2) is already above Emax.
  // 69999.3: all 501 grid levels lie below; doublets m = 251..264 follow.
  const Case cases[] = {{1399.3, 37}, {69999.3, 264}};
  for (const Case& c : cases) {
    Console con(Program::Density);
    std::vector<double> e = *E;
    const int count = torsion_level_count(con.ctx, e, c.Emax, 1.0, con.doublets());
    EXPECT_EQ(count, 1 + 2 * c.Jlast) << c.Emax;
    for (int J = 1; J <= c.Jlast + 1; ++J) {
      const std::size_t p = static_cast<std::size_t>(2 * J);
      EXPECT_NEAR(e[p], 1.0 * J * J, 1e-9 * J * J) << J;
      if (J > 250) {
        EXPECT_EQ(e[p], e[p + 1]) << J;  // the added doublets are exact pairs
      }
    }
  }
}

// Levels far beyond the top of the grid, on either side, or not a number, add nothing, and no
// grain offset overflows (an offset at the int limit ran the target grains from the most
// negative int, far outside the arrays).
TEST(HinderedRotorFold, LevelsBeyondTheGridAddNothing) {
  const int N = 6;
  const double dE = 10.0;
  const std::vector<double> E = {0.0, 5.0, 25.0, 1e30, 5.0 - 1e30, std::nan(""), 5.0 + 6.0 * dE};
  Grains g(N);
  for (int k = 1; k <= N; ++k) g.Ttot(k) = k;
  fold_torsion_levels(E, static_cast<int>(E.size()) - 1, dE, N, 2.0, g.Ttot, g.AT);
  // Only the levels at offsets 0 and 2 grains land in the grid.
  for (int k = 1; k <= N; ++k) {
    const double expect = (k + (k > 2 ? k - 2 : 0)) / 2.0;
    EXPECT_EQ(g.Ttot(k), expect) << k;
    EXPECT_EQ(g.AT(k), 0.0) << k;
  }
}

TEST(HinderedRotorFold, ThreeInputFormsOfOneRotorAgree) {
  // n = 3, I = 3 amu A^2, V0 = 400 cm-1, nu = n sqrt(V0 B): each record type derives B and V0
  // from two of nu, I, V0 as the input reader does.
  const int n = 3;
  const double I = 3.0, V0in = 400.0;
  const double nu = n * std::sqrt(V0in * (kBI / I));
  struct Case {
    const char* type;
    double B, V0;
  };
  const Case cases[] = {
      {"HRA", kBI / I, (nu / n) * (nu / n) / (kBI / I)},
      {"HRB", (nu / n) * (nu / n) / V0in, V0in},
      {"HRC", kBI / I, V0in},
  };
  const int N = 3000;
  const double dE = 1.0;
  std::vector<std::vector<double>> levels, counts;
  std::vector<int> imax;
  TorsionWorkspace ws;  // one workspace for the run, as the convolution keeps it
  for (const Case& c : cases) {
    Console con;
    Grains g(N);
    for (int k = 1; k <= N; ++k) g.Ttot(k) = 1.0 + 0.001 * k;
    TorsionFold r;
    levels.push_back(fold(con, cosine_rotor(c.B, c.V0, n), dE, N, g, ws, &r));
    counts.emplace_back(g.Ttot.a.begin() + 1, g.Ttot.a.end());
    imax.push_back(r.count);
    EXPECT_EQ(r.zpe, levels.back()[1]);
  }
  for (std::size_t r = 1; r < 3; ++r) {
    EXPECT_EQ(imax[r], imax[0]) << cases[r].type;
    for (int i = 1; i <= kTorsionGrid; ++i)
      EXPECT_NEAR(levels[r][static_cast<std::size_t>(i)], levels[0][static_cast<std::size_t>(i)],
                  1e-10 * std::max(1.0, levels[0][static_cast<std::size_t>(i)]))
          << cases[r].type << " level " << i;
    for (int k = 0; k < N; ++k)
      EXPECT_NEAR(counts[r][k], counts[0][k], 1e-12 * counts[0][k]) << cases[r].type << " grain " << k + 1;
  }
  EXPECT_GT(imax[0], 40);
}

TEST(HinderedRotorFold, HighThreefoldBarrierApproachesTheHarmonicOscillator) {
  // V0 = 1e5, B = 1, n = 3: three equivalent wells of frequency nu = n sqrt(V0 B). With
  // q = V0/(B n^2) and w = 2v + 1 the asymptotic expansion of the Mathieu levels gives
  //   E_v = nu (v + 1/2) - (B n^2/4) [(w^2 + 1)/8 + (w^3 + 3w)/(128 sqrt(q))] + O(B n^2/q),
  // the harmonic oscillator with its first two anharmonic corrections.
  Console con;
  const double B = 1.0, V0 = 1e5;
  const int n = 3;
  // A grid that ends below the zero-point energy: the rotor stays in its ground state over the
  // whole grid, which folds the counts in at offset 0, divided by the symmetry number (a count
  // of no level at all left every grain empty, the tables NaN).
  const int N = 40;
  const double dE = 10.0;
  Grains g(N);
  g.Ttot.fill(5.0);
  TorsionWorkspace ws;
  TorsionFold r;
  const std::vector<double> E = fold(con, cosine_rotor(B, V0, n), dE, N, g, ws, &r);
  const double nu = n * std::sqrt(V0 * B);
  for (int v = 0; v <= 3; ++v) {
    const double q = V0 / (B * n * n), w = 2.0 * v + 1.0;
    const double Ev =
        nu * (v + 0.5) - B * n * n / 4.0 * ((w * w + 1.0) / 8.0 + (w * w * w + 3.0 * w) / (128.0 * std::sqrt(q)));
    for (int well = 1; well <= 3; ++well)
      EXPECT_NEAR(E[static_cast<std::size_t>(3 * v + well)], Ev, 2e-3) << "v=" << v << " well " << well;
  }
  EXPECT_NEAR(r.zpe, nu / 2.0, 0.6);
  EXPECT_EQ(r.count, 1);
  for (int k = 1; k <= N; ++k) {
    EXPECT_EQ(g.Ttot(k), 5.0 / 3.0) << k;
    EXPECT_EQ(g.AT(k), 0.0) << k;
  }
  EXPECT_EQ(con.out.str(),
            "           Torsional potential:  Vmax (cm-1) = 100000.0 ; Vmin (cm-1) =      0.0 ; zpe (cm-1) = 473.8\n");
}

TEST(HinderedRotorFold, PhaseOfOneSymmetryPeriodLeavesTheLevels) {
  // A two-term threefold potential with a threefold B(phi) of its own phase.
  const std::vector<double> vc = {300.0, 40.0}, bc = {2.0, 0.1};
  std::vector<std::vector<double>> levels;
  std::vector<int> imax;
  std::vector<double> vmax, vmin;
  TorsionWorkspace ws;
  for (double phase : {0.3, 0.3 + 2.0 * kPi / 3.0}) {
    Console con(Program::Density);
    Grains g(4000);
    g.Ttot(1) = 1.0;
    TorsionFold r;
    levels.push_back(fold(con, hrd_rotor("VHRD1", 3, phase, vc, "BHRD1", 3, 0.2, bc, 3), 2.0, 4000, g, ws, &r));
    imax.push_back(r.count);
    vmax.push_back(ws.Vmax);
    vmin.push_back(ws.Vmin);
  }
  EXPECT_EQ(imax[1], imax[0]);
  EXPECT_NEAR(vmax[1], vmax[0], 1e-9);
  EXPECT_NEAR(vmin[1], vmin[0], 1e-9);
  for (int i = 1; i <= kTorsionGrid; ++i)
    EXPECT_NEAR(levels[1][static_cast<std::size_t>(i)], levels[0][static_cast<std::size_t>(i)],
                1e-9 * std::max(1.0, levels[0][static_cast<std::size_t>(i)]))
        << i;
}

// ---------------------------------------------------------------- against a plane-wave basis

using cplx = std::complex<double>;
using Fourier = std::map<int, cplx>;  // f(phi) = sum_k f_k e^{i k phi}

void add_cos(Fourier& f, double a, int k, double alpha) {  // a cos(k (phi + alpha))
  f[k] += a / 2.0 * std::exp(cplx(0, k * alpha));
  f[-k] += a / 2.0 * std::exp(cplx(0, -k * alpha));
}
void add_sin(Fourier& f, double a, int k, double alpha) {  // a sin(k (phi + alpha))
  f[k] += a / cplx(0, 2) * std::exp(cplx(0, k * alpha));
  f[-k] -= a / cplx(0, 2) * std::exp(cplx(0, -k * alpha));
}
cplx coef(const Fourier& f, int k) {
  auto it = f.find(k);
  return it == f.end() ? cplx(0) : it->second;
}

// Eigenvalues of a real symmetric matrix (row-major, order n) by cyclic Jacobi rotations.
std::vector<double> jacobi(std::vector<double> a, int n) {
  auto at = [&](int i, int j) -> double& { return a[static_cast<std::size_t>(i * n + j)]; };
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0.0, diag = 0.0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) (i == j ? diag : off) += at(i, j) * at(i, j);
    if (off <= 1e-30 * diag) break;
    for (int p = 0; p < n; ++p)
      for (int q = p + 1; q < n; ++q) {
        const double apq = at(p, q);
        if (apq == 0.0) continue;
        const double theta = (at(q, q) - at(p, p)) / (2.0 * apq);
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (int k = 0; k < n; ++k) {
          const double akp = at(k, p), akq = at(k, q);
          at(k, p) = c * akp - s * akq;
          at(k, q) = s * akp + c * akq;
        }
        for (int k = 0; k < n; ++k) {
          const double apk = at(p, k), aqk = at(q, k);
          at(p, k) = c * apk - s * aqk;
          at(q, k) = s * apk + c * aqk;
        }
      }
  }
  std::vector<double> w(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) w[static_cast<std::size_t>(i)] = at(i, i);
  std::sort(w.begin(), w.end());
  return w;
}

// Levels of -d/dphi B d/dphi + V in the basis e^{i m phi}, |m| <= M:
// <m|H|m'> = V_{m-m'} + m m' B_{m-m'}. A complex Hermitian matrix is diagonalised as the real
// symmetric [[Re, -Im], [Im, Re]], whose eigenvalues are those of H, each twice.
std::vector<double> plane_wave_levels(const Fourier& V, const Fourier& B, int M) {
  const int n = 2 * M + 1;
  bool complex = false;
  for (const Fourier* f : {&V, &B})
    for (const auto& [k, c] : *f) complex = complex || c.imag() != 0.0;
  const int r = complex ? 2 * n : n;
  std::vector<double> a(static_cast<std::size_t>(r * r), 0.0);
  auto at = [&](int i, int j) -> double& { return a[static_cast<std::size_t>(i * r + j)]; };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const int m = i - M, mp = j - M;
      const cplx h = coef(V, m - mp) + static_cast<double>(m * mp) * coef(B, m - mp);
      at(i, j) = h.real();
      if (complex) {
        at(i + n, j + n) = h.real();
        at(i, j + n) = -h.imag();
        at(i + n, j) = h.imag();
      }
    }
  const std::vector<double> w = jacobi(a, r);
  if (!complex) return w;
  std::vector<double> levels;
  for (std::size_t i = 0; i < w.size(); i += 2) levels.push_back(w[i]);
  return levels;
}

TEST(HinderedRotorLevels, AgreeWithAPlaneWaveBasis) {
  struct Case {
    const char* name;
    NonRigidTorsion t;
    Fourier V, B;
  };
  std::vector<Case> cases;
  {
    // Two-term twofold "Vhrd1" and a varying B(phi), no phases: a real basis problem.
    Case c{"Vhrd1 with Bhrd1", hrd_rotor("VHRD1", 2, 0.0, {250.0, -60.0}, "BHRD1", 2, 0.0, {1.5, 0.12}, 2), {}, {}};
    c.V[0] += 125.0 - 30.0;
    add_cos(c.V, -125.0, 2, 0.0);
    add_cos(c.V, 30.0, 4, 0.0);
    c.B[0] += 1.5;
    add_cos(c.B, 0.12, 2, 0.0);
    cases.push_back(std::move(c));
  }
  {
    // "Vhrd3" with its sines, and phases on both functions: a complex Hermitian basis problem.
    const double a = 0.4, b = -0.9;
    Case c{"Vhrd3 with phases",
           hrd_rotor("Vhrd3", 1, a, {100.0, 80.0, -20.0, 35.0, 10.0}, "Bhrd1", 1, b, {0.9, 0.05, -0.02}, 1),
           {},
           {}};
    c.V[0] += 100.0;
    add_cos(c.V, 80.0, 1, a);
    add_cos(c.V, -20.0, 2, a);
    add_sin(c.V, 35.0, 1, a);
    add_sin(c.V, 10.0, 2, a);
    c.B[0] += 0.9;
    add_cos(c.B, 0.05, 1, b);
    add_cos(c.B, -0.02, 2, b);
    cases.push_back(std::move(c));
  }
  TorsionWorkspace ws;
  for (Case& c : cases) {
    Console con;
    Grains g(100);
    const std::vector<double> E = fold(con, c.t, 10.0, 100, g, ws);
    const std::vector<double> pw = plane_wave_levels(c.V, c.B, 36);
    for (int i = 1; i <= 30; ++i) {
      const double ref = pw[static_cast<std::size_t>(i - 1)] - ws.Vmin;  // grid levels count from Vmin
      EXPECT_NEAR(E[static_cast<std::size_t>(i)], ref, 1e-10 * std::fabs(ref)) << c.name << " level " << i;
    }
  }
}

}  // namespace
}  // namespace tq
