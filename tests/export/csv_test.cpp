// The CSV exports read back by a plain CSV reader: the same doubles as the input arrays,
// energies rising from 0 by one grain, the header lines, non-finite values, the window table.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "export/export.h"
#include "export_fixtures.h"

namespace tq {
namespace {

using namespace tq_test;

// Each value is printed with real_text, compared with the exact text expected, then parsed back
// with full_number. The round trip compares bits and not values, because == would let -0.0 come
// back as 0.
TEST(CsvExport, RealTextIsTheShortestTextOfTheSameDouble) {
  struct Case {
    double v;
    const char* text;
  };
  // The cases cover the lengths a shortest text can take: 1.0 / 3.0 needs 16 digits and DBL_MAX
  // needs 17, while the smallest subnormal needs only one, since its neighbours are 0 and about
  // 1e-323.
  const Case cases[] = {{0.1, "0.1"},
                        {1.0, "1"},
                        {-0.0, "-0"},
                        {1.0 / 3.0, "0.3333333333333333"},
                        {1e300, "1e+300"},
                        {5e-324, "5e-324"},
                        {DBL_MAX, "1.7976931348623157e+308"},
                        {1.19545e271, "1.19545e+271"},
                        {std::numeric_limits<double>::infinity(), "inf"},
                        {-std::numeric_limits<double>::infinity(), "-inf"},
                        {std::nan(""), "nan"}};
  for (const Case& c : cases) {
    const std::string t = real_text(c.v);
    EXPECT_EQ(t, c.text);
    double back = 0.0;
    ASSERT_TRUE(full_number(t, back)) << t;
    // A NaN equals nothing, itself included, and the text "nan" does not carry its payload, so the
    // only demand is that a NaN comes back.
    if (std::isnan(c.v)) {
      EXPECT_TRUE(std::isnan(back));
    } else {
      EXPECT_EQ(bits(back), bits(c.v)) << t;
    }
  }
}

// Follows one record from the input arrays through export_csv and read_csv and back to the arrays,
// so that a digit lost in printing shows as a changed bit. The last sum is also checked against a
// count that does not use the fixture's arrays.
TEST(CsvExport, StatesOfAStableMoleculeReadBackToTheInputDoubles) {
  // Three harmonic modes on 10 cm-1 grains: a sparse spectrum with many empty grains.
  const ExportRun run = stable_run(harmonic_counts({160, 370, 380}, 2001), 10.0);
  const ExportResult r = export_csv(run);
  ASSERT_TRUE(r.ok()) << r.error;
  const ExportFile* f = find_file(r.files, "HARM.states.csv");
  // The pointer is dereferenced on the next line, so a missing file has to end the test here.
  ASSERT_NE(f, nullptr);
  const Csv c = read_csv(f->text);

  for (const char* piece : {"# program: quorvelant 1.0.0", "# title: HARM", "# comment: harmonic test molecule",
                            "energy zero: the zero-point level of the molecule", "grain size: 10 cm-1",
                            "symmetry numbers applied to the counts: 7 ROT sigma=2, 8 KRO sigma=1",
                            "not included: electronic degeneracy", "states per cm-1"})
    EXPECT_TRUE(header_has(c, piece)) << piece;
  EXPECT_EQ(c.columns,
            (std::vector<std::string>{"energy_cm-1", "density_per_cm-1", "sum_of_states", "coupled_states_per_grain"}));
  ASSERT_TRUE(c.numeric);
  // The loop uses the row number as the index into the run's arrays, so the row count must match
  // before any element is read.
  ASSERT_EQ(c.rows.size(), run.density.size());
  for (std::size_t i = 0; i < c.rows.size(); ++i) {
    ASSERT_EQ(c.rows[i].size(), 4u);
    // The energy is the grain index times the grain size: row 0 is 0 and row 2000, the last of
    // 2001, is 20000 cm-1.
    EXPECT_EQ(bits(c.rows[i][0]), bits(static_cast<double>(i) * 10.0)) << i;
    if (i > 0) {
      EXPECT_GT(c.rows[i][0], c.rows[i - 1][0]);
    }
    EXPECT_EQ(bits(c.rows[i][1]), bits(run.density[i])) << i;
    EXPECT_EQ(bits(c.rows[i][2]), bits(run.sum[i])) << i;
    EXPECT_EQ(bits(c.rows[i][3]), bits(run.coupled[i])) << i;
  }
  // The last sum is the number of states of the three oscillators up to 20000 cm-1, counted directly.
  int states = 0;
  // The modes of 160, 370 and 380 grains are 1600, 3700 and 3800 cm-1 at 10 cm-1 a grain. All
  // quantum numbers start at 0, so the ground state counts, and the bound is inclusive because the
  // last grain lies at 20000 itself. For example, a reaches 12 (19200 cm-1), where only b = d = 0
  // still fits.
  for (int a = 0; 1600 * a <= 20000; ++a)
    for (int b = 0; 1600 * a + 3700 * b <= 20000; ++b)
      for (int d = 0; 1600 * a + 3700 * b + 3800 * d <= 20000; ++d) ++states;
  EXPECT_EQ(c.rows.back()[2], static_cast<double>(states));
}

// A transition state has a table of its own: the classical sum stands between N and the coupled
// counts, which moves the coupled column from index 3 to index 4.
TEST(CsvExport, StatesOfATransitionStateCarryNWithAndWithoutTunnelling) {
  const ExportRun run = transition_run();
  const ExportResult r = export_csv(run);
  ASSERT_TRUE(r.ok()) << r.error;
  const Csv c = read_csv(find_file(r.files, "TSX.states.csv")->text);
  EXPECT_EQ(c.columns,
            (std::vector<std::string>{"energy_cm-1", "dN_dE_per_cm-1", "N", "N_classical", "coupled_N_per_grain"}));
  EXPECT_TRUE(header_has(c, "energy zero: the zero-point level of the reactants on the exothermic side"));
  EXPECT_TRUE(
      header_has(c, "threshold: the transition state's zero-point level at E = Vlow = min(Vf, Vr) = 1234.5 cm-1"));
  EXPECT_TRUE(header_has(c, "symmetry numbers applied to the counts: none"));
  ASSERT_TRUE(c.numeric);
  ASSERT_EQ(c.rows.size(), run.sum.size());
  for (std::size_t i = 0; i < c.rows.size(); ++i) {
    EXPECT_EQ(bits(c.rows[i][1]), bits(run.density[i]));
    EXPECT_EQ(bits(c.rows[i][2]), bits(run.sum[i]));  // the subnormal of grain 2 too
    EXPECT_EQ(bits(c.rows[i][3]), bits(run.classical_sum[i]));
    EXPECT_EQ(bits(c.rows[i][4]), bits(run.coupled[i]));
  }
}

// The values are put into the arrays after the run is built, so they reach the writer as they are.
// Row i holds grain i; column 1 is the density and column 2 the sum.
TEST(CsvExport, NonFiniteValuesPrintAsInfAndNan) {
  ExportRun run = stable_run(harmonic_counts({5}, 20), 1.0);
  run.density[3] = std::numeric_limits<double>::infinity();
  run.density[4] = -std::numeric_limits<double>::infinity();
  run.sum[5] = std::nan("");
  const ExportResult r = export_csv(run);
  ASSERT_TRUE(r.ok());
  const Csv c = read_csv(find_file(r.files, "HARM.states.csv")->text);
  // The raw fields are compared, which fixes the spelling and also works for NaN, where a numeric
  // comparison would always fail.
  EXPECT_EQ(c.fields[3][1], "inf");
  EXPECT_EQ(c.fields[4][1], "-inf");
  EXPECT_EQ(c.fields[5][2], "nan");
  EXPECT_TRUE(c.numeric);  // strtod reads them back
}

TEST(CsvExport, ThermoRowsAreTheTableRowsWithTheirFlags) {
  // One oscillator of 1000 cm-1 on a grid that ends at 5000 cm-1: the top rows are cut.
  const ExportRun run = stable_run(harmonic_counts({100}, 501), 10.0);
  const ExportResult r = export_csv(run);
  ASSERT_TRUE(r.ok());
  const Csv c = read_csv(find_file(r.files, "HARM.thermo.csv")->text);
  EXPECT_EQ(c.columns, (std::vector<std::string>{"T_K", "Q", "C_over_R", "H_minus_H0_over_RT", "S_over_R",
                                                 "top5_weight_fraction", "truncated"}));
  EXPECT_TRUE(header_has(c, "zero of energy of Q: the molecule's zero-point level"));
  EXPECT_TRUE(header_has(c, "(H - H0)/RT"));
  EXPECT_TRUE(header_has(c, "truncated = 1 when it exceeds 1e-04"));
  ASSERT_TRUE(c.numeric);
  ASSERT_EQ(c.rows.size(), 151u);
  // Both kinds of row must occur. If the run held only one kind, a column with the same flag in
  // every row would pass the comparison below.
  bool some_flagged = false, some_clear = false;
  for (std::size_t j = 0; j < c.rows.size(); ++j) {
    const ThermoRow& t = run.thermo[j];
    EXPECT_EQ(bits(c.rows[j][0]), bits(t.T));
    EXPECT_EQ(bits(c.rows[j][1]), bits(t.Q));
    EXPECT_EQ(bits(c.rows[j][2]), bits(t.C));
    EXPECT_EQ(bits(c.rows[j][3]), bits(t.H));
    EXPECT_EQ(bits(c.rows[j][4]), bits(t.S));
    EXPECT_EQ(bits(c.rows[j][5]), bits(t.top_fraction));
    // The flag is compared as text, so it has to be exactly 1 or 0.
    EXPECT_EQ(c.fields[j][6], t.truncated ? "1" : "0");
    if (j > 0) {
      EXPECT_GT(c.rows[j][0], c.rows[j - 1][0]);
    }
    (t.truncated ? some_flagged : some_clear) = true;
  }
  EXPECT_TRUE(some_flagged);
  EXPECT_TRUE(some_clear);
}

// Windows and their stages are flattened into rows: window 1 with two stages gives two rows,
// window 2 gives one, and window 3 without a stage still gives one, with its four stage fields
// empty.
TEST(CsvExport, WindowTableHasOneRowPerWindowAndStage) {
  ExportRun run = stable_run(harmonic_counts({5}, 50), 10.0);
  // The 3000000000 steps exceed the 2147483647 of a 32-bit int, so a narrower counter on the way
  // to the file would show.
  run.windows = {{1, 0.0, 300.0, 25, 5, {}, {{1, 40000, 0.5, 0.5}, {2, 3000000000LL, 1.25, 1.75}}},
                 {2, 250.0, 500.0, 20, 4, {}, {{1, 280000, 0.75, 0.75}}},
                 {3, 450.0, 490.0, 5, 0, {}, {}}};
  const ExportResult r = export_csv(run);
  ASSERT_TRUE(r.ok());
  const ExportFile* f = find_file(r.files, "HARM.windows.csv");
  ASSERT_NE(f, nullptr);
  const Csv c = read_csv(f->text);
  EXPECT_EQ(c.columns,
            (std::vector<std::string>{"window", "lowbound_cm-1", "upbound_cm-1", "own_grains", "overlap_grains",
                                      "stage", "steps_to_flatness", "seconds", "seconds_since_start"}));
  // Must hold although the row of window 3 has empty fields.
  ASSERT_TRUE(c.numeric);
  const std::vector<std::vector<std::string>> want = {{"1", "0", "300", "25", "5", "1", "40000", "0.5", "0.5"},
                                                      {"1", "0", "300", "25", "5", "2", "3000000000", "1.25", "1.75"},
                                                      {"2", "250", "500", "20", "4", "1", "280000", "0.75", "0.75"},
                                                      {"3", "450", "490", "5", "0", "", "", "", ""}};
  EXPECT_EQ(c.fields, want);
  // Without any window there is no window table.
  EXPECT_EQ(find_file(export_csv(stable_run(harmonic_counts({5}, 50), 10.0)).files, "HARM.windows.csv"), nullptr);
}

// Each case spoils one aspect of a fresh, otherwise usable run and expects an error with the
// matching reason and no files at all.
TEST(CsvExport, UnusableRecordsAreRefusedWithTheirReason) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing; they change the run
    // through the reference.
    void (*spoil)(ExportRun&);
    const char* reason;
  };
  const Case cases[] = {
      {"no title", [](ExportRun& r) { r.title.clear(); }, "no title"},
      {"a path", [](ExportRun& r) { r.title = "../x"; }, "cannot name a file"},
      {"zero grain", [](ExportRun& r) { r.dE = 0.0; }, "grain size"},
      {"short sum", [](ExportRun& r) { r.sum.pop_back(); }, "different numbers of grains"},
      {"short coupled", [](ExportRun& r) { r.coupled.pop_back(); }, "coupled-mode counts"},
      {"no grain",
       [](ExportRun& r) {
         // All three arrays are emptied together. Their lengths still agree, so the reason has to
         // be the missing grains and not a mismatch of lengths.
         r.density.clear();
         r.sum.clear();
         r.coupled.clear();
       },
       "holds no grain"},
      {"a replicas' spread short of the curve",
       [](ExportRun& r) {
         r.replicas.replicas = 2;
         // Each inner vector has one value against the 20 grains of the curve.
         r.replicas.density = r.replicas.sum = {{1.0}, {0.0}, {0.0}};
       },
       "the replicas' spread and the final curve"},
      {"a replicas' spread without the thermal rows",
       [](ExportRun& r) {
         // The spread is given the curve's own length, so it agrees with the curve and the refusal
         // has to come from the thermal table.
         const std::size_t n = r.density.size();
         r.replicas.replicas = 2;
         r.replicas.density = r.replicas.sum = {std::vector<double>(n), std::vector<double>(n), std::vector<double>(n)};
       },
       "the replicas' spread and the thermal table"},
  };
  for (const Case& c : cases) {
    ExportRun run = stable_run(harmonic_counts({5}, 20), 1.0);
    c.spoil(run);
    const ExportResult r = export_csv(run);
    EXPECT_FALSE(r.ok()) << c.what;
    EXPECT_TRUE(r.files.empty()) << c.what;
    // Only a part of the message is looked for, so the wording around the reason can change
    // without breaking the case.
    EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.what << ": " << r.error;
  }
}

}  // namespace
}  // namespace tq
