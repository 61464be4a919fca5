// End-to-end validation of the density program against an exact count of states.
//
// For a molecule of coupled anharmonic modes without separable degrees of freedom,
// the sum of states and the vibrational partition function that `quorvelant` writes are
// compared with a brute-force enumeration of every bound vibrational state of the same
// second-order energy expression, binned into the same energy grains.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "apps/exact_states.h"
#include "apps/job_runner.h"

namespace {

using namespace tq_test;

// The ladder temperature nearest to t, as its 1-based index.
int ladder_index(double t) { return static_cast<int>(std::lround(std::log(t) / std::log(kLadder))) + 1; }

// ----------------------------------------------------------------------------------------
// Tolerances, from the statistics of the walk. Each window estimates ln g per grain with
// a final modification factor of 2^-20, averaged over its walkers; the walk stops every
// stage as soon as the histogram is 80 % flat, which leaves an error of ln g that no later
// stage removes: one to two per cent per grain in the window that holds the normalising
// grain, and one more such error in every window above it, chained to the window below at
// a single grain. Repeated runs of the three molecules with different seed modifiers (12
// to 20 each, two windows, the walker counts used here) give relative errors of the sum of
// states with standard deviations of 0.3-0.8 % at 3000 cm-1, 0.4-1 % at 6000, 1-1.4 % at
// 10000 and 1.4-2 % at 14000, a mean excess of up to +1.5 % at the top, and never more
// than 4.9 %. 6 % is outside that scatter and still catches a wrong model: a missing or
// doubled progression, a wrong x_ij, states beyond a turning point counted as bound. A
// binning off by one grain, which moves the H2CO sum at 14000 cm-1 by only 2 %, is caught
// grain by grain below.
constexpr double kSumTol = 0.06;
// A single populated grain below 4000 cm-1 (window 1, one to a few states each) came out
// within 4 % of its exact integer count in all those runs; a misbinned state changes such
// a count by a third or more.
constexpr double kLowGrainTol = 0.10;
constexpr double kLowGrainTop = 4000.0;
// Q up to 2000 K is dominated by the lowest few thousand cm-1, all in window 1: repeated
// runs stay within 0.5 % (water), 1.3 % (the model) and 1.9 % (H2CO) of the binned sum.
constexpr double kQTol = 0.03;

struct Case {
  const char* name;
  Molecule (*molecule)();
  int ranks;
  int walkers;
  bool sparse = false;  // STEP SPARSE
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name << " on " << c.ranks << " ranks, " << c.walkers << " walkers" << (c.sparse ? ", STEP SPARSE" : "");
}

class DensityValidation : public ::testing::TestWithParam<Case> {};

TEST_P(DensityValidation, SumOfStatesAndPartitionFunctionMatchExactEnumeration) {
  // Under the address sanitizer a walk is more than ten times slower (35 s for H2CO).
  if (kSanitizerBuild) GTEST_SKIP() << "statistical end-to-end runs are too slow in a sanitizer build";
  const Case& c = GetParam();
  const Molecule m = c.molecule();
  RunSetup r;
  r.walkers = c.walkers;
  r.sparse = c.sparse;
  const int ng = cost_ngrains(r.emax2, r.dE, c.ranks);
  // The tables cover grains 1 .. ng-1 (the program lowers its grain count by one for them).
  const int nrep = ng - 1;
  const std::vector<double> energies = bound_state_energies(m, nrep * r.dE);
  const std::vector<double> counts = grain_counts(energies, r.dE, nrep);
  // The binning is unambiguous only if no state lies on a grain edge to rounding.
  for (double e : energies) {
    if (e > 0.0) {
      ASSERT_GT(std::fabs(e - r.dE * std::round(e / r.dE)), 1e-6) << e;
    }
  }

  const DensityResult res = run_density(m, r, c.ranks, std::string("validation-") + c.name);
  ASSERT_EQ(res.status, 0) << res.console;
  ASSERT_EQ(static_cast<int>(res.ds_ss.size()), r.imax1());

  // Absolute scale: the walk normalises its curve to the lowest populated grain of
  // window 1. That is grain 1, which holds the zero-point state alone (every fundamental
  // lies above one grain), so the program's numbers are absolute counts.
  ASSERT_EQ(counts[0], 1.0);
  ASSERT_EQ(counts[1], 0.0);
  EXPECT_DOUBLE_EQ(res.ds_ss.at(1).second, 1.0);
  EXPECT_DOUBLE_EQ(res.ds_ss.at(1).first * r.dE, 1.0);

  // Grain by grain: a grain is populated exactly when it holds bound states (a grain the
  // walk never enters stays exactly 0), and the sparse low grains hold their integer counts.
  int wrong_pattern = 0;
  for (int grain = 1; grain <= r.imax1(); ++grain) {
    const double got = res.ds_ss.at(grain).first * r.dE;
    const double exact = counts[grain - 1];
    if ((got > 0.0) != (exact > 0.0) && ++wrong_pattern <= 5)
      ADD_FAILURE() << c.name << ": grain " << grain << " at " << (grain - 1) * r.dE << " cm-1 holds " << exact
                    << " bound states, the program " << got;
    if ((grain - 1) * r.dE < kLowGrainTop && exact > 0.0) {
      EXPECT_NEAR(got / exact, 1.0, kLowGrainTol)
          << c.name << ": grain " << grain << ": program " << got << ", exact " << exact;
    }
  }
  EXPECT_EQ(wrong_pattern, 0);

  // Sum of states: grain I includes the states of grains 1..I, i.e. E < I dE.
  for (double e : {3000.0, 6000.0, 10000.0, 14000.0}) {
    const int grain = static_cast<int>(std::lround(e / r.dE)) + 1;
    double exact = 0.0;
    for (int k = 0; k < grain; ++k) exact += counts[k];
    const double got = res.ds_ss.at(grain).second;
    EXPECT_NEAR(got / exact, 1.0, kSumTol)
        << c.name << ": sum of states below " << e + r.dE << " cm-1: program " << got << ", exact " << exact;
  }

  // Partition function at the ladder temperatures nearest 300, 1000 and 2000 K.
  ASSERT_EQ(res.qvib.size(), 150u);
  for (double t_aim : {300.0, 1000.0, 2000.0}) {
    const int j = ladder_index(t_aim);
    const std::vector<double>& row = res.qvib[j - 1];
    ASSERT_EQ(static_cast<int>(row[0]), j);
    const double t = std::pow(kLadder, j - 1);
    ASSERT_NEAR(row[1], t, 1e-4 * t);
    double q_binned = 0.0, q_exact = 0.0;
    for (int k = 0; k < nrep; ++k) q_binned += counts[k] * std::exp(-kC2 * k * r.dE / t);
    for (double e : energies) q_exact += std::exp(-kC2 * e / t);
    const double q = row[2];
    EXPECT_NEAR(q / q_binned, 1.0, kQTol)
        << c.name << ": Q(" << t << " K) program " << q << ", binned exact " << q_binned;
    // Binning moves every state down by less than one grain, so the binned sum exceeds the
    // true one by at most the factor exp(c2 dE / T).
    EXPECT_GE(q / q_exact, 1.0 - kQTol) << c.name << ": Q(" << t << " K) unbinned " << q_exact;
    EXPECT_LE(q / q_exact, std::exp(kC2 * r.dE / t) * (1.0 + kQTol))
        << c.name << ": Q(" << t << " K) unbinned " << q_exact;
  }
}

// Two windows each. Water is so sparse at low energy (five states below 4000 cm-1) that
// with four windows the second would start in a gap wider than its overlap and the run
// stops by design; with two the chained windows meet where every molecule is dense. The sparse
// step walks the same chain with another use of the random numbers: the same tolerances hold.
INSTANTIATE_TEST_SUITE_P(Molecules, DensityValidation,
                         ::testing::Values(Case{"water", water, 2, 16}, Case{"formaldehyde", formaldehyde, 2, 8},
                                           Case{"dissociating", dissociating, 2, 8},
                                           Case{"water_sparse", water, 2, 16, true},
                                           Case{"formaldehyde_sparse", formaldehyde, 2, 8, true},
                                           Case{"dissociating_sparse", dissociating, 2, 8, true}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// The exact enumeration itself, against counts that can be checked by hand: water's
// lowest levels from the fundamentals and overtones of its constants.
TEST(ExactEnumeration, WaterLowestLevelsAreTheKnownFundamentalsAndOvertone) {
  const Molecule m = water();
  std::vector<double> e = bound_state_energies(m, 4000.0);
  std::sort(e.begin(), e.end());
  // Below 4000 cm-1: the zero-point level, nu2, 2nu2, nu1 and nu3.
  ASSERT_EQ(e.size(), 5u);
  EXPECT_NEAR(e[0], 0.0, 1e-9);
  EXPECT_NEAR(e[1], 1596.712, 1e-3);                    // nu2 = we2 + 2 x22 + (x12 + x23)/2
  EXPECT_NEAR(e[2], 2 * 1596.712 + 2 * -16.813, 1e-3);  // 2nu2 = 2 nu2 + 2 x22
  EXPECT_NEAR(e[3], 3656.140, 1e-3);
  EXPECT_NEAR(e[4], 3754.320, 1e-3);
}

// The comparison exercises the unbound test only where unbound states of in-range energy
// lie next to bound ones. Water and H2CO have none up to 15000 cm-1 (their turning points
// lie far higher); the dissociating model has dozens.
TEST(ExactEnumeration, UnboundStatesBesideTheBoundOnesOnlyInTheDissociatingModel) {
  EXPECT_EQ(bound_state_energies(water(), 15150.0, true).size(), 0u);
  EXPECT_EQ(bound_state_energies(formaldehyde(), 15150.0, true).size(), 0u);
  EXPECT_GT(bound_state_energies(dissociating(), 15150.0, true).size(), 30u);
}

TEST(ExactEnumeration, MorseModeStopsAtItsLastBoundLevel) {
  // One mode, we = 1000, x = -10: g = 1000 - 20 (q + 1/2) > 0 up to q = 49.
  const Molecule m = make_molecule("morse", {1000.0}, {{-10.0}});
  const std::vector<double> e = bound_state_energies(m, 1e6);
  EXPECT_EQ(e.size(), 50u);
}

}  // namespace
