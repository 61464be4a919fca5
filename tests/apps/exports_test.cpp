// Both programs with --export and --plot, end to end: the result files stay byte for byte those
// of a run without options; each export read back by its own reader agrees with the result
// tables, the checkpoint and the console; the files do not depend on the layout of the walk;
// the pictures are valid PNG and SVG, and without gnuplot the data and scripts stay; bad values
// stop the job before any file is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "apps/job_runner.h"
#include "common/render.h"
#include "export/export_fixtures.h"
#include "export/xml_fragment.h"

namespace {

using namespace tq_test;

struct Program {
  std::string name, exe, input, fixture, stem, states_ext, thermo_ext, checkpoint;
  bool transition;
  std::string thermo_header;
};

const Program kTallimor{"tallimor",     TQ_TALLIMOR,
                        "tallimor.dat", "tests/apps/data/small_ts.dat",
                        "SMALLTS",      ".crp",
                        ".qcrp",        "small_ts.chk",
                        true,           "   INDEX     T(K)       Q(T)    C/R      H/R      S/R"};
const Program kQuorvelant{"quorvelant",
                          TQ_QUORVELANT,
                          "quorvelant.dat",
                          "tests/apps/data/small_density.dat",
                          "SMALLMOL",
                          ".dens",
                          ".qvib",
                          "small_mol.chk",
                          false,
                          "   INDEX     T(K)       Q       C/R      H/R      S/R"};
const std::string kReportHeader = "     No.        cm-1  states/cm-1  SumStates";
const Program* const kPrograms[] = {&kTallimor, &kQuorvelant};

constexpr double kDE = 50.0;  // the fixtures' grain size
const std::set<std::string> kExportExtensions = {".states.csv", ".thermo.csv", ".windows.csv", ".mess.dat",
                                                 ".mess.inp",   ".mesmer.xml", ".plot"};

fs::path prepare(const Program& p, const std::string& name, const std::string& text = "") {
  const fs::path dir = scratch_dir(name);
  write_file(dir / p.input, text.empty() ? read_file(source_path(p.fixture)) : text);
  return dir;
}

// The runs every test reads: each program on 2 ranks without options and with everything.
struct Runs {
  fs::path plain, all;
  JobResult plain_job, all_job;
};

const Runs& runs(const Program& p) {
  static std::map<std::string, Runs> done;
  auto it = done.find(p.name);
  if (it != done.end()) return it->second;
  Runs r;
  r.plain = prepare(p, p.name + "-plain");
  r.plain_job = run_job(p.exe, 2, r.plain);
  r.all = prepare(p, p.name + "-all");
  r.all_job = run_job(p.exe, 2, r.all, "--export all --plot");
  return done.emplace(p.name, std::move(r)).first->second;
}

std::string file(const fs::path& dir, const std::string& name) { return read_file(dir / name); }

// Agreement to the digits a table prints: `digits` significant digits, rounded.
void expect_printed(double exact, double printed, int digits, const std::string& what) {
  if (!std::isfinite(exact) || !std::isfinite(printed)) {
    EXPECT_EQ(std::isnan(exact), std::isnan(printed)) << what << ": " << exact << " printed " << printed;
    if (!std::isnan(exact)) {
      EXPECT_EQ(exact, printed) << what;
    }
    return;
  }
  EXPECT_LE(std::fabs(exact - printed), 0.5000001 * std::pow(10.0, 1 - digits) * std::fabs(exact))
      << what << ": " << exact << " printed " << printed;
}

TEST(Exports, ResultFilesStayAsTheyAreAndTheExportsAreAdded) {
  for (const Program* p : kPrograms) {
    const Runs& r = runs(*p);
    ASSERT_EQ(r.plain_job.status, 0) << r.plain_job.output;
    ASSERT_EQ(r.all_job.status, 0) << r.all_job.output;
    std::set<std::string> added;
    for (const std::string& name : files_of(r.all))
      if (!files_of(r.plain).count(name)) added.insert(name);
    std::set<std::string> want;
    for (const std::string& ext : kExportExtensions) want.insert(p->stem + ext);
    EXPECT_EQ(added, want) << p->name;
    for (const std::string& name : files_of(r.plain))
      EXPECT_EQ(comparable(r.all / name), comparable(r.plain / name)) << p->name << ": " << name;
    EXPECT_NE(r.all_job.output.find("--export: wrote " + p->stem + ".states.csv"), std::string::npos);
    EXPECT_EQ(r.plain_job.output.find("--export"), std::string::npos);
  }
}

TEST(Exports, StatesCsvHoldsTheTablesValuesOnOneRisingEnergyScale) {
  for (const Program* p : kPrograms) {
    const Runs& r = runs(*p);
    const Csv c = read_csv(file(r.all, p->stem + ".states.csv"));
    ASSERT_TRUE(c.numeric) << p->name;
    const std::vector<std::string> pieces = {
        "# program: " + p->name + " 1.0.0", "# title: " + p->stem,
        "# energy zero: ", "# symmetry numbers applied to the counts: ", "# grain size: 50 cm-1"};
    for (const std::string& piece : pieces) EXPECT_TRUE(header_has(c, piece)) << p->name << ": " << piece;
    EXPECT_TRUE(header_has(c, p->transition ? "reactants on the exothermic side" : "zero-point level of the molecule"));
    // The divisors of the fixture's rotors, torsion and top, as the input summary shows them.
    EXPECT_TRUE(header_has(c, p->transition
                                  ? "counts: 5 classical rotor sigma=2, 6 K-rotor sigma=1, 7 hindered rotor sigma=3"
                                  : "counts: 5 quantized rotor sigma=2, 7 symmetric top sigma=3"));
    EXPECT_EQ(c.columns.front(), "energy_cm-1");
    // The report's table: 4 significant digits of the same grains; the fine segment of the
    // states table too.
    const auto report = table_after(file(r.all, p->name + ".out"), kReportHeader, 4);
    const auto fine = table_after(file(r.all, p->stem + p->states_ext), "       No.     (cm-1)   Density   Sum", 4);
    ASSERT_EQ(c.rows.size(), report.size()) << p->name;
    ASSERT_GE(fine.size(), 51u);
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(c.rows[i][0], static_cast<double>(i) * kDE) << i;
      EXPECT_EQ(c.rows[i][0], report[i][1]);
      expect_printed(c.rows[i][1], report[i][2], 4, p->name + " density of grain " + std::to_string(i));
      expect_printed(c.rows[i][2], report[i][3], 4, p->name + " sum of grain " + std::to_string(i));
      if (i < 51) expect_printed(c.rows[i][2], fine[i][3], 4, p->name + " states table, grain " + std::to_string(i));
    }
  }
}

