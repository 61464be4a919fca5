// The MESS and MESMER files of the shipped examples (formaldehyde, a dense spectrum with rotors;
// water, a sparse one; the transition state, with its tunnelling grains) read through the models
// of the two readers (tests/export/reader_models.h) against the run's own tables: the ground on
// GroundEnergy, the readers' partition functions within 0.5 % of thermo.csv from 100 to 2000 K,
// the transition state's cells equal to N(E) from the first cell up and its thermal integral
// within 0.5 % at 300 to 2000 K. The walks run with two walkers per window and a flatness of 0.5,
// which changes the curves, not what the files must hold of them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "apps/job_runner.h"
#include "export/export_fixtures.h"
#include "export/reader_models.h"
#include "export/xml_fragment.h"

namespace {

using namespace tq_test;

struct Example {
  const char* dir;
  const char* program;
  const char* stem;
  bool transition;
};

const Example kExamples[] = {{"formaldehyde", "quorvelant", "H2CO", false},
                             {"water", "quorvelant", "water", false},
                             {"ts-oh-ch4", "tallimor", "OHCH4TS", true}};

// The example's input with two walkers per window and a flatness of 0.5 (the first and third
// records after the separator line).
std::string quick_input(const Example& e) {
  std::vector<std::string> lines =
      lines_of(read_file(source_path(std::string("examples/") + e.dir + "/" + e.program + ".dat")));
  std::size_t sep = 0;
  while (sep < lines.size() && lines[sep].rfind("----", 0) != 0) ++sep;
  EXPECT_LT(sep + 3, lines.size()) << e.dir;
  lines[sep + 1] = "2";
  lines[sep + 3] = "0.5";
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

// The thermal integral of the states table: the sum over the grains of N exp(-E/kT) dE.
double table_integral(const Csv& states, double T) {
  double s = 0.0;
  for (const auto& row : states.rows) s += row[2] * std::exp(-kHcOverK * row[0] / T);
  return s * (states.rows[1][0] - states.rows[0][0]);
}

// The scalar of a molecule element's property.
std::string property(const Element& molecule, const std::string& name) {
  for (const Element* p : elements_named(molecule, "property"))
    if (p->attrs.at("dictRef") == name) return elements_named(*p, "scalar").at(0)->text;
  return "";
}

TEST(Readers, ExamplesReadRightThroughTheModelsOfMessAndMesmer) {
  if (kSanitizerBuild) GTEST_SKIP() << "whole jobs are slow under the sanitizers";
  for (const Example& e : kExamples) {
    const fs::path dir = scratch_dir(std::string("readers-") + e.dir);
    write_file(dir / (std::string(e.program) + ".dat"), quick_input(e));
    const JobResult job = run_job(e.transition ? TQ_TALLIMOR : TQ_QUORVELANT, 2, dir, "--export all");
    ASSERT_EQ(job.status, 0) << job.output;
    const std::string stem = e.stem;
    const Csv states = read_csv(read_file(dir / (stem + ".states.csv")));
    const Csv thermo = read_csv(read_file(dir / (stem + ".thermo.csv")));
    ASSERT_TRUE(states.numeric && thermo.numeric);
    const double dE = states.rows[1][0] - states.rows[0][0];

    // MESS: the whole file read, the ground at E = 0 of the file (GroundEnergy), the integral.
    const std::string dat = read_file(dir / (stem + ".mess.dat"));
    const std::string inp = read_file(dir / (stem + ".mess.inp"));
    const mess::Species s = mess::read(dat, std::stod(keyword_value(inp, "GroundStateThreshold")));
    ASSERT_EQ(s.error, "") << e.dir;
    EXPECT_EQ(s.pairs, lines_of(dat).size()) << e.dir;
    EXPECT_EQ(s.ground, 0.0) << e.dir;
    for (const auto& row : thermo.rows) {
      const double T = row[0];
      if (T < (e.transition ? 300.0 : 100.0) || T > 2000.0 || row[6] != 0.0) continue;
      const double ours = e.transition ? table_integral(states, T) : row[1];
      EXPECT_NEAR(mess::integral(s, T) / ours, 1.0, 5e-3) << e.dir << ": MESS at " << T << " K";
    }

    // MESMER.
    Element root;
    ASSERT_EQ(parse_fragment(read_file(dir / (stem + ".mesmer.xml")), root), "") << e.dir;
    const auto molecules = elements_named(root, "molecule");
    ASSERT_EQ(molecules.size(), 1u);
    EXPECT_TRUE(elements_named(*molecules[0], "atomArray").empty());
    EXPECT_EQ(property(*molecules[0], "me:MW"), "REPLACE_WITH_MASS");
    if (!e.transition) {
      const mesmer::Density d = mesmer::read_density(*molecules[0]);
      const std::vector<double> cells =
          mesmer::cells(d, static_cast<std::size_t>(static_cast<double>(states.rows.size()) * dE));
      // The ground state's grain in the reader's cell 0 (and alone below the first excited
      // state, half a grain below its grain, where the spectrum is sparse).
      if (!d.log) {
        EXPECT_DOUBLE_EQ(cells[0], states.rows[0][1] * dE) << e.dir;
        std::size_t first = 1;
        while (states.rows[first][1] == 0.0) ++first;
        for (std::size_t j = 1; static_cast<double>(j) < static_cast<double>(first) * dE - 0.5 * dE - 1.0; ++j)
          ASSERT_EQ(cells[j], 0.0) << e.dir << " cell " << j;
      }
      for (const auto& row : thermo.rows) {
        const double T = row[0];
        if (T < 100.0 || T > 2000.0 || row[6] != 0.0) continue;
        EXPECT_NEAR(mesmer::points_q(d, T) / row[1], 1.0, 5e-3) << e.dir << ": MESMER's points at " << T << " K";
        EXPECT_NEAR(mesmer::cell_sum(cells, T) / row[1], 1.0, 5e-3) << e.dir << ": MESMER's cells at " << T << " K";
      }
    } else {
      const std::string text = read_file(dir / (stem + ".mesmer.xml"));
      const std::string key = "Zero of the points: E = ";
      ASSERT_NE(text.find(key), std::string::npos);
      const double z = std::stod(text.substr(text.find(key) + key.size()));
      const double sigma = std::stod(property(*molecules[0], "me:symmetryNumber"));
      const auto method = elements_named(root, "me:MCRCMethod");
      ASSERT_EQ(method.size(), 1u);
      const mesmer::SumOfStates sos = mesmer::read_sum_of_states(*method[0], sigma);
      const double top = states.rows.back()[0];
      const auto ncell = static_cast<std::size_t>(top - z) + 1;
      const std::vector<double> W = mesmer::sum_cells(sos, ncell);
      // Every cell from the first up within 1 % of N(E), log-linear between the grains; the
      // tunnelling grains from z up are among them.
      const double vlow = 6.5 * 349.754;
      EXPECT_LT(z, vlow - 1000.0);
      for (std::size_t j = 1; j < ncell; ++j) {
        const double E = z + static_cast<double>(j), u = E / dE;
        const auto i = static_cast<std::size_t>(u);
        const double t = u - static_cast<double>(i);
        const double N = i + 1 < states.rows.size()
                             ? std::exp((1.0 - t) * std::log(states.rows[i][2]) + t * std::log(states.rows[i + 1][2]))
                             : states.rows.back()[2];
        ASSERT_NEAR(W[j] / N, 1.0, 1e-2) << "cell " << j << ", E = " << E;
      }
      for (double T : {300.0, 400.0, 500.0, 700.0, 1000.0, 1500.0, 2000.0})
        EXPECT_NEAR(mesmer::cell_sum(W, T, z) / table_integral(states, T), 1.0, 5e-3) << "MESMER at " << T << " K";
    }
  }
}

}  // namespace
