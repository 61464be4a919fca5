// Record writers. The expected texts of the formatted records are what the Fortran run-time
// library (gfortran) prints for the same format and values.
#include "common/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tq::FmtValue;

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct FormatCase {
  const char* fmt;
  std::vector<FmtValue> values;
  const char* expected;
};

const std::vector<FormatCase>& format_cases() {
  static const std::vector<FormatCase> cases = {
      {"(F5.1)", {0.25}, "  0.2\n"},
      {"(F5.1)", {0.35}, "  0.3\n"},
      {"(F5.1)", {0.15}, "  0.1\n"},
      {"(F5.1)", {0.45}, "  0.5\n"},
      {"(F4.0)", {2.5}, "  2.\n"},
      {"(F4.0)", {3.5}, "  4.\n"},
      {"(F4.0)", {-2.5}, " -2.\n"},
      {"(F5.2)", {0.125}, " 0.12\n"},
      {"(F5.2)", {0.375}, " 0.38\n"},
      {"(F6.4)", {1.00005}, "1.0001\n"},
      {"(F10.3)", {1234.5675}, "  1234.568\n"},
      {"(F10.1)", {1e-320}, "       0.0\n"},
      {"(E10.3)", {123450.0}, " 0.123E+06\n"},
      {"(1P, E10.3)", {123450.0}, " 1.234E+05\n"},
      {"(1P, E10.3)", {123550.0}, " 1.236E+05\n"},
      {"(1P, E10.3)", {999960.0}, " 1.000E+06\n"},
      {"(E10.3)", {999960.0}, " 0.100E+07\n"},
      {"(1P, E10.3)", {0.99995}, " 1.000E+00\n"},
      {"(1P, E12.5)", {0.6666666666666666}, " 6.66667E-01\n"},
      {"(1P, E12.5)", {-0.3333333333333333}, "-3.33333E-01\n"},
      {"(F6.2)", {-0.0}, " -0.00\n"},
      {"(F6.2)", {-0.001}, " -0.00\n"},
      {"(F6.2)", {0.001}, "  0.00\n"},
      {"(F4.0)", {-0.4}, " -0.\n"},
      {"(F4.0)", {0.4}, "  0.\n"},
      {"(E10.3)", {0.0}, " 0.000E+00\n"},
      {"(1P, E10.3)", {0.0}, " 0.000E+00\n"},
      {"(E10.3)", {-0.0}, "-0.000E+00\n"},
      {"(1P, E10.3)", {-0.0}, "-0.000E+00\n"},
      {"(F10.2)", {-12.5}, "    -12.50\n"},
      {"(F10.3)", {0.0}, "     0.000\n"},
      {"(F4.3)", {0.5}, ".500\n"},
      {"(F5.3)", {0.5}, "0.500\n"},
      {"(F5.3)", {-0.5}, "-.500\n"},
      {"(F6.3)", {-0.5}, "-0.500\n"},
      {"(F2.1)", {0.4}, ".4\n"},
      {"(F2.0)", {0.4}, "0.\n"},
      {"(F1.0)", {0.4}, "*\n"},
      {"(F3.0)", {-0.4}, "-0.\n"},
      {"(F2.0)", {-0.4}, "**\n"},
      {"(F0.3)", {0.5}, ".500\n"},
      {"(F0.1)", {-123.45}, "-123.5\n"},
      {"(E9.3)", {0.5}, "0.500E+00\n"},
      {"(E9.3)", {-0.5}, "-.500E+00\n"},
      {"(E10.3)", {-0.5}, "-0.500E+00\n"},
      {"(E6.2)", {0.5}, "******\n"},
      {"(F10.3)", {1000000000000.0}, "**********\n"},
      {"(F5.1)", {999.96}, "*****\n"},
      {"(F6.1)", {999.96}, "1000.0\n"},
      {"(F6.1)", {-999.96}, "******\n"},
      {"(1P, E9.3)", {-0.5}, "*********\n"},
      {"(1P, E8.3)", {0.5}, "********\n"},
      {"(F7.2)", {1e+300}, "*******\n"},
      {"(F9.3)", {-12345.6789}, "*********\n"},
      {"(1P, E10.3)", {1e+100}, " 1.000+100\n"},
      {"(1P, E10.3)", {1e-100}, " 1.000-100\n"},
      {"(E10.3)", {1e+100}, " 0.100+101\n"},
      {"(1P, E10.3)", {1e-300}, " 1.000-300\n"},
      {"(1P, E10.3)", {5e-324}, " 4.941-324\n"},
      {"(1P, E10.3)", {1.7976931348623157e+308}, " 1.798+308\n"},
      {"(E10.3)", {2.2250738585072014e-308}, " 0.223-307\n"},
      {"(1P, E10.3)", {9.9996e+99}, " 1.000+100\n"},
      {"(E10.3)", {1e-05}, " 0.100E-04\n"},
      {"(E12.5E3)", {1.5}, "0.15000E+001\n"},
      {"(1P, E12.5E1)", {1500000000000000.0}, "************\n"},
      {"(1P, E11.3E3)", {-2.5e-07}, "-2.500E-007\n"},
      {"(ES10.3)", {123450.0}, " 1.234E+05\n"},
      {"(ES10.3)", {0.0}, " 0.000E+00\n"},
      {"(ES10.3)", {-9.9996e-100}, "-1.000E-99\n"},
      {"(2P, ES10.3, E10.3)", {1.5, 1.5}, " 1.500E+00 15.00E-01\n"},
      {"(ES9.2)", {-kInf}, "-Infinity\n"},
      {"(-1P, E10.3)", {1.5}, " 0.015E+02\n"},
      {"(2P, E10.3)", {1.5}, " 15.00E-01\n"},
      {"(2P, E10.3)", {1e-05}, " 10.00E-06\n"},
      {"(1P, F10.3)", {1.5}, "    15.000\n"},
      {"(-2P, F10.3)", {1234.5}, "    12.345\n"},
      {"(-3P, F10.3)", {2500.0}, "     2.500\n"},
      {"(-4P, F10.0)", {6000.0}, "        1.\n"},
      {"(1P, F10.0)", {0.25}, "        2.\n"},
      {"(1P, E10.3, F8.3)", {1.5, 2.5}, " 1.500E+00  25.000\n"},
      {"(1P, E10.3, 0P, F8.3)", {1.5, 2.5}, " 1.500E+00   2.500\n"},
      {"(F10.3, 1P)", {1.5, 2.5}, "     1.500\n    25.000\n"},
      {"(2(1X, 1P, E10.3))", {1.5, 2.5, 3.5}, "  1.500E+00  2.500E+00\n  3.500E+00\n"},
      {"(1PE10.3)", {1.5}, " 1.500E+00\n"},
      {"(F10.3)", {kInf}, "  Infinity\n"},
      {"(F10.3)", {-kInf}, " -Infinity\n"},
      {"(F10.3)", {kNaN}, "       NaN\n"},
      {"(1P, E10.3)", {kInf}, "  Infinity\n"},
      {"(1P, E10.3)", {-kInf}, " -Infinity\n"},
      {"(1P, E10.3)", {kNaN}, "       NaN\n"},
      {"(F8.1)", {kInf}, "Infinity\n"},
      {"(F8.1)", {-kInf}, "    -Inf\n"},
      {"(F9.1)", {-kInf}, "-Infinity\n"},
      {"(F7.1)", {kInf}, "    Inf\n"},
      {"(F4.1)", {-kInf}, "-Inf\n"},
      {"(F3.1)", {kInf}, "Inf\n"},
      {"(F3.1)", {-kInf}, "***\n"},
      {"(F2.1)", {kInf}, "**\n"},
      {"(F3.1)", {kNaN}, "NaN\n"},
      {"(F2.1)", {kNaN}, "**\n"},
      {"(E8.1)", {-kInf}, "    -Inf\n"},
      {"(1P, E9.2)", {-kInf}, "-Infinity\n"},
      {"(I5)", {-12}, "  -12\n"},
      {"(I5.3)", {-12}, " -012\n"},
      {"(I5.5)", {-12}, "*****\n"},
      {"(I5.0)", {0}, "     \n"},
      {"(I1.0)", {0}, " \n"},
      {"(I5.0)", {7}, "    7\n"},
      {"(I3)", {0}, "  0\n"},
      {"(I3)", {1000}, "***\n"},
      {"(I3)", {-100}, "***\n"},
      {"(I3)", {-99}, "-99\n"},
      {"(I0)", {-123}, "-123\n"},
      {"(I20)", {-9223372036854775807LL}, "-9223372036854775807\n"},
      {"(I12)", {2147483648LL}, "  2147483648\n"},
      {"(A3)", {"abcdef"}, "abc\n"},
      {"(A8)", {"abc"}, "     abc\n"},
      {"(A)", {"abc  "}, "abc  \n"},
      {"(A, A)", {"", "x"}, "x\n"},
      {"(A46)", {"**************INPUT DATA SUMMARY**************"}, "**************INPUT DATA SUMMARY**************\n"},
      {"(A6)", {"KCAL  "}, "KCAL  \n"},
      {"(\"a\", I2, \"b\", I2, \"c\")", {1}, "a 1b\n"},
      {"(I3, 5X)", {1}, "  1\n"},
      {"(3(1X, F5.1))", {1.0}, "   1.0\n"},
      {"(I2, /)", {1}, " 1\n\n"},
      {"(I2, 3X, 'a')", {1}, " 1   a\n"},
      {"(A, 5X, /, 'b')", {"x"}, "x\nb\n"},
      {"(2X, '')", {}, "  \n"},
      {"(2X)", {}, "\n"},
      {"(/)", {}, "\n\n"},
      {"(//)", {}, "\n\n\n"},
      {"(2/)", {}, "\n\n\n"},
      {"(\"x\")", {}, "x\n"},
      {"(A)", {}, "\n"},
      {"(I3, 'it''s', \"q\"\"q\")", {5}, "  5it'sq\"q\n"},
      {"(I2, 2(I3, I4))", {1, 2, 3, 4, 5, 6, 7, 8, 9}, " 1  2   3  4   5\n  6   7  8   9\n"},
      {"(I2, 2(I3, I4), I1)", {1, 2, 3, 4, 5, 6, 7, 8, 9}, " 1  2   3  4   56\n  7   8  9\n"},
      {"(I3)", {1, 2, 3}, "  1\n  2\n  3\n"},
      {"(2I3)", {1, 2, 3}, "  1  2\n  3\n"},
      {"(3F6.2)", {1.0, 2.0}, "  1.00  2.00\n"},
      {"(2(I2, :, ','))", {1}, " 1\n"},
      {"(2(I2, :, ','))", {1, 2}, " 1, 2\n"},
      {"(1X, 2(I1, 2(1X, I1)), 'e')", {1, 2, 3, 4, 5, 6, 7}, " 1 2 34 5 6e\n7\n"},
      {"(i3,f6.1,a2)", {1, 2.0, "z"}, "  1   2.0 z\n"},
      {"(\"Anharmonicity Matrix (cm-1)\")", {}, "Anharmonicity Matrix (cm-1)\n"},
      {"(I5, 3(1X, F10.3), 1X, F10.1)",
       {1, 3119.6543, 2988.1234, 2977.5, 0.0},
       "    1   3119.654   2988.123   2977.500        0.0\n"},
      {"(/, \" Ave:\", 3(1X, F10.3), /)", {1500.25, 1490.0, 1480.125}, "\n Ave:   1500.250   1490.000   1480.125\n\n"},
      {"(100(7X, I3))", {1, 2, 3}, "         1         2         3\n"},
      {"(I3, 100(1X, F9.3))", {2, -10.5, -0.0004, 123.4567}, "  2   -10.500    -0.000   123.457\n"},
      {"(/, /, 1X, I2, \" SEPARABLE DEGREES OF FREEDOM\", /)", {0}, "\n\n  0 SEPARABLE DEGREES OF FREEDOM\n\n"},
      {"(\"Overlap: \", F6.2, \"%\")", {5.0}, "Overlap:   5.00%\n"},
      {"(\"Flatness criterion: \", F5.3)", {0.85}, "Flatness criterion: 0.850\n"},
      {"(5X, \"Forward and reverse barriers (+ZPE):   Vf           Vr\", /, 37X, 0P, F10.3, 2X, "
       "0P, F10.3, 2X, A6)",
       {10.5, 3.25, "KCAL  "},
       "     Forward and reverse barriers (+ZPE):   Vf           Vr\n                              "
       "           10.500       3.250  KCAL  \n"},
      {"(50(5X, I2, 1X, F10.2, \"i \", 9X, F10.2, /))",
       {1, -12.5, 12.5, 2, 3.0, -3.0},
       "      1     -12.50i               12.50\n      2       3.00i               -3.00\n\n"},
      {"(8X, A5, 1X, \" ; symmV =\", I2, 2X, \"; Phase(rad.) = \", F8.4, 2X, \"; Coeff. =\", "
       "20(F10.4, 1X))",
       {"COS  ", 3,    0.0,  1.0,  2.0,  3.0,  4.0,  5.0,  6.0,  7.0,  8.0,  9.0, 10.0,
        11.0,    12.0, 13.0, 14.0, 15.0, 16.0, 17.0, 18.0, 19.0, 20.0, 21.0, 22.0},
       "        COS    ; symmV = 3  ; Phase(rad.) =   0.0000  ; Coeff. =    1.0000     2.0000     "
       "3.0000     4.0000     5.0000     6.0000     7.0000     8.0000     9.0000    10.0000    "
       "11.0000    12.0000    13.0000    14.0000    15.0000    16.0000    17.0000    18.0000    "
       "19.0000    20.0000\n   21.0000    22.0000\n"},
      {"(' Iteration =', I3, '/', I2, 5X, 'f = ', 1P, E10.2, 5X, 'p = ', 1P, E10.3)",
       {7, 21, 0.0078125, 0.123456},
       " Iteration =  7/21     f =   7.81E-03     p =  1.235E-01\n"},
      {"(2X, I6, 2X, F13.5, 5(2X, 1P, E12.5))",
       {10, 298.15, 12345000000.0, 3.5, kInf, kNaN, -kInf},
       "      10      298.15000   1.23450E+10   3.50000E+00      Infinity           NaN     "
       "-Infinity\n"},
      {"(I10, 1X, F10.1, 2(1X, 1P, E10.3))",
       {1, 0.0, 1.0, 2.0, 3.0, 4.0, 5.0},
       "         1        0.0  1.000E+00  2.000E+00\n  3.000E+00  4.000E+00\n  5.000E+00\n"},
      {"(1X, F10.1, 1X, I10, 1X, F10.1, 1X, I10, 1X, F10.1, 1X, F10.2)",
       {0.5, 12, 1.5, 13, 2.5, 3.125},
       "        0.5         12        1.5         13        2.5       3.12\n"},
      {"(3(3X, F10.2), 3X, A6)", {1.0, 2.0, 3.0, "CM-1  "}, "         1.00         2.00         3.00   CM-1  \n"},
  };
  return cases;
}