// The coupled modes' counts before the convolution are the joined curve that the checkpoint
// file holds, to the last bit.
TEST(Exports, CoupledCountsOfAStableMoleculeAreTheCheckpointsCurve) {
  const Runs& r = runs(kQuorvelant);
  const Csv c = read_csv(file(r.all, "SMALLMOL.states.csv"));
  ASSERT_EQ(c.columns.back(), "coupled_states_per_grain");
  const auto chk = table_after(file(r.all, kQuorvelant.checkpoint), "        I      (cm-1)   T(I)", 3);
  ASSERT_GE(chk.size(), c.rows.size());
  for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(bits(c.rows[i].back()), bits(chk[i][2])) << i;
}

// N(E) without tunnelling, recomputed here from the joined curve of the checkpoint file: the
// states of every grain whose mean energy lies below E - Vlow, in grain order, then the
// per-grain increments and their running sum, as the program forms N(E).
TEST(Exports, TransitionStateWithoutTunnellingIsTheClassicalStepOfTheJoinedCurve) {
  std::string text = read_file(source_path(kTallimor.fixture));
  const std::size_t a = text.find("4 AMUA\n"), b = text.find("50.0 51 102 6000.0");
  ASSERT_NE(a, std::string::npos);
  text = text.substr(0, a) + "0 AMUA\n" + text.substr(b);  // no separable degree of freedom
  const fs::path dir = prepare(kTallimor, "classical", text);
  const JobResult job = run_job(TQ_TALLIMOR, 1, dir, "--export csv");
  ASSERT_EQ(job.status, 0) << job.output;
  const Csv c = read_csv(file(dir, "SMALLTS.states.csv"));
  ASSERT_EQ(c.columns[3], "N_classical");
  const auto chk = table_after(file(dir, "small_ts.chk"), "        I      (cm-1)   T(I)", 5);
  const double Vlow = 5.0 * 349.754;  // Vf = 5 kcal/mol, the lower barrier
  std::vector<double> N(c.rows.size() + 1, 0.0);
  double sum = 0.0;
  for (std::size_t i = 0; i < c.rows.size(); ++i) {
    const double E = static_cast<double>(i) * kDE;
    for (std::size_t j = 0; j <= i; ++j)
      if (chk[j][4] <= E && (E - Vlow) - chk[j][4] > 0.0) N[i] += chk[j][2];
    const double inc = i == 0 ? N[0] : (N[i] - N[i - 1] >= 0.0 ? N[i] - N[i - 1] : 0.0);
    sum = i == 0 ? inc : sum + inc;
    EXPECT_EQ(bits(c.rows[i][3]), bits(sum)) << "grain " << i;
    if (E <= Vlow) {
      EXPECT_EQ(c.rows[i][3], 0.0);
    }
  }
  EXPECT_GT(sum, 0.0);
}

