// The example inputs shipped with the programs read completely and mean what their comments say.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "input/input_harness.h"
#include "walk/windows.h"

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
  EXPECT_EQ(r.in.modes.n, 6);
  const SeparableSet& s = r.in.separable;
  ASSERT_EQ(s.count(), 5);
  const char* kinds[] = {"ClassicalRotor", "KRotor", "SymmetricTorsion", "Vibration", "Vibration"};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(kind_of(s.dofs[static_cast<std::size_t>(k)].model), kinds[k]);
  const SymmetricTorsion& hrc = dof_as<SymmetricTorsion>(s, 9);
  EXPECT_EQ(hrc.I, 1.1);  // HRC: the moment and the barrier as given
  EXPECT_EQ(hrc.V0, 450.0);
  EXPECT_EQ(hrc.fold, 3);             // the torsion's fold, entered negative
  EXPECT_EQ(hrc.stated_symmetry, 1);  // with its symmetry number on the next line
  EXPECT_DOUBLE_EQ(r.reaction.Vf, 6.5 * 349.754);
  EXPECT_DOUBLE_EQ(r.reaction.Vlow, r.reaction.Vf);
  EXPECT_DOUBLE_EQ(r.reaction.XI(6), 3.0);
  EXPECT_EQ(r.in.walk.nwalkers, 4);
  EXPECT_EQ(r.in.walk.windows_balance.substr(0, 4), "COST");
  EXPECT_EQ(size_grain_grid(ch.ctx, r.in.grid).Emax, 20010.0);
}

TEST(Examples, StableMoleculesReadEveryGroup) {
  for (const char* name : {"water/quorvelant.dat", "formaldehyde/quorvelant.dat"}) {
    Channels ch(Program::Density);
    ReadOutcome r = read_everything(ch, example(name));
    ASSERT_FALSE(r.stopped) << name << ": " << ch.console.str();
    const CoupledModeSet& m = r.in.modes;
    EXPECT_GE(m.n, 3) << name;
    // The published fundamentals: the 0-1 band of each mode lies below its harmonic frequency.
    for (int i = 1; i <= m.n; ++i) EXPECT_LT(m.wf(i), m.wa(i)) << name << " mode " << i;
  }
}

}  // namespace
