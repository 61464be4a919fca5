// tq rate against the master-equation codes, whole programs: the transition-state, formaldehyde
// and water examples walked with --export csv,mess,mesmer, the worked MESS and MESMER inputs of
// examples/master-equation written beside them by tools/worked-inputs as tools/run-example does,
// and tq rate run on the inputs of the same reactions that come with them. The high-pressure
// limit of each unimolecular reaction, read from those inputs through the models of the two
// readers with the energy zeros their comments give for the placeholders, is tq rate's k(T), and
// for a dense well also its k_inf_from_kE, from 300 to 2000 K. One well lies on the exothermic
// side of the barrier (formaldehyde, whose zero is E = 0 of the transition state's files), the
// other on the endothermic side (water, the lower well, Vr - Vf below it).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "apps/job_runner.h"
#include "export/export_fixtures.h"
#include "export/reader_models.h"
#include "export/xml_fragment.h"

namespace tq_test {
namespace {

constexpr double kLight = 2.99792458e10;  // cm/s: k = c * integral[cm-1] / Q

// The examples as they stand, but for the top of the grid of the two that need it: at 35000 cm-1
// no sum below 2000 K is cut by it (at the shipped 20000 cm-1 the transition state's is from
// 1250 K, formaldehyde's from 1629 K).
std::string example_input(const std::string& path, bool raise_top) {
  const std::string text = read_file(source_path(path));
  const std::string grid = "10.0 501 702 20000.0";
  if (!raise_top) return text;
  if (!holds(text, grid)) throw std::runtime_error(path + " has no grid line " + grid);
  return replace_all(text, grid, "10.0 501 702 35000.0");
}

// The layout of tools/run-example: run/<example>/ and run/master-equation/.
struct Runs {
  fs::path dir, worked;
  std::vector<JobResult> jobs;
  int worked_status = -1;
  Runs() {
    dir = scratch_dir("rate-exports");
    worked = dir / "master-equation";
    const struct {
      const char *example, *input, *exe;
      bool raise_top;
    } examples[] = {
        {"ts-oh-ch4", "tallimor.dat", TQ_TALLIMOR, true},
        {"formaldehyde", "quorvelant.dat", TQ_QUORVELANT, true},
        {"water", "quorvelant.dat", TQ_QUORVELANT, false},
    };
    for (const auto& e : examples) {
      const fs::path d = dir / e.example;
      fs::create_directories(d);
      write_file(d / e.input, example_input(std::string("examples/") + e.example + "/" + e.input, e.raise_top));
      jobs.push_back(run_job(e.exe, 2, d, "--export csv,mess,mesmer"));
    }
    const std::string cmd = "bash '" + source_path("tools/worked-inputs") + "' '" + dir.string() + "' '" +
                            worked.string() + "' > '" + (dir / "worked.txt").string() + "' 2>&1";
    worked_status = std::system(cmd.c_str());
  }
};

const Runs& runs() {
  static const Runs r;
  return r;
}

// The first submatch of `pattern` in some line of `text`, or throws.
std::string match_in(const std::string& text, const std::string& pattern) {
  const std::regex re(pattern);
  for (const std::string& line : lines_of(text)) {
    std::smatch m;
    if (std::regex_search(line, m, re)) return m[1];
  }
  throw std::runtime_error("no line matches " + pattern);
}

const std::string kNumber = R"((-?[0-9]+(?:\.[0-9]*)?))";

// MESS: k_inf = c * (the barrier's thermal integral of N) / (the well's Q), each from its own
// ground, the ground on the file's scale plus GroundEnergy. The grounds are the numbers that the
// input's comment gives for its placeholders; the files those of its blocks.
struct MessModel {
  mess::Species well, barrier;
  double well_ground = 0.0, barrier_ground = 0.0;
  double k(double T) const {
    const double grounds = (barrier_ground + barrier.ground) - (well_ground + well.ground);
    return kLight * mess::integral(barrier, T) / mess::integral(well, T) * std::exp(-kHcOverK * grounds / T);
  }
};

MessModel mess_model(const fs::path& dir, const std::string& input, const std::string& well) {
  const std::string text = read_file(dir / input);
  // The File and GroundStateThreshold of the Read block of the well and of the barrier.
  std::map<std::string, std::string> file, threshold;
  std::string block;
  for (const std::string& line : lines_of(text)) {
    std::smatch m;
    if (std::regex_match(line, m, std::regex(R"(\s*Well\s+(\S+)\s*)"))) block = m[1];
    if (std::regex_match(line, m, std::regex(R"(\s*Barrier\s+.*)"))) block = "barrier";
    if (std::regex_match(line, m, std::regex(R"(\s*File\s+(\S+)\s*)"))) file[block] = m[1];
    if (std::regex_match(line, m, std::regex(R"(\s*GroundStateThreshold\s+(\S+)\s*)"))) threshold[block] = m[1];
  }
  auto read = [&](const std::string& b) {
    mess::Species s = mess::read(read_file(dir / file.at(b)), std::stod(threshold.at(b)));
    if (!s.error.empty()) throw std::runtime_error(file.at(b) + ": " + s.error);
    return s;
  };
  MessModel m;
  m.well = read(well);
  m.barrier = read("barrier");
  m.well_ground =
      std::stod(match_in(text, R"(^!\s+Well )" + well + R"(\s+Mass\[amu\] \S+; GroundEnergy\[1/cm\] )" + kNumber));
  m.barrier_ground =
      std::stod(match_in(text, R"(^!\s+Barrier \S+\s+Mass\[amu\] \S+; GroundEnergy\[1/cm\] )" + kNumber));
  return m;
}

// MESMER: k_inf = c * the sum over the cells of W exp(-E/kT) / the sum over the cells of rho
// exp(-E/kT), the transition state's cells (its method in the reaction, divided by its symmetry
// number) counted from its me:ZPE and the well's from its own, as the comment of the input says
// to set them; z is that of the transition state's file.
struct MesmerModel {
  std::vector<double> well_cells, ts_cells;
  double well_zpe = 0.0, ts_zpe = 0.0;
  double k(double T) const {
    return kLight * mesmer::cell_sum(ts_cells, T, ts_zpe) / mesmer::cell_sum(well_cells, T, well_zpe);
  }
};

std::string property(const Element& molecule, const std::string& name) {
  for (const Element* p : elements_named(molecule, "property"))
    if (p->attrs.at("dictRef") == name) return elements_named(*p, "scalar").at(0)->text;
  return "";
}

MesmerModel mesmer_model(const fs::path& dir, const std::string& input, const std::string& well) {
  const std::string text = read_file(dir / input);
  Element root;
  const std::string error = parse_fragment(text, root);
  if (!error.empty()) throw std::runtime_error(input + ": " + error);
  std::map<std::string, const Element*> molecules;
  for (const Element* m : elements_named(root, "molecule"))
    if (m->attrs.count("id")) molecules[m->attrs.at("id")] = m;
  const Element& reaction = *elements_named(root, "reaction").at(0);
  const std::string ts =
      elements_named(*elements_named(reaction, "me:transitionState").at(0), "molecule").at(0)->attrs.at("ref");
  MesmerModel m;
  const mesmer::Density d = mesmer::read_density(*molecules.at(well));
  m.well_cells = mesmer::cells(d, static_cast<std::size_t>(d.E.back()) + 1);  // up to its last point
  const mesmer::SumOfStates s = mesmer::read_sum_of_states(*elements_named(reaction, "me:MCRCMethod").at(0),
                                                           std::stod(property(*molecules.at(ts), "me:symmetryNumber")));
  m.ts_cells = mesmer::sum_cells(s, static_cast<std::size_t>(s.e.back()) + 1);
  const double z = std::stod(match_in(read_file(dir / (ts + ".mesmer.xml")), "Zero of the points: E = " + kNumber));
  m.well_zpe = std::stod(match_in(text, R"(^\s+)" + well + R"(\s+me:ZPE )" + kNumber + "[;, ]"));
  m.ts_zpe = z + std::stod(match_in(text, R"(^\s+)" + ts + R"(\s+me:ZPE z \+ )" + kNumber));
  return m;
}

std::size_t column_of(const Csv& c, const std::string& name) {
  for (std::size_t i = 0; i < c.columns.size(); ++i)
    if (c.columns[i] == name) return i;
  throw std::runtime_error("no column " + name);
}

TEST(RateAgainstExports, HighPressureLimitOfTheWorkedInputsIsTheRateOfTqRate) {
  if (kSanitizerBuild) GTEST_SKIP() << "whole jobs are slow under the sanitizers";
  const Runs& r = runs();
  for (const JobResult& j : r.jobs) ASSERT_EQ(j.status, 0) << j.output;
  ASSERT_EQ(r.worked_status, 0) << read_file(r.dir / "worked.txt");
  const struct {
    std::string yaml, mess, mesmer, well;
    bool dense;  // every grain of the well holds states, so that k(E) keeps the whole flux
  } reactions[] = {
      {"rate-well", "mess-well.inp", "mesmer-well.xml", "H2CO", true},
      {"rate-barrier", "mess-barrier.inp", "mesmer-barrier.xml", "water", false},
  };
  std::string table = "  reaction        T/K   k/MESS    k/MESMER  kE/MESS   kE/MESMER\n";
  for (const auto& x : reactions) {
    const JobResult job = run_job(TQ_TOOL, 0, r.worked, "rate " + x.yaml + ".yaml");
    ASSERT_EQ(job.status, 0) << job.output;
    const Csv rate = read_csv(read_file(r.worked / (x.yaml + ".rate.csv")));
    const std::size_t k = column_of(rate, "k"), kE = column_of(rate, "k_inf_from_kE"),
                      cut = column_of(rate, "truncated");
    ASSERT_EQ(rate.rows.size(), 18u) << x.yaml;
    EXPECT_EQ(rate.rows.front()[0], 300.0);
    EXPECT_EQ(rate.rows.back()[0], 2000.0);
    const MessModel messes = mess_model(r.worked, x.mess, x.well);
    EXPECT_EQ(messes.well.ground, 0.0);
    EXPECT_EQ(messes.barrier.ground, 0.0);
    const MesmerModel mesmers = mesmer_model(r.worked, x.mesmer, x.well);
    for (const std::vector<double>& row : rate.rows) {
      const double T = row[0], by_mess = messes.k(T), by_mesmer = mesmers.k(T);
      EXPECT_EQ(row[cut], 0.0) << x.yaml << ": the grid cuts the sums at " << T << " K";
      EXPECT_NEAR(row[k] / by_mess, 1.0, 0.01) << x.yaml << " at " << T << " K";
      EXPECT_NEAR(row[k] / by_mesmer, 1.0, 0.01) << x.yaml << " at " << T << " K";
      if (x.dense) {
        EXPECT_NEAR(row[kE] / by_mess, 1.0, 0.01) << x.yaml << " at " << T << " K";
        EXPECT_NEAR(row[kE] / by_mesmer, 1.0, 0.01) << x.yaml << " at " << T << " K";
      }
      char line[160];
      std::snprintf(line, sizeof line, "  %-14s %5.0f   %.5f   %.5f   %.5f   %.5f\n", x.yaml.c_str(), T,
                    row[k] / by_mess, row[k] / by_mesmer, row[kE] / by_mess, row[kE] / by_mesmer);
      table += line;
    }
  }
  std::printf("k of tq rate over k_inf of the readers (kE: k_inf_from_kE)\n%s", table.c_str());
}

}  // namespace
}  // namespace tq_test