TEST(Exports, ThermoCsvHoldsTheTableRowsAndTheStandardTemperatureBetweenItsNeighbours) {
  for (const Program* p : kPrograms) {
    const Runs& r = runs(*p);
    const Csv c = read_csv(file(r.all, p->stem + ".thermo.csv"));
    ASSERT_TRUE(c.numeric);
    EXPECT_TRUE(header_has(c, "(H - H0)/RT"));
    EXPECT_TRUE(header_has(c, "truncated = 1 when it exceeds 1e-04"));
    const auto table = table_after(file(r.all, p->stem + p->thermo_ext), p->thermo_header, 6);
    ASSERT_EQ(table.size(), 150u);
    ASSERT_EQ(c.rows.size(), 151u);
    std::size_t k = 0, at = 0;
    for (std::size_t j = 0; j < c.rows.size(); ++j) {
      if (c.rows[j][0] == 298.15) {
        at = j;
        continue;
      }
      EXPECT_NEAR(c.rows[j][0], table[k][1], 0.5000001e-5);  // F13.5
      for (int col = 1; col <= 4; ++col)
        expect_printed(c.rows[j][static_cast<std::size_t>(col)], table[k][static_cast<std::size_t>(col) + 1], 6,
                       p->name + " T = " + std::to_string(table[k][1]) + ", column " + std::to_string(col));
      ++k;
    }
    ASSERT_GT(at, 0u);
    // Q, (H - H0)/RT and S/R are monotonic over the step of the ladder (Q of a transition state
    // falls there, its grains below the threshold weighing less as T rises).
    for (int col : {1, 3, 4}) {
      const auto v = [&](std::size_t j) { return c.rows[j][static_cast<std::size_t>(col)]; };
      EXPECT_LT(std::min(v(at - 1), v(at + 1)), v(at)) << p->name << " column " << col;
      EXPECT_LT(v(at), std::max(v(at - 1), v(at + 1))) << p->name << " column " << col;
    }
    // The grid ends at 6000 cm-1: room temperature is far from its top, 3508 K is cut by it.
    EXPECT_EQ(c.fields[at][6], "0");
    EXPECT_EQ(c.fields.back()[6], "1");
  }
}

// The index of a named column, or the number of columns when there is none.
std::size_t column_of(const Csv& c, const std::string& name) {
  return static_cast<std::size_t>(std::find(c.columns.begin(), c.columns.end(), name) - c.columns.begin());
}