TEST(FormattedRecords, MatchTheFortranRunTimeLibrary) {
  for (const FormatCase& c : format_cases()) {
    EXPECT_EQ(tq::format_records(c.fmt, c.values), c.expected) << "format " << c.fmt;
  }
}

TEST(FormattedRecords, StreamWriterWritesTheSameText) {
  std::ostringstream os;
  std::string all;
  for (const FormatCase& c : format_cases()) {
    tq::write_formatted(os, c.fmt, c.values);
    all += c.expected;
  }
  EXPECT_EQ(os.str(), all);
}

// The cached parse of a format must not carry state from one record to the next: a scale factor
// set in one call, or a record stopped inside a group, does not leak into the next call.
TEST(FormattedRecords, EachCallStartsAfresh) {
  const char* fmt = "(F8.3, 1P, E10.3)";
  EXPECT_EQ(tq::format_records(fmt, {1.5, 2.5}), "   1.500 2.500E+00\n");
  EXPECT_EQ(tq::format_records(fmt, {1.5, 2.5}), "   1.500 2.500E+00\n");
  EXPECT_EQ(tq::format_records(fmt, {1.5}), "   1.500\n");
  EXPECT_EQ(tq::format_records(fmt, {1.5, 2.5}), "   1.500 2.500E+00\n");
  // Same text, formats that differ only in spacing are distinct cache entries but print alike.
  EXPECT_EQ(tq::format_records("(F8.3,1P,E10.3)", {1.5, 2.5}), "   1.500 2.500E+00\n");
}

