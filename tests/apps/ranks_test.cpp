// The same small inputs walked on 1, 2 and 4 ranks (one energy window per rank): the
// joined curves must agree with each other and with exact counts.
//
// The coupled modes are harmonic (every x_ij = 0) with frequencies that are whole numbers
// of grains, so every state energy is the lower edge of its grain and a Beyer-Swinehart
// count on the grain grid is the exact number of states per grain. The density program's
// sum of states and partition function, and the transition-state program's cumulative
// reaction probability (parabolic barrier: XI = 0, xFF = 0), are compared with values
// computed here from that count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "apps/job_runner.h"

namespace {

using namespace tq_test;

constexpr double kC2 = 1.4387752;       // second radiation constant, cm K
constexpr double kLadder = 1.05631305;  // ratio of successive temperatures of the tables
constexpr double kPi = 3.141592653589793;

// ----------------------------------------------------------------------------------------
// The system: four harmonic modes on a 50 cm-1 grid up to 10000 cm-1. The frequencies are
// 14, 23, 32 and 62 grains; their combinations fill the grid unevenly (neighbouring grains
// often hold 2 and 7 states), so a curve shifted by one grain anywhere is far off.
constexpr double kDE = 50.0;
constexpr double kEmax2 = 10000.0;
const std::vector<double> kFreq = {700.0, 1150.0, 1600.0, 3100.0};
constexpr int kWalkers = 8;
constexpr int kImax1 = static_cast<int>(kEmax2 / kDE) + 1;  // fine rows reach Emax2

// Transition state: barriers with zero-point energies, in cm-1, and the imaginary frequency.
constexpr double kVf = 3000.0, kVr = 4000.0, kVlow = 3000.0;
constexpr double kWF = 1200.0;

// Number of grains of the joined curve with equal ("COST") windows.
int cost_ngrains(int nwind) {
  const int ng = static_cast<int>(kEmax2 / kDE + 2.0);
  const int chunk = (ng + nwind - 1) / nwind;
  return chunk * nwind;
}

// Beyer-Swinehart: c[k] is the number of states of energy exactly k dE (grain k+1).
std::vector<double> beyer_swinehart(int ngrains) {
  std::vector<double> c(ngrains, 0.0);
  c[0] = 1.0;
  for (double f : kFreq) {
    const int s = static_cast<int>(std::lround(f / kDE));
    for (int k = s; k < ngrains; ++k) c[k] += c[k - s];
  }
  return c;
}

// Parabolic-barrier tunnelling probability at energy de above the barrier top.
double parabolic(double de) { return 1.0 / (1.0 + std::exp(-2.0 * kPi * de / kWF)); }

// N(E_i) of the coupled modes for grains i = 1..ngrains: every grain j <= i contributes its
// states, all at the grain's energy (j-1) dE, times the tunnelling probability of the rest.
std::vector<double> exact_crp(const std::vector<double>& c) {
  const int ng = static_cast<int>(c.size());
  std::vector<double> n(ng, 0.0);
  for (int i = 0; i < ng; ++i)
    for (int j = 0; j <= i; ++j)
      if (c[j] > 0.0) n[i] += c[j] * parabolic(i * kDE - kVlow - j * kDE);
  return n;
}

int ladder_index(double t) { return static_cast<int>(std::lround(std::log(t) / std::log(kLadder))) + 1; }

// ----------------------------------------------------------------------------------------
// Input files.
std::string coupled_modes_block() {
  std::ostringstream s;
  s << kFreq.size() << " 0 0 We\n";
  for (double f : kFreq) s << f << " ";
  s << "\nUPPER\n";
  for (size_t i = 0; i < kFreq.size(); ++i) {
    for (size_t j = i; j < kFreq.size(); ++j) s << "0.0 ";
    s << "\n";
  }
  s << "0 AMUA\n";
  s << kDE << " " << kImax1 << " " << kImax1 + 2 << " " << kEmax2 << "\n";
  return s.str();
}

std::string parallel_block() {
  std::ostringstream s;
  s << "---- parallel parameters ----\n" << kWalkers << "\n30.0\n0.8\n0\n0\nCOST\n";
  return s.str();
}

std::string density_input() {
  return "HARM\nfour harmonic modes\nwalked on 1, 2 and 4 ranks\n" + coupled_modes_block() + "NOSTART harm.chk\n" +
         parallel_block();
}

std::string transition_state_input() {
  std::ostringstream s;
  s << "HARMTS\nharmonic transition state, parabolic barrier\nwalked on 1, 2 and 4 ranks\n"
    << coupled_modes_block() << "NOSTART harmts.chk\nVPT2\n"
    << kVf << " " << kVr << " CM\n"
    << kWF << " 0.0\n0.0 0.0 0.0 0.0\n"
    << parallel_block();
  return s.str();
}

// ----------------------------------------------------------------------------------------
// ----------------------------------------------------------------------------------------
struct Curves {
  int status = -1;
  std::string console;
  std::vector<double> count;                 // per grain, 1-based grain i at index i-1: DS * dE
  std::vector<double> sum;                   // per grain: the running sum (sum of states or N(E))
  std::vector<std::vector<double>> thermal;  // rows: index, T, Q, C/R, H/R, S/R
};

// Where one program takes its input and leaves its two tables.
struct Program {
  std::string path, input_name, stem;
  std::string table_ext, table_header;      // per-grain density and running sum
  std::string thermal_ext, thermal_header;  // partition function over the temperature ladder
};

const Program kDensityProgram{TQ_QUORVELANT,
                              "quorvelant.dat",
                              "HARM",
                              ".dens",
                              "       No.     (cm-1)   Density   Sum",
                              ".qvib",
                              "   INDEX     T(K)       Q       C/R      H/R      S/R"};
const Program kTransitionStateProgram{
    TQ_TALLIMOR,
    "tallimor.dat",
    "HARMTS",
    ".crp",
    "       No.     (cm-1)   Density   Sum(E=0 at reactant ZPE in exothermic direction)",
    ".qcrp",
    "   INDEX     T(K)       Q(T)    C/R      H/R      S/R"};

Curves run(const Program& p, const std::string& input, int ranks) {
  const fs::path dir = scratch_dir("ranks-" + p.stem + "-" + std::to_string(ranks));
  write_file(dir / p.input_name, input);
  const JobResult job = run_job(p.path, ranks, dir);
  Curves c;
  c.status = job.status;
  c.console = job.output;
  const auto rows = table_after(read_file(dir / (p.stem + p.table_ext)), p.table_header, 4);
  for (int k = 0; k < static_cast<int>(rows.size()) && k < kImax1; ++k) {
    c.count.push_back(rows[k][2] * kDE);
    c.sum.push_back(rows[k][3]);
  }
  c.thermal = table_after(read_file(dir / (p.stem + p.thermal_ext)), p.thermal_header, 6);
  return c;
}

// ----------------------------------------------------------------------------------------
// Tolerances, from the walk's statistics. ln g of a window is exact only up to the error
// the walk leaves when its stages stop at 80 % flatness: about 1 % per grain in one
// window. Each further window is chained to the one below at a single grain and inherits
// that grain's error. Repeated runs of these inputs with different seed modifiers (8 to
// 16 per rank count and program) give standard deviations of the sum of states and of
// N(E) at the top of the grid of 0.9-1.3 % on one rank, 1.5-2.5 % on two and 1.3-3.8 % on
// four, a mean excess of up to 3 % on four ranks (about one per cent per chained window),
// and no run beyond 2.9 %, 4.2 % and 8.9 %. Each tolerance is about three standard
// deviations plus that excess.
double sum_tolerance(int ranks) { return ranks == 1 ? 0.04 : ranks == 2 ? 0.07 : 0.11; }
// A single grain: the largest error of any populated grain in those runs was 9 % on one
// or two ranks and 17 % on four. One grain of shift turns 7 states into 2 or 3.
double grain_tolerance(int ranks) { return ranks == 4 ? 0.25 : 0.18; }
// Q up to 2000 K: at 2000 K the states up to about 8000 cm-1 matter, so the chained
// windows do too; the same runs stayed within 2.3 % on one or two ranks and 3.9 % on four.
double q_tolerance(int ranks) { return ranks == 4 ? 0.07 : 0.04; }

constexpr int kRanks[] = {1, 2, 4};

// Every grain of the program's per-grain counts: populated exactly where states are, and
// within the per-grain tolerance of the exact count.
void expect_grains_match(const std::vector<double>& got, const std::vector<double>& exact, int ranks,
                         const char* what) {
  int wrong = 0;
  for (size_t k = 0; k < got.size(); ++k) {
    const bool ok = exact[k] > 0.0 ? std::fabs(got[k] / exact[k] - 1.0) <= grain_tolerance(ranks) : got[k] == 0.0;
    if (!ok && ++wrong <= 5)
      ADD_FAILURE() << what << " on " << ranks << " ranks: grain " << k + 1 << " at " << k * kDE << " cm-1 holds "
                    << exact[k] << ", the program " << got[k];
  }
  EXPECT_EQ(wrong, 0) << what << " on " << ranks << " ranks: grains off";
}

TEST(RankAgreement, DensityProgramHarmonicModesMatchBeyerSwinehartOnEveryRankCount) {
  if (kSanitizerBuild) GTEST_SKIP() << "statistical end-to-end runs are too slow in a sanitizer build";
  std::map<int, Curves> by_ranks;
  for (int ranks : kRanks) {
    SCOPED_TRACE("ranks = " + std::to_string(ranks));
    Curves c = run(kDensityProgram, density_input(), ranks);
    ASSERT_EQ(c.status, 0) << c.console;
    ASSERT_EQ(static_cast<int>(c.sum.size()), kImax1);
    const int nrep = cost_ngrains(ranks) - 1;  // grains of the partition-function sum
    const std::vector<double> exact = beyer_swinehart(nrep);

    // Grain 1 holds the zero-point state alone and fixes the scale: absolute counts.
    EXPECT_DOUBLE_EQ(c.sum[0], 1.0);
    expect_grains_match(c.count, std::vector<double>(exact.begin(), exact.begin() + kImax1), ranks, "density program");

    double total = 0.0;
    for (int k = 0; k < kImax1; ++k) {
      total += exact[k];
      if (k % 40 == 39) {
        EXPECT_NEAR(c.sum[k] / total, 1.0, sum_tolerance(ranks))
            << ranks << " ranks: sum of states below " << (k + 1) * kDE << " cm-1: program " << c.sum[k] << ", exact "
            << total;
      }
    }

    // Partition function: the state energies are the grain energies, so the grain
    // introduces no error at all; the program's sum stops at the top of the grid, which
    // the analytic product of oscillators does not. Both comparisons are made.
    ASSERT_EQ(c.thermal.size(), 150u);
    for (double t_aim : {300.0, 1000.0, 2000.0}) {
      const int j = ladder_index(t_aim);
      const double t = std::pow(kLadder, j - 1);
      ASSERT_NEAR(c.thermal[j - 1][1], t, 1e-4 * t);
      double q_analytic = 1.0, q_grid = 0.0;
      for (double f : kFreq) q_analytic /= 1.0 - std::exp(-kC2 * f / t);
      for (int k = 0; k < nrep; ++k) q_grid += exact[k] * std::exp(-kC2 * k * kDE / t);
      const double truncation = 1.0 - q_grid / q_analytic;  // states above the grid
      const double q = c.thermal[j - 1][2];
      EXPECT_NEAR(q / q_grid, 1.0, q_tolerance(ranks))
          << ranks << " ranks, " << t << " K: Q " << q << ", grid sum " << q_grid;
      EXPECT_NEAR(q / q_analytic, 1.0, q_tolerance(ranks) + truncation)
          << ranks << " ranks, " << t << " K: Q " << q << ", product of oscillators " << q_analytic;
    }
    by_ranks[ranks] = std::move(c);
  }

  // The rank counts among themselves: one rank has no chaining and is the most accurate.
  for (int ranks : {2, 4})
    for (int k = 39; k < kImax1; k += 40)
      EXPECT_NEAR(by_ranks[ranks].sum[k] / by_ranks[1].sum[k], 1.0, sum_tolerance(ranks) + sum_tolerance(1))
          << "sum of states below " << (k + 1) * kDE << " cm-1 on " << ranks << " ranks and on 1";
}

TEST(RankAgreement, TransitionStateHarmonicModesParabolicBarrierMatchExactCrpOnEveryRankCount) {
  if (kSanitizerBuild) GTEST_SKIP() << "statistical end-to-end runs are too slow in a sanitizer build";
  std::map<int, Curves> by_ranks;
  for (int ranks : kRanks) {
    SCOPED_TRACE("ranks = " + std::to_string(ranks));
    Curves c = run(kTransitionStateProgram, transition_state_input(), ranks);
    ASSERT_EQ(c.status, 0) << c.console;
    ASSERT_EQ(static_cast<int>(c.sum.size()), kImax1);
    const int ng = cost_ngrains(ranks);
    const std::vector<double> states = beyer_swinehart(ng);
    const std::vector<double> crp = exact_crp(states);

    // Increments of N(E) per grain, as the program convolves and reports them.
    std::vector<double> dn(ng);
    dn[0] = crp[0];
    for (int i = 1; i < ng; ++i) dn[i] = std::max(0.0, crp[i] - crp[i - 1]);

    // Deep below the barrier only the lowest, exactly normalised grains contribute, so
    // N(E) there checks the tunnelling formula and the energy origin to print precision.
    for (double e : {0.0, 1000.0, 2000.0}) {
      const int k = static_cast<int>(std::lround(e / kDE));
      EXPECT_NEAR(c.sum[k] / crp[k], 1.0, 2e-3)
          << ranks << " ranks: N(" << e << ") " << c.sum[k] << ", exact " << crp[k];
    }
    // Above the barrier N(E) is a smoothed sum of states at E - Vlow.
    for (int k = 59; k < kImax1; k += 40)
      EXPECT_NEAR(c.sum[k] / crp[k], 1.0, sum_tolerance(ranks))
          << ranks << " ranks: N(" << k * kDE << ") " << c.sum[k] << ", exact " << crp[k];
    // Every increment: the tunnelling smooths the count, so no grain is empty and each is
    // an average over several grains of states.
    for (int k = 0; k < kImax1; ++k) {
      if (dn[k] > 1e-3) {
        EXPECT_NEAR(c.count[k] / dn[k], 1.0, grain_tolerance(ranks)) << ranks << " ranks: grain " << k + 1;
      }
    }

    // Thermal partition function of the transition state from the same increments, with
    // energies from its zero-point level (Vlow above the bottom of the grid).
    ASSERT_EQ(c.thermal.size(), 150u);
    for (double t_aim : {1000.0, 2000.0}) {
      const int j = ladder_index(t_aim);
      const double t = std::pow(kLadder, j - 1);
      double q = 0.0;
      for (int i = 0; i < ng; ++i) q += dn[i] * std::exp(-kC2 * (i * kDE - kVlow) / t);
      EXPECT_NEAR(c.thermal[j - 1][2] / q, 1.0, q_tolerance(ranks))
          << ranks << " ranks, " << t << " K: Q " << c.thermal[j - 1][2] << ", exact " << q;
    }
    by_ranks[ranks] = std::move(c);
  }
  for (int ranks : {2, 4})
    for (int k = 59; k < kImax1; k += 40)
      EXPECT_NEAR(by_ranks[ranks].sum[k] / by_ranks[1].sum[k], 1.0, sum_tolerance(ranks) + sum_tolerance(1))
          << "N(" << k * kDE << ") on " << ranks << " ranks and on 1";
}

}  // namespace