// With replicas, the states and thermo files keep the walk's own columns (the first replica) and
// add the replicas' spread of ln x and their geometric mean: the figures of the report's replica
// section and of the .mean tables; the pictures add the band of one standard error.
TEST(Exports, ReplicasAddTheirSpreadAndTheirGeometricMeanInColumnsOfTheirOwn) {
  if (kSanitizerBuild) GTEST_SKIP() << "whole jobs are slow under the sanitizers";
  for (const Program* p : kPrograms) {
    const Runs& r = runs(*p);
    const Csv plain = read_csv(file(r.all, p->stem + ".states.csv"));
    EXPECT_EQ(column_of(plain, p->transition ? "ln_N_mean" : "ln_sum_of_states_mean"), plain.columns.size())
        << "no replica columns without replicas";
    EXPECT_FALSE(fs::exists(r.all / (p->stem + ".plot") / "replicas.gp"));

    const fs::path dir = prepare(*p, p->name + "-replicas");
    const JobResult job = run_job(p->exe, 2, dir, "--replicas 3 --export csv --plot");
    ASSERT_EQ(job.status, 0) << job.output;
    const Csv c = read_csv(file(dir, p->stem + ".states.csv"));
    ASSERT_TRUE(c.numeric);
    EXPECT_TRUE(header_has(c, "# replicas: 3 independent replicas of the walk"));
    ASSERT_EQ(c.rows.size(), plain.rows.size());
    const std::size_t own = plain.columns.size();
    ASSERT_EQ(c.columns.size(), own + 8);
    for (std::size_t i = 0; i < c.rows.size(); ++i)
      for (std::size_t k = 0; k < own; ++k) ASSERT_EQ(c.fields[i][k], plain.fields[i][k]) << "row " << i;
    const std::string x = p->transition ? "dN_dE" : "density", w = p->transition ? "N" : "sum_of_states";
    const std::size_t dm = column_of(c, "ln_" + x + "_mean"), wm = column_of(c, "ln_" + w + "_mean");
    const std::size_t dg = column_of(c, x + "_geometric_mean"), wg = column_of(c, w + "_geometric_mean");
    ASSERT_LT(std::max({dm, wm, dg, wg}), c.columns.size());
    // The report's section: grain, E, <ln rho>, sd, sem, <ln W>, sd, sem.
    const auto report = table_after(file(dir, p->name + ".out"), "     No.        cm-1  <ln rho>", 8);
    const auto mean =
        table_after(file(dir, p->stem + ".mean" + p->states_ext), "       No.     (cm-1)   Density   Sum", 4);
    ASSERT_EQ(report.size(), c.rows.size());
    ASSERT_GE(mean.size(), 51u);
    int spread = 0;
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      for (std::size_t k = 0; k < 3; ++k) {
        expect_printed(c.rows[i][dm + k], report[i][2 + k], 4, p->name + " density spread, grain " + std::to_string(i));
        expect_printed(c.rows[i][wm + k], report[i][5 + k], 4, p->name + " sum spread, grain " + std::to_string(i));
      }
      if (c.rows[i][wm + 1] > 0.0) ++spread;
      if (i < 51) {
        expect_printed(c.rows[i][dg], mean[i][2], 4, p->name + " geometric mean density, grain " + std::to_string(i));
        expect_printed(c.rows[i][wg], mean[i][3], 4, p->name + " geometric mean sum, grain " + std::to_string(i));
      }
    }
    EXPECT_GT(spread, static_cast<int>(c.rows.size()) / 2) << "the replicas differ";

    // The thermal table: the report's figures of ln Q at the table's temperatures.
    const Csv t = read_csv(file(dir, p->stem + ".thermo.csv"));
    const auto thermo = table_after(file(dir, p->name + ".out"), "   INDEX     T(K)     <ln Q>", 14);
    const std::size_t qm = column_of(t, "ln_Q_mean"), sm = column_of(t, "ln_S_over_R_mean");
    ASSERT_LT(std::max(qm, sm) + 2, t.columns.size());
    ASSERT_EQ(thermo.size(), 150u);
    std::size_t k = 0;
    for (std::size_t j = 0; j < t.rows.size(); ++j) {
      if (t.rows[j][0] == 298.15) continue;
      for (std::size_t f = 0; f < 3; ++f) {
        expect_printed(t.rows[j][qm + f], thermo[k][2 + f], 4, p->name + " ln Q, T = " + std::to_string(thermo[k][1]));
        expect_printed(t.rows[j][sm + f], thermo[k][11 + f], 4,
                       p->name + " ln S/R, T = " + std::to_string(thermo[k][1]));
      }
      ++k;
    }

    // The pictures: the band about the sum of states, and the replicas' own picture.
    const fs::path plots = dir / (p->stem + ".plot");
    EXPECT_NE(file(plots, "states.gp").find("with filledcurves"), std::string::npos);
    EXPECT_NE(file(plots, "thermo.gp").find("with filledcurves"), std::string::npos);
    EXPECT_TRUE(fs::exists(plots / "replicas.gp"));
    const auto band = table_after(file(plots, "states.dat"), "# columns:", 5);
    ASSERT_EQ(band.size(), c.rows.size());
    for (std::size_t i = 0; i < band.size(); ++i)
      if (std::isfinite(band[i][3])) {
        EXPECT_LE(band[i][3], c.rows[i][wg] * (1.0 + 1e-12)) << i;
        EXPECT_GE(band[i][4], c.rows[i][wg] * (1.0 - 1e-12)) << i;
      }
  }
}

