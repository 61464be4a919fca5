// Speed of one hindered rotor on the largest grain grid the input allows (50003 grains): the
// whole fold, and its parts (Hamiltonian, eigenvalues, fold of the levels), with the plain
// triple-loop Hamiltonian beside the row-summed one for comparison.
#include <benchmark/benchmark.h>

#include <cmath>
#include <ostream>

#include "common/context.h"
#include "separable/eigen.h"
#include "separable/hindered.h"

namespace {

using namespace tq;

constexpr int kN = 50003;
constexpr double kdE = 1.0;

// A threefold methyl-like rotor: B = 5.3 cm-1, V0 = 400 cm-1. With dE = 1 the grid reaches
// 50002 cm-1, far above the barrier, so most of the 501 levels are folded.
SymmetricTorsion methyl_rotor() {
  SymmetricTorsion t;
  t.B = 5.3;
  t.V0 = 400.0;
  t.fold = 3;
  t.stated_symmetry = 3;
  return t;
}

struct Setup {
  std::ostream quiet{nullptr};
  RunContext ctx;
  SymmetricTorsion rotor = methyl_rotor();
  Array1<double> Ttot, AT;
  TorsionWorkspace ws;
  explicit Setup(Program p) {
    ctx.profile = &program_profile(p);
    ctx.attach(Channel::console, &quiet);
    Ttot.assign(kN, 1.0);
    AT.assign(kN, 0.0);
  }
  // The rotor's functions and its fold, as the convolution makes them.
  TorsionFold fold() {
    double B0 = 0.0;
    const TorsionFunctions fn = torsion_functions(rotor, B0);
    return fold_hindered_rotor(ctx, fn, B0, rotor.fold, kdE, kN, Ttot, AT, ws);
  }
};

void fill_grid(TorsionWorkspace& ws) {
  for (int i = 1; i <= kTorsionGrid; ++i) {
    ws.Vg(i) = 200.0 * (1.0 - std::cos(3.0 * i * 0.012541288038282607));
    ws.Bg(i) = 5.3 + 0.2 * std::cos(3.0 * i * 0.012541288038282607);
  }
}

void BM_HinderedRotorFold(benchmark::State& state) {
  Setup su(state.range(0) == 0 ? Program::Transition : Program::Density);
  int levels = 0;
  for (auto _ : state) {
    su.Ttot.fill(1.0);
    levels = su.fold().count;
    benchmark::DoNotOptimize(su.Ttot.a.data());
  }
  state.counters["levels"] = levels;
}
BENCHMARK(BM_HinderedRotorFold)->Arg(0)->Arg(1)->ArgNames({"density"})->Unit(benchmark::kMillisecond);

void BM_TorsionHamiltonian(benchmark::State& state) {
  Setup su(Program::Transition);
  prepare_torsion_workspace(su.ctx, su.ws);
  fill_grid(su.ws);
  for (auto _ : state) {
    build_torsion_hamiltonian(su.ws);
    benchmark::DoNotOptimize(su.ws.H.a.data());
  }
}
BENCHMARK(BM_TorsionHamiltonian)->Unit(benchmark::kMillisecond);

// The same sums as a plain triple loop over the full matrix D, for comparison.
void BM_TorsionHamiltonianDirect(benchmark::State& state) {
  Setup su(Program::Transition);
  prepare_torsion_workspace(su.ctx, su.ws);
  fill_grid(su.ws);
  const int n = kTorsionGrid;
  Array2<double> D;
  D.assign(n, n, 0.0);
  for (int j = 1; j <= n; ++j)
    for (int k = 1; k <= n; ++k) D(j, k) = su.ws.Dd[static_cast<std::size_t>(k - j + n - 1)];
  for (auto _ : state) {
    for (int k = 1; k <= n; ++k)
      for (int l = 1; l <= k; ++l) {
        double s = 0.0;
        for (int j = 1; j <= n; ++j) s = s + D(j, k) * su.ws.Bg(j) * D(j, l);
        su.ws.H(k, l) = (k == l ? su.ws.Vg(k) : 0.0) + s;
      }
    benchmark::DoNotOptimize(su.ws.H.a.data());
  }
}
BENCHMARK(BM_TorsionHamiltonianDirect)->Unit(benchmark::kMillisecond);

void BM_TorsionEigenvalues(benchmark::State& state) {
  Setup su(Program::Transition);
  prepare_torsion_workspace(su.ctx, su.ws);
  fill_grid(su.ws);
  build_torsion_hamiltonian(su.ws);
  const Array2<double> H = su.ws.H;
  for (auto _ : state) {
    su.ws.H.a = H.a;
    householder_tridiagonal(kTorsionGrid, su.ws.H, su.ws.d, su.ws.e, su.ws.e2);
    benchmark::DoNotOptimize(ql_implicit_eigenvalues(kTorsionGrid, su.ws.d, su.ws.e));
  }
}
BENCHMARK(BM_TorsionEigenvalues)->Unit(benchmark::kMillisecond);

void BM_TorsionLevelFold(benchmark::State& state) {
  Setup su(Program::Transition);
  const int count = su.fold().count;
  for (auto _ : state) {
    su.Ttot.fill(1.0);
    fold_torsion_levels(su.ws.E, count, kdE, kN, 3.0, su.Ttot, su.AT);
    benchmark::DoNotOptimize(su.Ttot.a.data());
  }
  state.counters["levels"] = count;
}
BENCHMARK(BM_TorsionLevelFold)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
