// Cost of tq rate on runs of 2000 grains (10 cm-1 up to 20000 cm-1) at 150 temperatures: the
// states.csv read back, the thermal k(T), k(E) with its high-pressure limit at every
// temperature, and the whole reaction from the tables' text to every file's text.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "export/export.h"
#include "kinetics/kinetics.h"

namespace {

constexpr std::size_t kGrains = 2000;
constexpr double kDE = 10.0;

// A dense well and a transition state with a tunnelling tail below its threshold, as the
// programs write them.
std::string well_text() {
  tq::ExportRun r;
  r.kind = tq::SpeciesKind::StableMolecule;
  r.program = "quorvelant";
  r.version = "1.0.0";
  r.title = "WELL";
  r.dE = kDE;
  double s = 0.0;
  for (std::size_t i = 0; i < kGrains; ++i) {
    const double rho = i == 0 ? 0.1 : 1e-4 * std::pow(static_cast<double>(i), 2.5) + 0.05;
    r.density.push_back(rho);
    s += rho * kDE;
    r.sum.push_back(s);
  }
  return tq::export_csv(r).files.at(0).text;
}

std::string ts_text() {
  tq::ExportRun r;
  r.kind = tq::SpeciesKind::TransitionState;
  r.program = "tallimor";
  r.version = "1.0.0";
  r.title = "TS";
  r.dE = kDE;
  r.Vf = 4005.0;
  r.Vr = 6000.0;
  double prev = 0.0;
  for (std::size_t i = 0; i < kGrains; ++i) {
    const double x = static_cast<double>(i) * kDE - r.Vf;
    const double N = (1.0 + (x > 0 ? 1e-6 * std::pow(x, 2.0) : 0.0)) / (1.0 + std::exp(-2.0 * 3.14159 * x / 1500.0));
    r.sum.push_back(N);
    r.classical_sum.push_back(x > 0 ? 1.0 + 1e-6 * x * x : 0.0);
    r.density.push_back((N - prev) / kDE);
    prev = N;
  }
  return tq::export_csv(r).files.at(0).text;
}

const std::string& well_csv() {
  static const std::string t = well_text();
  return t;
}
const std::string& ts_csv() {
  static const std::string t = ts_text();
  return t;
}

tq::RateInput input() {
  tq::RateInput in;
  in.file = "bench.yaml";
  in.name = "bench";
  in.reaction = "W => P";
  tq::parse_equation(in.reaction, in.equation);
  in.ts.run = tq::parse_run_states(ts_csv(), "TS.states.csv", "bench");
  tq::SpeciesBlock w;
  w.run = tq::parse_run_states(well_csv(), "WELL.states.csv", "bench");
  in.reactants.push_back(w);
  for (int j = 0; j < 150; ++j) in.temperatures.push_back(200.0 + 20.0 * j);
  return in;
}

void BM_ReadStates(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(tq::parse_run_states(ts_csv(), "TS.states.csv", "bench").grains());
    benchmark::DoNotOptimize(tq::parse_run_states(well_csv(), "WELL.states.csv", "bench").grains());
  }
}
BENCHMARK(BM_ReadStates)->Unit(benchmark::kMillisecond);

void BM_ThermalRates150(benchmark::State& state) {
  const tq::RateInput in = input();
  for (auto _ : state)
    for (double T : in.temperatures) benchmark::DoNotOptimize(tq::thermal_rate(in, T).k);
}
BENCHMARK(BM_ThermalRates150)->Unit(benchmark::kMillisecond);

void BM_KInfinity150(benchmark::State& state) {
  const tq::RateInput in = input();
  for (auto _ : state) {
    const tq::Microcanonical m = tq::microcanonical(in);
    for (double T : in.temperatures) benchmark::DoNotOptimize(tq::k_infinity(m, T));
  }
}
BENCHMARK(BM_KInfinity150)->Unit(benchmark::kMillisecond);

// From the two tables' text to the text of every file: what tq rate does but for the disk.
void BM_WholeReaction150(benchmark::State& state) {
  for (auto _ : state) {
    const tq::RateInput in = input();
    const tq::RateResults r = tq::compute_rates(in);
    std::size_t n = tq::rate_csv(r).size() + tq::ke_csv(r).size() + tq::cantera_yaml(r).size() +
                    tq::chemkin_reactions(r).size() + tq::arrhenius_data(r).size();
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_WholeReaction150)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