TEST(Exports, MessFilesAreBarePairsWithNoEmptyBinAndTheBlockThatReadsThem) {
  for (const Program* p : kPrograms) {
    const Runs& r = runs(*p);
    const std::string inp = file(r.all, p->stem + ".mess.inp");
    EXPECT_EQ(keyword_value(inp, "File"), p->stem + ".mess.dat");
    EXPECT_EQ(keyword_value(inp, "EnergyUnits"), "1/cm");
    EXPECT_NE(inp.find(p->transition ? "  Barrier " : "  Species"), std::string::npos);
    const double threshold = std::stod(keyword_value(inp, "GroundStateThreshold"));
    const Pairs m = read_pairs(file(r.all, p->stem + ".mess.dat"));
    ASSERT_TRUE(m.bare) << p->name;
    const Csv states = read_csv(file(r.all, p->stem + ".states.csv"));
    ASSERT_FALSE(m.E.empty());
    EXPECT_EQ(m.E[0], 0.0);
    const double step = m.E.size() > 1 ? m.E[1] - m.E[0] : kDE;
    double binned = 0.0;
    for (std::size_t k = 0; k < m.E.size(); ++k) {
      EXPECT_EQ(m.E[k], static_cast<double>(k) * step) << k;
      if (p->transition) {
        EXPECT_EQ(bits(m.v[k]), bits(states.rows[k][2])) << k;  // N(E) per grain
      } else {
        EXPECT_GT(m.v[k], threshold) << p->name << ": the bin at " << m.E[k] << " cm-1 is empty";
        const double top = std::min(m.E[k] + step, static_cast<double>(states.rows.size()) * kDE);
        binned += m.v[k] * (top - m.E[k]);
      }
    }
    if (!p->transition) {
      EXPECT_NEAR(binned, states.rows.back()[2], 1e-12 * binned);  // every state kept
    }
  }
}

