// Cost of the exports on a curve of 20001 grains (1 cm-1 grains up to 20000 cm-1, a dense
// rovibrational density): each writer alone, the thermal table, and the pictures' data.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "export/export.h"
#include "export/plots.h"

namespace {

tq::ExportRun dense_run() {
  tq::ExportRun r;
  r.kind = tq::SpeciesKind::StableMolecule;
  r.program = "quorvelant";
  r.version = "1.0.0";
  r.title = "BENCH";
  r.dE = 1.0;
  double s = 0.0;
  for (int i = 0; i <= 20000; ++i) {
    const double rho = i == 0 ? 1.0 : 1e-3 * std::pow(static_cast<double>(i), 2.5) + 0.37;
    r.density.push_back(rho);
    s += rho;
    r.sum.push_back(s);
    r.coupled.push_back(0.5 * rho);
  }
  r.thermo = tq::thermo_table(r.density, r.dE, 0.0, 0.0, r.kind);
  return r;
}

const tq::ExportRun& run() {
  static const tq::ExportRun r = dense_run();
  return r;
}

void BM_ThermoTable(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tq::thermo_table(run().density, 1.0, 0.0, 0.0, run().kind).size());
}
BENCHMARK(BM_ThermoTable)->Unit(benchmark::kMillisecond);

void BM_Csv(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tq::export_csv(run()).files.size());
}
BENCHMARK(BM_Csv)->Unit(benchmark::kMillisecond);

void BM_Mess(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tq::export_mess(run()).files.size());
}
BENCHMARK(BM_Mess)->Unit(benchmark::kMillisecond);

void BM_Mesmer(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tq::export_mesmer(run()).files.size());
}
BENCHMARK(BM_Mesmer)->Unit(benchmark::kMillisecond);

void BM_Plots(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tq::export_plots(run()).files.size());
}
BENCHMARK(BM_Plots)->Unit(benchmark::kMillisecond);

// The bin search on a sparse spectrum: one state every 997 grains.
void BM_SmallestFullBin(benchmark::State& state) {
  std::vector<double> c(200000, 0.0);
  for (std::size_t i = 0; i < c.size(); i += 997) c[i] = 1.0;
  for (auto _ : state) benchmark::DoNotOptimize(tq::smallest_full_bin(c));
}
BENCHMARK(BM_SmallestFullBin)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
