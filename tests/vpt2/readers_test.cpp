// The readers on the real outputs and the CFOUR fixtures: the numbers against what the files
// print (read here by eye from the files, not by the readers), the mode order of the input, the
// transition state's couplings, and the fundamentals recomputed from what the input will hold.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "vpt2/imported.h"
#include "vpt2_fixtures.h"

namespace tq::vpt2test {
namespace {

using namespace vpt2;

// The input's recomputed fundamental of input mode k (1-based) against a printed value.
double deviation(const ImportCheck& c, int k, double printed) {
  return c.modes[static_cast<std::size_t>(k - 1)].on_footing - printed;
}

TEST(GaussianReader, MethanolOlderBlockInDescendingOrder) {
  const Vpt2Block b = read(fixture("ch3oh-freq.g09"));
  EXPECT_EQ(b.program, Program::Gaussian);
  EXPECT_EQ(b.program_text, "Gaussian 09 A.02");
  EXPECT_EQ(b.method, "# B3LYP/6-31G* Freq=Anharmonic");
  EXPECT_EQ(b.line, 7874);
  ASSERT_EQ(b.modes.size(), 12u);
  EXPECT_FALSE(b.imaginary_mode());
  // The anharmonic section runs in descending frequency; the harmonic section, ascending, gives
  // the fourth decimal: anharmonic mode 1 is harmonic mode 12.
  EXPECT_EQ(b.modes[0].omega, 3755.2028);
  EXPECT_EQ(b.modes[0].also, "harmonic 12");
  EXPECT_EQ(b.modes[11].omega, 346.5014);
  EXPECT_EQ(b.modes[11].also, "harmonic 1");
  // Entries on both sides of the seams of the five-column blocks, and their symmetric partners.
  EXPECT_EQ(b.x(0, 0), -92.753);
  EXPECT_EQ(b.x(4, 4), -1.603);
  EXPECT_EQ(b.x(5, 5), 2.061);
  EXPECT_EQ(b.x(6, 3), -167.640);
  EXPECT_EQ(b.x(3, 6), -167.640);
  EXPECT_EQ(b.x(11, 0), -3.344);
  EXPECT_EQ(b.x(11, 9), 8.920);
  EXPECT_EQ(b.x(11, 10), 3.374);
  EXPECT_EQ(b.x(11, 11), -26.728);

  // Modes 2-5 are in Fermi resonance: compared with E(depert.), the table's value kept beside it.
  const double depert[] = {2990.146, 2891.196, 2754.999, 1487.026};
  const double after[] = {2963.398, 2875.642, 2727.090, 1489.342};
  for (int k = 0; k < 12; ++k) {
    const bool in_resonance = k >= 1 && k <= 4;
    EXPECT_EQ(b.modes[static_cast<std::size_t>(k)].resonance, in_resonance) << k + 1;
    if (in_resonance) {
      EXPECT_EQ(*b.modes[static_cast<std::size_t>(k)].printed_fundamental, depert[k - 1]);
      EXPECT_EQ(*b.modes[static_cast<std::size_t>(k)].after_resonance, after[k - 1]);
    }
  }

  // The fundamentals as Gaussian prints them ("Fundamental Bands", E(depert.) for 2-5): the
  // input's own recomputed ones agree within 0.002 cm-1.
  const ImportedModes m = order_modes(b);
  const ImportCheck c = check_import(b, m);
  const double printed[] = {3556.926, 2990.146, 2891.196, 2754.999, 1487.026, 1499.661,
                            1402.247, 1355.041, 1157.638, 1078.030, 1041.258, 295.291};
  for (int k = 1; k <= 12; ++k) EXPECT_LE(std::fabs(deviation(c, k, printed[k - 1])), 0.002) << "mode " << k;
  EXPECT_TRUE(c.passes());
  // ZPEtot = 11080.28348 holds x0 = 5.29579 and the fundamentals after the resonance treatment,
  // whose four shifts come back as a quarter of their sum.
  const double shifts = (2990.146 - 2963.398) + (2891.196 - 2875.642) + (2754.999 - 2727.090) + (1487.026 - 1489.342);
  EXPECT_NEAR(*b.zero_point.value, 11080.28348 - 5.29579 + 0.25 * shifts, 1e-9);
  EXPECT_TRUE(b.zero_point.comparable);
  EXPECT_LE(std::fabs(*c.zero_point_difference), 0.002);
}

TEST(GaussianReader, TransitionStateOfTheNewerBlock) {
  const Vpt2Block b = read(fixture("ts_taup_anh_b2.log"));
  EXPECT_EQ(b.program_text, "Gaussian 16 C.02");
  // The route of the job step that did the VPT2, its wrapped lines joined.
  EXPECT_EQ(b.method, "#N Geom=AllCheck Guess=TCheck SCRF=Check GenChk UB2PLYPD3(FC)/CC-pVTZ Freq");
  EXPECT_EQ(b.heading, "Total Anharmonic X Matrix (in cm^-1)");
  ASSERT_EQ(b.modes.size(), 12u);
  ASSERT_EQ(b.imaginary_mode(), 11);
  // (A) 12 is (H) 1, the imaginary mode printed negative; (A) 1 is (H) 12.
  EXPECT_EQ(b.modes[11].omega_text, "-1020.0226");
  EXPECT_EQ(b.modes[11].also, "harmonic 1");
  EXPECT_EQ(b.modes[0].omega, 3793.1516);
  EXPECT_EQ(b.modes[0].also, "harmonic 12");

  const ImportedModes m = order_modes(b);
  ASSERT_EQ(m.n(), 11);
  EXPECT_EQ(m.wF, 1020.0226);
  EXPECT_EQ(m.xFF, -317.476);
  // Row 12 of the total matrix: the couplings as Gaussian prints them, i X(k,F), taken unchanged.
  const std::vector<double> couplings = {-9.85709, 31.7767,  35.6694,  896.438,  163.182, 14.8274,
                                         4.16725,  -116.552, -89.2065, -118.815, -30.8113};
  EXPECT_EQ(m.XI, couplings);
  EXPECT_NEAR(std::accumulate(m.XI.begin(), m.XI.end(), 0.0), 780.819, 5e-4);
  for (int k = 0; k < 11; ++k) EXPECT_EQ(m.source[static_cast<std::size_t>(k)], k);

  const ImportCheck c = check_import(b, m);
  // Mode 4: the formula gives 1997.33; Gaussian prints E(depert.) 2445.543, which adds 1/2 x_4F.
  EXPECT_NEAR(c.modes[3].recomputed, 1997.3246, 5e-5);
  EXPECT_NEAR(c.modes[3].on_footing, 2445.5436, 5e-5);
  EXPECT_EQ(*c.modes[3].printed, 2445.543);
  EXPECT_TRUE(c.modes[3].resonance);
  // Every real mode on that footing, and the imaginary mode's printed -1264.566.
  EXPECT_LE(c.largest, 0.002);
  ASSERT_TRUE(c.reaction);
  EXPECT_EQ(*c.reaction->printed, -1264.566);
  EXPECT_LE(std::fabs(*c.reaction->difference), 0.002);
  // wF - 1/2 sum XI = 1020.0226 - 390.40943.
  EXPECT_NEAR(*c.barrier_frequency, 629.61317, 1e-9);
  EXPECT_FALSE(b.zero_point.comparable);
  EXPECT_TRUE(c.passes());
}

TEST(OrcaReader, FuranInZeroBasedVibrationalNumbers) {
  const Vpt2Block b = read(fixture("furan-orca6.out"));
  EXPECT_EQ(b.program, Program::Orca);
  EXPECT_EQ(b.program_text, "ORCA 6.1.0");
  EXPECT_EQ(b.method, "! B3LYP/G def2-SVP  DefGrid3 ExtremeSCF VPT2");
  ASSERT_EQ(b.modes.size(), 21u);
  // Vibrational index 0 is the lowest harmonic frequency, not the 3N numbering of the IR table
  // (where 616.27 is mode 6).
  EXPECT_EQ(b.modes[0].number, 0);
  EXPECT_EQ(b.modes[0].omega, 616.272);
  EXPECT_EQ(b.modes[20].omega, 3283.174);
  EXPECT_EQ(b.x(20, 19), -85.40050);
  EXPECT_EQ(b.x(0, 0), 0.38920);
  EXPECT_EQ(b.x(0, 1), 0.65481);
  // "possible Type I/II resonance": modes 12 (2 x 0), 15 (0 + 7, 3 + 3, ...), 16 (2 + 4).
  std::vector<int> resonant;
  for (const SourceMode& s : b.modes)
    if (s.resonance) resonant.push_back(s.number);
  EXPECT_EQ(resonant, (std::vector<int>{12, 15, 16}));

  const ImportedModes m = order_modes(b);
  // Descending frequency: input mode 1 is ORCA's 20, mode 21 its 0.
  for (int k = 0; k < 21; ++k)
    EXPECT_EQ(b.modes[static_cast<std::size_t>(m.source[static_cast<std::size_t>(k)])].number, 20 - k);
  EXPECT_EQ(m.x(0, 1), -85.40050);
  const ImportCheck c = check_import(b, m);
  EXPECT_LE(c.largest, 0.002);
  EXPECT_NEAR(*b.zero_point.value, 15380.905 - 195.491, 1e-9);
  EXPECT_LE(std::fabs(*c.zero_point_difference), 0.002);
}

TEST(CfourReader, WaterNumberedAfterTheExternalCoordinates) {
  const Vpt2Block b = read(fixture("water-cfour.out"));
  EXPECT_EQ(b.program, Program::Cfour);
  EXPECT_EQ(b.method, "*CFOUR(CALC=CCSD(T),BASIS=PVTZ,VIB=FINDIF,ANHARM=VIBROT)");
  const ImportedModes m = order_modes(b);
  // CFOUR's 7, 8, 9 ascend; the input descends: the antisymmetric stretch, the symmetric one, the
  // bend, and the matrix of examples/water (w1 = 3832.17, w2 = 1648.47, w3 = 3942.53) follows.
  EXPECT_EQ(m.omega, (std::vector<double>{3942.53, 3832.17, 1648.47}));
  EXPECT_EQ(m.x(0, 0), -47.566);   // x33
  EXPECT_EQ(m.x(0, 1), -165.824);  // x13
  EXPECT_EQ(m.x(0, 2), -20.332);   // x23
  EXPECT_EQ(m.x(1, 1), -42.576);   // x11
  EXPECT_EQ(m.x(1, 2), -15.933);   // x12
  EXPECT_EQ(m.x(2, 2), -16.813);   // x22
  const ImportCheck c = check_import(b, m);
  EXPECT_LE(c.largest, 0.0001);
  // CFOUR's zero-point energy may hold the constant term: shown, not compared.
  EXPECT_FALSE(b.zero_point.comparable);
  EXPECT_FALSE(c.zero_point_difference);
}

// The worked example of docs/input.md, printed as CFOUR prints a transition state: the input
// must take exactly the records the reference derives by hand.
TEST(CfourReader, TransitionStateGivesTheWorkedExample) {
  const Vpt2Block b = read(fixture("ahb-ts-cfour.out"));
  EXPECT_FALSE(b.couplings_printed_real);
  const ImportedModes m = order_modes(b);
  ASSERT_EQ(m.n(), 3);
  EXPECT_EQ(m.omega, (std::vector<double>{2010.0, 655.0, 655.0}));
  // Equal frequencies keep CFOUR's order: 7 before 8.
  EXPECT_EQ(b.modes[static_cast<std::size_t>(m.source[1])].number, 7);
  EXPECT_EQ(b.modes[static_cast<std::size_t>(m.source[2])].number, 8);
  EXPECT_EQ(m.x(0, 0), -21.3);
  EXPECT_EQ(m.x(0, 1), -9.8);
  EXPECT_EQ(m.x(0, 2), -9.8);
  EXPECT_EQ(m.x(1, 1), -3.1);
  EXPECT_EQ(m.x(1, 2), 2.6);
  EXPECT_EQ(m.x(2, 2), -3.1);
  EXPECT_EQ(m.wF, 1890.0);
  EXPECT_EQ(m.xFF, -85.4);
  // X(k,F) = -38.6i, 12.4i, 12.4i: XI = 38.6, -12.4, -12.4.
  EXPECT_EQ(m.XI, (std::vector<double>{38.6, -12.4, -12.4}));
  const ImportCheck c = check_import(b, m);
  EXPECT_NEAR(*c.barrier_frequency, 1883.1, 1e-9);
  // CFOUR's fundamentals are the real parts: the input's recomputed ones, 1957.6 and 645.2.
  EXPECT_NEAR(c.modes[0].on_footing, 1957.6, 1e-9);
  EXPECT_NEAR(c.modes[1].on_footing, 645.2, 1e-9);
  EXPECT_TRUE(c.passes());
}

TEST(Readers, ProgramToldFromTheContent) {
  EXPECT_EQ(detect_program(fixture("ch3oh-freq.g09")), Program::Gaussian);
  EXPECT_EQ(detect_program(fixture("ts_taup_anh_b2.log")), Program::Gaussian);
  EXPECT_EQ(detect_program(fixture("furan-orca6.out")), Program::Orca);
  EXPECT_EQ(detect_program(fixture("water-cfour.out")), Program::Cfour);
  EXPECT_FALSE(detect_program(source_from_text("notes.txt", "a plain text\nof two lines\n")));
  EXPECT_EQ(program_named("Gaussian"), Program::Gaussian);
  EXPECT_EQ(program_named("ORCA"), Program::Orca);
  EXPECT_FALSE(program_named("molpro"));
}

// Two jobs in one file: the last complete one is read, the console is told, and --job picks.
TEST(Readers, SeveralJobsInOneFile) {
  const SourceText one = fixture("ch3oh-freq.g09");
  SourceText two = one;
  two.lines.insert(two.lines.end(), one.lines.begin(), one.lines.end());
  const int second = one.count() + 7874;
  Vpt2Block b = read(two);
  EXPECT_EQ(b.job, 2);
  EXPECT_EQ(b.jobs, 2);
  EXPECT_EQ(b.line, second);
  ASSERT_FALSE(b.notes.empty());
  EXPECT_NE(b.notes.front().find("2 VPT2 blocks (lines 7874, " + std::to_string(second) + ")"), std::string::npos);
  b = read_vpt2(two, std::nullopt, 1);
  EXPECT_EQ(b.line, 7874);
  EXPECT_EQ(b.x(6, 3), -167.640);

  // The second job cut off inside its matrix (a job still running): the first is read.
  SourceText cut = two;
  cut.lines.resize(static_cast<std::size_t>(second + 5));
  b = read(cut);
  EXPECT_EQ(b.job, 1);
  EXPECT_NE(b.notes.front().find("block 2 (line " + std::to_string(second) + ") is cut off by the end of the file"),
            std::string::npos)
      << b.notes.front();
  // Asked for by --job, the cut block is refused.
  EXPECT_THROW(read_vpt2(cut, std::nullopt, 2), CutOff);
  try {
    read_vpt2(two, std::nullopt, 3);
    ADD_FAILURE();
  } catch (const ToolError& e) {
    EXPECT_NE(std::string(e.what()).find("--job 3: "), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("holds 2 VPT2 blocks"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace tq::vpt2test
