// Cost of writing a result table through an OutputFile against an std::ofstream: the same rows
// of the record writers into a file of the working directory, in place and renamed into place
// (with its synchronisation to disk).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "common/format.h"
#include "common/output_file.h"

namespace {

constexpr int kRows = 50000;
const char* const kName = "bench_output_file.tmp.crp";

void write_rows(std::ostream& os) {
  for (int i = 1; i <= kRows; ++i) {
    const double q = std::exp(1e-4 * i);
    tq::write_formatted(os, "(2X, I6, 2X, F10.2, 3(2X, 1P, E10.3))", {i, (i - 1) * 10.0, q, 2.0 * q, 3.0 * q});
  }
}

void BM_TableToOfstream(benchmark::State& state) {
  for (auto _ : state) {
    std::ofstream out(kName, std::ios::out | std::ios::trunc);
    write_rows(out);
    out.close();
    if (!out) state.SkipWithError("write failed");
  }
  std::remove(kName);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_TableToOfstream)->Unit(benchmark::kMillisecond);

void BM_TableToOutputFile(benchmark::State& state) {
  const auto mode = state.range(0) == 0 ? tq::OutputMode::InPlace : tq::OutputMode::Atomic;
  for (auto _ : state) {
    tq::OutputFile out;
    if (!out.open(kName, mode).empty()) state.SkipWithError("open failed");
    write_rows(out.stream());
    if (!out.close().empty()) state.SkipWithError("write failed");
  }
  std::remove(kName);
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetLabel(state.range(0) == 0 ? "in place" : "atomic");
}
BENCHMARK(BM_TableToOutputFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
