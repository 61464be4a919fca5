// The standard-state terms of translation against the tabulated entropy of argon, and their
// change with the pressure, the temperature and the mass. (The closed forms of the internal
// parts are checked with the partition functions, tests/species/partition_test.cpp.)
#include <gtest/gtest.h>

#include <cmath>

#include "thermo/constants.h"
#include "thermo/parts.h"

namespace tq::thermo {
namespace {

TEST(TranslationPart, SackurTetrodeAgainstTheTabulatedEntropyOfArgon) {
  // Ar (39.948 amu): S = 154.846 J/(mol K) at 298.15 K and 1 bar (NIST-JANAF).
  const double R = kGasConstant;
  const Terms ar = translation(39.948, kReferenceTemperature, kDefaultPressure);
  EXPECT_NEAR(R * ar.s, 154.846, 5e-4);
  EXPECT_EQ(ar.cp, 2.5);
  EXPECT_EQ(ar.h, 2.5);
  // S falls by R ln(p/p0) with the pressure and rises by 5/2 R ln(T/T0) with the temperature.
  EXPECT_NEAR(R * translation(39.948, kReferenceTemperature, kAtmosphere).s,
              R * ar.s - R * std::log(kAtmosphere / kDefaultPressure), 1e-10);
  EXPECT_NEAR(translation(39.948, 1000.0, kDefaultPressure).s - ar.s, 2.5 * std::log(1000.0 / kReferenceTemperature),
              1e-12);
  // and by 3/2 R ln(m) with the mass.
  EXPECT_NEAR(translation(4.0026, kReferenceTemperature, kDefaultPressure).s - ar.s, 1.5 * std::log(4.0026 / 39.948),
              1e-12);
}

}  // namespace
}  // namespace tq::thermo