TEST(Exports, MesmerFragmentIsWellFormedWithTheReadersElements) {
  for (const Program* p : kPrograms) {
    const Runs& r = runs(*p);
    const std::string text = file(r.all, p->stem + ".mesmer.xml");
    Element root;
    ASSERT_EQ(parse_fragment(text, root), "") << p->name;
    const Csv states = read_csv(file(r.all, p->stem + ".states.csv"));
    if (p->transition) {
      const auto method = elements_named(root, "me:MCRCMethod");
      ASSERT_EQ(method.size(), 1u);
      EXPECT_EQ(method[0]->attrs.at("xsi:type"), "DefinedSumOfStates");
      EXPECT_EQ(elements_named(root, "me:SumOfStates").at(0)->attrs.at("units"), "cm-1");
      const auto points = elements_named(root, "me:SumOfStatesPoint");
      const double Vlow = 5.0 * 349.754;
      const std::size_t first = static_cast<std::size_t>(std::ceil(Vlow / kDE));  // the first grain above it
      ASSERT_EQ(points.size(), states.rows.size() - first);
      for (std::size_t k = 0; k < points.size(); ++k) {
        double e = 0.0, n = 0.0;
        ASSERT_TRUE(full_number(points[k]->attrs.at("energy"), e) && full_number(points[k]->text, n));
        EXPECT_EQ(bits(e), bits(states.rows[first + k][0] - Vlow)) << k;
        EXPECT_EQ(bits(n), bits(states.rows[first + k][2])) << k;
      }
    } else {
      EXPECT_EQ(elements_named(root, "me:DOSCMethod").at(0)->text, "DefinedDensityOfStates");
      const auto list = elements_named(root, "me:States");
      ASSERT_EQ(list.size(), 1u);
      EXPECT_EQ(list[0]->attrs.at("units"), "cm-1");
      double width = 0.0;
      ASSERT_TRUE(full_number(list[0]->attrs.at("grainSize"), width));
      const auto entries = elements_named(root, "me:State");
      ASSERT_FALSE(entries.empty());
      double total = 0.0;
      for (std::size_t k = 0; k < entries.size(); ++k) {
        double e = 0.0, d = 0.0;
        ASSERT_TRUE(full_number(entries[k]->attrs.at("energy"), e) &&
                    full_number(entries[k]->attrs.at("degeneracy"), d));
        EXPECT_EQ(e, static_cast<double>(k) * width);
        EXPECT_GT(d, 0.0) << "the bin at " << e << " cm-1 is empty";
        total += d;
      }
      // Whole bins only: the states up to the last whole bin's top.
      const std::size_t grains = static_cast<std::size_t>(std::lround(width / kDE)) * entries.size();
      EXPECT_NEAR(total, states.rows[grains - 1][2], 1e-12 * total);
    }
    for (const char* piece : {"symmetry number", "vibrational frequencies"})
      EXPECT_NE(text.find(piece), std::string::npos) << p->name << ": " << piece;
  }
}

// The window table against the layout file and the console's stage lines of the same run.
TEST(Exports, WindowTableHoldsTheLayoutAndTheStepsOfEveryStage) {
  for (const Program* p : kPrograms) {
    const Runs& r = runs(*p);
    const Csv c = read_csv(file(r.all, p->stem + ".windows.csv"));
    ASSERT_TRUE(c.numeric);
    ASSERT_EQ(c.rows.size(), 2u * 21u) << p->name;
    const auto low = table_after(file(r.all, "Windows_info.txt"), " Lowbound array:", 2);
    const auto up = table_after(file(r.all, "Windows_info.txt"), " Upbound array:", 2);
    ASSERT_EQ(low.size(), 2u);
    std::map<std::pair<int, int>, double> console;
    const std::regex line(R"(window\s+(\d+)\s+stage\s+(\d+)/21\s+steps to flatness\s+(\d+))");
    for (const std::string& l : lines_of(r.all_job.output)) {
      std::smatch m;
      if (std::regex_search(l, m, line)) console[{std::stoi(m[1]), std::stoi(m[2])}] = std::stod(m[3]);
    }
    ASSERT_EQ(console.size(), 42u);
    for (const auto& row : c.rows) {
      const int w = static_cast<int>(row[0]), s = static_cast<int>(row[5]);
      EXPECT_EQ(row[1], low[static_cast<std::size_t>(w - 1)][1]);
      EXPECT_EQ(row[2], up[static_cast<std::size_t>(w - 1)][1]);
      EXPECT_EQ(row[6], (console[{w, s}])) << p->name << " window " << w << " stage " << s;
      EXPECT_GE(row[7], 0.0);
      EXPECT_GE(row[8], row[7]);
    }
  }
}

