// Speed of the two quadratic steps on rank 0: the cumulative reaction probability (one
// tunnelling probability per pair of grains j <= i) and the classical-rotor fold (a full
// convolution over the grains). Each is timed beside its straightforward form.
#include <benchmark/benchmark.h>

#include <cmath>

#include "common/context.h"
#include "modes/reaction.h"
#include "modes/tunnelling.h"
#include "separable/convolution.h"

namespace {

using namespace tq;

constexpr double kEmax = 50000.0;  // cm-1, the top of every grid below

// A joined curve of a transition state: counts rising like a density of states, mean energies
// inside their grains, an effective frequency that softens with energy.
struct CrpSetup {
  RunContext ctx;
  ReactionCoordinate rc;
  int ngrains = 0;
  double dE = 0.0;
  Array1<double> counts, mean_frequency, mean_energy;
  CrpSetup(int N, double xFF) {
    ngrains = N;
    dE = kEmax / (N - 1);
    rc.Vlow = 15000.0;
    rc.xFF = xFF;
    const int T = N + 50;
    counts.assign(T, 0.0);
    mean_frequency.assign(T, 0.0);
    mean_energy.assign(T, 0.0);
    for (int j = 1; j <= T; ++j) {
      const double E = (j - 0.5) * dE;
      mean_energy(j) = E;
      mean_frequency(j) = 1500.0 - 0.005 * E;
      counts(j) = 1.0e-3 * std::pow(1.0 + E / 1000.0, 5.0) * dE;
    }
  }
};

void crp_straightforward(const CrpSetup& s, Array1<double>& N) {
  for (int i = 1; i <= s.ngrains; ++i) {
    const double Ei = (i - 1) * s.dE;
    N(i) = 0.0;
    for (int j = 1; j <= i; ++j)
      if (s.mean_energy(j) <= Ei)
        N(i) +=
            tunnelling_probability((Ei - s.rc.Vlow) - s.mean_energy(j), s.mean_frequency(j), s.rc.xFF) * s.counts(j);
  }
}

// Args: grains, anharmonicity case (0: xFF = -50, 1: xFF = 0, 2: xFF = +50).
double anharmonicity(int which) { return which == 0 ? -50.0 : which == 1 ? 0.0 : 50.0; }

void BM_AccumulateCrp(benchmark::State& state) {
  CrpSetup s(static_cast<int>(state.range(0)), anharmonicity(static_cast<int>(state.range(1))));
  for (auto _ : state) {
    const CrpCurve crp = accumulate_crp(s.ctx, s.rc, s.dE, s.ngrains, s.counts, s.mean_frequency, s.mean_energy);
    benchmark::DoNotOptimize(crp.crp.data1());
  }
}
BENCHMARK(BM_AccumulateCrp)->ArgsProduct({{2001, 20001, 50001}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

void BM_AccumulateCrpStraightforward(benchmark::State& state) {
  CrpSetup s(static_cast<int>(state.range(0)), anharmonicity(static_cast<int>(state.range(1))));
  Array1<double> N;
  N.assign(s.counts.size(), 0.0);
  for (auto _ : state) {
    crp_straightforward(s, N);
    benchmark::DoNotOptimize(N.data1());
  }
}
BENCHMARK(BM_AccumulateCrpStraightforward)->ArgsProduct({{2001, 20001}, {0, 1}})->Unit(benchmark::kMillisecond);

// Counts with the empty grains a joined curve has at its bottom.
Array1<double> rotor_input(int N) {
  Array1<double> T;
  T.assign(N, 0.0);
  for (int k = N / 50; k <= N; ++k) T(k) = 1.0 + std::sin(0.001 * k) * 0.5 + 1e-3 * k;
  return T;
}

void BM_ClassicalRotorFold(benchmark::State& state) {
  const int N = static_cast<int>(state.range(0));
  const double dE = kEmax / (N - 1);
  RunContext ctx;
  const Array1<double> counts = rotor_input(N);
  Array1<double> Ttot, AT;
  AT.assign(N, 0.0);
  for (auto _ : state) {
    state.PauseTiming();
    Ttot = counts;
    state.ResumeTiming();
    fold_classical_rotor(ctx, dE, N, 0.45, 2, 2, Ttot, AT);
    benchmark::DoNotOptimize(Ttot.data1());
  }
}
BENCHMARK(BM_ClassicalRotorFold)->Arg(2001)->Arg(20001)->Arg(50001)->Unit(benchmark::kMillisecond);

void BM_ClassicalRotorDirectSum(benchmark::State& state) {
  const int N = static_cast<int>(state.range(0));
  const double dE = kEmax / (N - 1);
  const Array1<double> counts = rotor_input(N);
  Array1<double> R, out;
  R.assign(N, 0.0);
  out.assign(N, 0.0);
  for (auto _ : state) {
    classical_rotor_counts(dE, N, 0.45, 2, 2, R);
    for (int i = 1; i <= N; ++i) {
      double s = 0.0;
      for (int k = 1; k <= i; ++k) s += counts(k) * R(i - k + 1);
      out(i) = s;
    }
    benchmark::DoNotOptimize(out.data1());
  }
}
BENCHMARK(BM_ClassicalRotorDirectSum)->Arg(2001)->Arg(20001)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