TEST(FormattedRecords, ValuesBeyondAFormatWithoutDataAreIgnored) {
  EXPECT_EQ(tq::format_records("(\"x\")", {1, 2}), "x\n");
  // The values outlast the format, and the group it reverts to takes none: written once.
  EXPECT_EQ(tq::format_records("(I3, 2('x'))", {1, 2}), "  1xx\nxx\n");
}

TEST(FormattedRecords, IntegerValuesPrintUnderRealDescriptors) {
  EXPECT_EQ(tq::format_records("(F6.2, 1X, 1P, E10.3)", {3, -2}), "  3.00 -2.000E+00\n");
}

TEST(FormattedRecords, MismatchedValuesPrintAsterisks) {
  EXPECT_EQ(tq::format_records("(I3, F4.1, A2)", {2.5, "ab", 7}), "*********\n");
}

TEST(FormattedRecords, MalformedFormatsAreProgrammingErrors) {
  for (const char* bad : {"I3", "(I3", "(Q3)", "(F10)", "(I3))", "('abc)", "(0I3)", "(3(I2)"}) {
    EXPECT_THROW(tq::format_records(bad, {1}), std::invalid_argument) << bad;
  }
}

// Rounding at every position of a fixed-point field equals correctly rounded decimal
// conversion of the exact binary value (ties to even), cross-checked with the C library.
TEST(FormattedRecords, FixedAndScientificAgreeWithCorrectlyRoundedConversion) {
  unsigned long long s = 88172645463325252ULL;
  for (int t = 0; t < 20000; ++t) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    double mant = static_cast<double>(s >> 11) / 9007199254740992.0;  // [0, 1)
    int p = static_cast<int>(s % 13) - 6;
    double x = (mant - 0.5) * std::pow(10.0, p);
    if (t % 7 == 0) x = std::round(x * 1000.0) / 1000.0 + 0.0005;  // near ties
    char ref[64];
    std::snprintf(ref, sizeof ref, "%20.4f", x);
    std::string r(ref);
    // gfortran keeps no leading zero only when the field is too narrow; 20 columns always fit.
    std::string got = tq::format_records("(F20.4)", {x});
    got.pop_back();
    EXPECT_EQ(got, r) << x;
    std::snprintf(ref, sizeof ref, "%.5E", x);
    std::string e(ref);  // d.dddddE+xx
    std::string ge = tq::format_records("(1P, E12.5)", {x});
    ge.pop_back();
    EXPECT_EQ(ge, std::string(12 - e.size(), ' ') + e) << x;
  }
}

