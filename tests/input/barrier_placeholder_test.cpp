// The word tq import writes where a VPT2 output holds no barriers: refused by name, on every
// rank, so that a job never runs on an invented barrier.
#include <gtest/gtest.h>

#include "input/input_harness.h"

namespace tq {
namespace {

using inputtest::check_failure;
using inputtest::FailureCase;
using inputtest::fixture;
using inputtest::lines;
using inputtest::replaced;

TEST(ReaderFailures, PlaceholderOfTheBarriersIsRefusedByName) {
  const std::string ts = fixture("ts6.tallimor.dat");
  const std::string advice =
      ": the barrier is not given: \"MISSING\" holds its place, as written by tq import from a VPT2 output, which "
      "holds no barriers; enter the forward and reverse barriers Vf and Vr, zero-point energies included, in the "
      "units Eunits";
  const FailureCase cases[] = {
      {"both barriers", Program::Transition, replaced(ts, "10.0 8.0 KCAL", "MISSING MISSING KCAL"),
       lines({"tallimor.dat, line 30: barriers, field Vf" + advice}), false, false, true},
      {"the reverse barrier, in any letter case", Program::Transition,
       replaced(ts, "10.0 8.0 KCAL", "10.0,missing KCAL"),
       lines({"tallimor.dat, line 30: barriers, field Vr" + advice}), false, false, true},
      {"after a blank line", Program::Transition, replaced(ts, "10.0 8.0 KCAL", "\nMISSING 8.0 KCAL"),
       lines({"tallimor.dat, line 31: barriers, field Vf" + advice}), false, false, true},
      // Any other word keeps the message of a value that does not read.
      {"another word", Program::Transition, replaced(ts, "10.0 8.0 KCAL", "MISSINGX 8.0 KCAL"),
       lines({"tallimor.dat, line 30: barriers, field Vf: expected a real number, found \"MISSINGX\""}), false, false,
       true},
  };
  for (const FailureCase& c : cases) check_failure(c);
}

}  // namespace
}  // namespace tq
