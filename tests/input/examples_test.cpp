// The example inputs shipped with the programs read completely and mean what their comments say.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "input/input_harness.h"

namespace {

using namespace tq;
using namespace tq::inputtest;

std::string example(const std::string& rel) {
  std::ifstream in(std::string(TQ_SOURCE_DIR) + "/examples/" + rel, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Examples, TransitionStateReadsEveryGroup) {
  Channels ch(Program::Transition);
  ReadOutcome r = read_everything(ch, example("ts-oh-ch4/tallimor.dat"));
  ASSERT_FALSE(r.stopped) << ch.console.str();
  EXPECT_EQ(r.modes.n, 6);
  EXPECT_EQ(r.sep.nsep, 5);
  const char* types[] = {"ROT", "KRO", "HRC", "VIB", "VIB"};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(r.sep.DTYPE(7 + k), types[k]);
  EXPECT_EQ(r.sep.NG(9), 3);    // the torsion's fold, entered negative
  EXPECT_EQ(r.sep.NSIG(9), 1);  // with its symmetry number on the next line
  EXPECT_DOUBLE_EQ(r.in.Vf, 6.5 * 349.754);
  EXPECT_DOUBLE_EQ(r.in.Vlow, r.in.Vf);
  EXPECT_DOUBLE_EQ(r.modes.XI(6), 3.0);
  EXPECT_EQ(r.in.nwalkers, 4);
  EXPECT_EQ(r.in.windows_balance.substr(0, 4), "COST");
  EXPECT_EQ(r.grid.Emax, 20010.0);
}

TEST(Examples, StableMoleculesReadEveryGroup) {
  for (const char* name : {"water/quorvelant.dat", "formaldehyde/quorvelant.dat"}) {
    Channels ch(Program::Density);
    ReadOutcome r = read_everything(ch, example(name));
    ASSERT_FALSE(r.stopped) << name << ": " << ch.console.str();
    EXPECT_GE(r.modes.n, 3) << name;
    // The published fundamentals: the 0-1 band of each mode lies below its harmonic frequency.
    for (int i = 1; i <= r.modes.n; ++i) EXPECT_LT(r.modes.wf(i), r.modes.wa(i)) << name << " mode " << i;
  }
}

}  // namespace