// The files without their timings (the seconds of the window table and of the stage picture).
std::string without_seconds(const fs::path& f) {
  std::string out;
  for (const std::string& l : lines_of(read_file(f))) {
    std::vector<std::string> v = split(l, f.extension() == ".csv" ? ',' : ' ');
    if (f.filename() == "stages.dat" && v.size() == 3) v.pop_back();
    if (f.filename().string().ends_with(".windows.csv") && v.size() == 9) v.resize(7);
    for (const std::string& x : v) out += x + '|';
    out += '\n';
  }
  return out;
}

TEST(Exports, FilesDoNotDependOnTheLayoutOfTheWalk) {
  if (kSanitizerBuild) GTEST_SKIP() << "whole jobs are slow under the sanitizers";
  for (const Program* p : kPrograms) {
    const Runs& r = runs(*p);
    const fs::path dir = prepare(*p, p->name + "-one-rank");
    const JobResult job = run_job(p->exe, 1, dir, "--windows 2 --threads 2 --export all --plot");
    ASSERT_EQ(job.status, 0) << job.output;
    std::vector<fs::path> files;
    for (const std::string& ext : kExportExtensions)
      if (ext != ".plot") files.push_back(p->stem + ext);
    for (const auto& e : fs::directory_iterator(r.all / (p->stem + ".plot")))
      if (e.path().extension() == ".dat" || e.path().extension() == ".gp")
        files.push_back(fs::path(p->stem + ".plot") / e.path().filename());
    for (const fs::path& f : files)
      EXPECT_EQ(without_seconds(dir / f), without_seconds(r.all / f)) << p->name << ": " << f;
  }
}

TEST(Exports, PicturesAreValidPngAndSvg) {
  const char* path = std::getenv("PATH");
  if (tq::find_program("gnuplot", path ? path : "").empty()) GTEST_SKIP() << "gnuplot is not on PATH";
  for (const Program* p : kPrograms) {
    const Runs& r = runs(*p);
    const fs::path dir = r.all / (p->stem + ".plot");
    std::set<std::string> scripts;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".gp") scripts.insert(e.path().stem().string());
    const std::set<std::string> expected =
        p->transition ? std::set<std::string>{"states", "crp", "thermo", "torsion_1", "windows", "stages"}
                      : std::set<std::string>{"states", "thermo", "windows", "stages"};
    EXPECT_EQ(scripts, expected);
    for (const std::string& s : scripts) {
      const std::string png = read_file(dir / (s + ".png")), svg = read_file(dir / (s + ".svg"));
      EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << s;
      EXPECT_GT(png.size(), 5000u) << s;
      EXPECT_NE(svg.find("<svg"), std::string::npos) << s;
      EXPECT_NE(svg.rfind("</svg>"), std::string::npos) << s;
      EXPECT_GT(svg.size(), 5000u) << s;
    }
    EXPECT_NE(r.all_job.output.find("--plot: pictures drawn in " + p->stem + ".plot/"), std::string::npos);
  }
}

TEST(Exports, WithoutGnuplotTheDataAndScriptsStayAndTheConsoleSaysHowToDraw) {
  const fs::path dir = prepare(kQuorvelant, "no-gnuplot");
  const fs::path empty = scratch_dir("empty-path");
  // The rank runs through env with a search path that holds no program (the launcher itself
  // keeps its own).
  const JobResult job =
      run_job("/usr/bin/env", 1, dir, "PATH='" + empty.string() + "' '" + std::string(TQ_QUORVELANT) + "' --plot");
  ASSERT_EQ(job.status, 0) << job.output;
  EXPECT_NE(job.output.find("gnuplot was not found"), std::string::npos) << job.output;
  EXPECT_NE(job.output.find("cd SMALLMOL.plot && for f in *.gp; do gnuplot \"$f\"; done"), std::string::npos)
      << job.output;
  std::set<std::string> kinds;
  for (const auto& e : fs::directory_iterator(dir / "SMALLMOL.plot")) kinds.insert(e.path().extension().string());
  EXPECT_EQ(kinds, (std::set<std::string>{".dat", ".gp"}));
}

