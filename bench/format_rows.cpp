// Cost of the record writers on a result table: one row of a grain table per call, one format
// text for every row, against the bare conversion of the same numbers.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <sstream>
#include <vector>

#include "common/format.h"

namespace {

constexpr int kRows = 50000;

void BM_TableRows(benchmark::State& state) {
  std::ostringstream os;
  for (auto _ : state) {
    os.str("");
    for (int i = 1; i <= kRows; ++i) {
      double e = (i - 1) * 10.0;
      double q = std::exp(1e-4 * i);
      tq::write_formatted(os, "(2X, I6, 2X, F10.2, 5(2X, 1P, E10.3))", {i, e, q, 2.0 * q, 3.0 * q, 4.0 * q, 5.0 * q});
    }
    benchmark::DoNotOptimize(os.str().size());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_TableRows)->Unit(benchmark::kMillisecond);

void BM_ListRows(benchmark::State& state) {
  std::ostringstream os;
  for (auto _ : state) {
    os.str("");
    for (int i = 1; i <= kRows; ++i) tq::write_list(os, {i, std::exp(1e-4 * i)});
    benchmark::DoNotOptimize(os.str().size());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ListRows)->Unit(benchmark::kMillisecond);

// The numbers of one table row converted with the C++ library alone: the floor for the above.
void BM_BareConversion(benchmark::State& state) {
  char buf[64];
  for (auto _ : state) {
    std::size_t n = 0;
    for (int i = 1; i <= kRows; ++i) {
      double e = (i - 1) * 10.0;
      double q = std::exp(1e-4 * i);
      n += std::to_chars(buf, buf + 64, i).ptr - buf;
      n += std::to_chars(buf, buf + 64, e, std::chars_format::fixed, 2).ptr - buf;
      for (int j = 1; j <= 5; ++j) n += std::to_chars(buf, buf + 64, j * q, std::chars_format::scientific, 3).ptr - buf;
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_BareConversion)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