// ---------------------------------------------------------------------------------------------
// List-directed records
// ---------------------------------------------------------------------------------------------

TEST(ListRecords, ItemsEachPrecededByOneBlank) {
  EXPECT_EQ(tq::list_record({}), "\n");
  EXPECT_EQ(tq::list_record({"       (none)"}), "        (none)\n");
  EXPECT_EQ(tq::list_record({"n =", 12, -3, 1.0, "end"}), " n = 12 -3 1.0000000000000000E+00 end\n");
  EXPECT_EQ(tq::list_record({9223372036854775807LL}), " 9223372036854775807\n");
  std::ostringstream os;
  tq::write_list(os, {"a", 2.5e-3});
  EXPECT_EQ(os.str(), " a 2.5000000000000000E-03\n");
}

TEST(ListRecords, RealTexts) {
  struct {
    double v;
    const char* text;
  } cases[] = {
      {1.0, "1.0000000000000000E+00"},
      {-2.5e-3, "-2.5000000000000000E-03"},
      {0.0, "0.0000000000000000E+00"},
      {-0.0, "-0.0000000000000000E+00"},
      {0.1, "1.0000000000000000E-01"},
      {1e300, "1.0000000000000000E+300"},
      {1.0 / 3.0, "3.3333333333333330E-01"},
      {-123.25, "-1.2325000000000000E+02"},
      {5e-324, "5.0000000000000000E-324"},
      {kInf, "Infinity"},
      {-kInf, "-Infinity"},
      {kNaN, "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(tq::list_real(c.v), c.text);
}

TEST(ListRecords, RealsReadBackToTheSameDouble) {
  std::vector<double> awkward = {0.1,
                                 1.0 / 3.0,
                                 2.0 / 3.0,
                                 -0.0,
                                 5e-324,
                                 2.2250738585072009e-308,
                                 2.2250738585072014e-308,
                                 std::numeric_limits<double>::max(),
                                 -std::numeric_limits<double>::max(),
                                 9007199254740993.0,
                                 1e23,
                                 8.41e21,
                                 123456789012345678.0,
                                 std::nextafter(1.0, 2.0),
                                 std::nextafter(1.0, 0.0),
                                 kInf,
                                 -kInf};
  unsigned long long s = 0x9E3779B97F4A7C15ULL;
  for (int t = 0; t < 5000; ++t) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    double x;
    std::memcpy(&x, &s, sizeof x);
    if (std::isfinite(x)) awkward.push_back(x);
  }
  for (double x : awkward) {
    std::string t = tq::list_real(x);
    double y = std::strtod(t.c_str(), nullptr);
    EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << t;
  }
  double y = std::strtod(tq::list_real(kNaN).c_str(), nullptr);
  EXPECT_TRUE(std::isnan(y));
}

}  // namespace