// A run restarted from its checkpoint has the same curve and no walk: the window table keeps
// the layout with empty stage fields, and the walk's pictures are left out.
TEST(Exports, RestartGivesTheSameCurveAndTheLayoutWithoutStages) {
  const Runs& r = runs(kQuorvelant);
  const fs::path dir =
      prepare(kQuorvelant, "restart", replace_all(file(r.all, kQuorvelant.input), "NOSTART", "CHEKSTART"));
  fs::copy_file(r.all / kQuorvelant.checkpoint, dir / kQuorvelant.checkpoint);
  const JobResult job = run_job(TQ_QUORVELANT, 2, dir, "--export csv --plot");
  ASSERT_EQ(job.status, 0) << job.output;
  EXPECT_EQ(file(dir, "SMALLMOL.states.csv"), file(r.all, "SMALLMOL.states.csv"));
  const Csv c = read_csv(file(dir, "SMALLMOL.windows.csv"));
  ASSERT_EQ(c.rows.size(), 2u);
  for (const auto& f : c.fields)
    EXPECT_EQ(std::vector<std::string>(f.begin() + 5, f.end()), std::vector<std::string>(4));
  EXPECT_FALSE(fs::exists(dir / "SMALLMOL.plot" / "windows.gp"));
  EXPECT_FALSE(fs::exists(dir / "SMALLMOL.plot" / "stages.gp"));
  EXPECT_TRUE(fs::exists(dir / "SMALLMOL.plot" / "states.gp"));
}

// An export that cannot be written (a directory stands at its name) stops the job with its name
// and the reason; the result files, complete before, stay, and so do the other exports.
TEST(Exports, AFileThatCannotBeWrittenStopsTheJobAndLeavesTheResults) {
  const Runs& r = runs(kQuorvelant);
  const fs::path dir = prepare(kQuorvelant, "blocked");
  fs::create_directory(dir / "SMALLMOL.states.csv");
  const JobResult job = run_job(TQ_QUORVELANT, 2, dir, "--export csv,mesmer");
  EXPECT_NE(job.status, 0);
  EXPECT_NE(job.output.find("--export: cannot write SMALLMOL.states.csv: is a directory"), std::string::npos)
      << job.output;
  for (const std::string name : {"SMALLMOL.dens", "SMALLMOL.qvib", "quorvelant.out"})
    EXPECT_EQ(comparable(dir / name), comparable(r.plain / name)) << name;
  EXPECT_EQ(file(dir, "SMALLMOL.mesmer.xml"), file(r.all, "SMALLMOL.mesmer.xml"));
  EXPECT_TRUE(fs::is_directory(dir / "SMALLMOL.states.csv"));
}

TEST(Exports, BadValuesStopBeforeAnyFileIsWritten) {
  struct Case {
    std::string args, title, message;
  };
  const std::vector<Case> cases = {
      {"--export xml", "", "--export: unknown format \"xml\" (choose from csv, mess, mesmer, all)"},
      {"--export csv,", "", "--export: an empty word in \"csv,\""},
      {"--export csv --export mesmr", "", "unknown format \"mesmr\""},
      {"--export", "", "--export"},
      {"--export mess", "'SMALL XY'", "--export mess: the title \"SMALL XY\" holds a blank"},
      {"--plot", "'SMA\x01LXYZ'", "--plot: the title \"SMA LXYZ\" cannot name a file in the working directory"},
  };
  for (const Program* p : kPrograms) {
    for (const Case& c : cases) {
      std::string text = read_file(source_path(p->fixture));
      if (!c.title.empty()) text = c.title + text.substr(c.title.size());
      const fs::path dir = prepare(*p, p->name + "-bad", text);
      const JobResult r = run_job(p->exe, 2, dir, c.args);
      EXPECT_NE(r.status, 0) << p->name << " " << c.args;
      EXPECT_NE(r.output.find(c.message), std::string::npos) << p->name << " " << c.args << ": " << r.output;
      EXPECT_EQ(files_of(dir), std::set<std::string>{p->input}) << p->name << " " << c.args;
    }
  }
}

}  // namespace
