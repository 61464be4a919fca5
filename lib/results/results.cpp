// Thermal partition functions and the result tables of both programs.
#include "results/results.h"

#include <cmath>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "common/format.h"
#include "input/keywords.h"
#include "input/reader.h"
#include "input/summary.h"

namespace tq {

namespace {

constexpr std::string_view kRule = "===================================================";

constexpr std::string_view kPartitionRowFmt = "(2X, I6, 2X, F13.5, 5(2X, 1P, E12.5))";
constexpr std::string_view kReportRowFmt = "(2X, I6, 2X, F10.2, 5(2X, 1P, E10.3))";
constexpr std::string_view kResultRowFmt = "(I10, 1X, F10.1, 2(1X, 1P, E10.3))";
constexpr std::string_view kGridRecordFmt = "(1X, F10.1, 1X, I10, 1X, F10.1, 1X, I10, 1X, F10.1, 1X, F10.2)";

// A stream that drops everything, standing in for a channel this rank does not hold.
struct NullBuf : std::streambuf {
  int overflow(int c) override { return c; }
};
std::ostream& channel(std::ostream* out) {
  static NullBuf buf;
  static std::ostream sink(&buf);
  return out ? *out : sink;
}

// Per-grain value of a joined curve; grains outside the allocated curve hold no states.
double grain_value(const Array1<double>& a, int i) { return (i >= 1 && i <= a.size()) ? a(i) : 0.0; }

// Density and sum of the grain that holds energy E (E measured from the bottom of the grid):
// grain k + 1 with k the integer part of E/dE. An energy that names no grain of the curve
// (undefined, negative below the first grain, or above the top) reads zero counts.
void grain_at_energy(const Array1<double>& DS, const Array1<double>& SS, double E, double dE, double& ds, double& ss) {
  double q = E / dE;
  ds = 0.0;
  ss = 0.0;
  if (std::isfinite(q) && q > -1.0 && q < static_cast<double>(DS.size())) {
    int k = static_cast<int>(q);
    ds = grain_value(DS, k + 1);
    ss = grain_value(SS, k + 1);
  }
}

void write_partition_rows(std::ostream& out, const Array1<double>& DS, int N, double dE, double Vf, double Vdiff) {
  Array1<double> T;
  temperature_ladder(T);
  for (int j = 1; j <= kNumTemperatures; ++j) {
    ThermalFunctions f = thermal_functions(T(j), DS, N, dE, Vf, Vdiff);
    write_formatted(out, kPartitionRowFmt, {j, T(j), f.Q, f.C, f.U, f.S});
  }
}

// The report's table of microcanonical densities and sums over grains 1..ngrains.
void write_report_table(std::ostream& out, const GrainGrid& grid, const WalkArrays& arr) {
  write_formatted(out, "(A)", {"     No.        cm-1  states/cm-1  SumStates"});
  for (int I = 1; I <= grid.ngrains; ++I) {
    double E = static_cast<double>(I - 1) * grid.dE + grid.Emin;
    write_formatted(out, kReportRowFmt, {I, E, grain_value(arr.DS, I), grain_value(arr.SS, I)});
  }
}

// The first result file's two segments: imax1 rows one grain apart, then Isize - imax1 rows
// dEcoarse apart starting again at the bottom of the grid.
void write_result_segments(std::ostream& out, const RunInput& in, const GrainGrid& grid, const WalkArrays& arr) {
  for (int I = 1; I <= in.imax1; ++I) {
    double E = static_cast<double>(I - 1) * grid.dE + grid.Emin;
    write_formatted(out, kResultRowFmt, {I, E, grain_value(arr.DS, I), grain_value(arr.SS, I)});
  }
  for (int I = in.imax1 + 1; I <= in.Isize; ++I) {
    double E = static_cast<double>(I - in.imax1 - 1) * in.dEcoarse + grid.Emin;
    double ds, ss;
    grain_at_energy(arr.DS, arr.SS, E, grid.dE, ds, ss);
    write_formatted(out, kResultRowFmt, {I, E, ds, ss});
  }
}

void write_title_records(std::ostream& out, const RunInput& in) {
  // The title without its trailing blanks; the first comment as its whole 100-character field.
  write_list(out, {title_stem(in)});
  write_list(out, {fixed_field(in.comment1, 100)});
}

void write_transition_results(RunContext& ctx, const RunInput& in, const CoupledModeSet& modes, GrainGrid& grid,
                              const WalkArrays& arr) {
  // Partition function of the transition state, energies from its zero-point level.
  std::ostream& u10 = channel(ctx.u10);
  write_formatted(u10, "(A46)", {kSummaryLine});
  write_title_records(u10, in);
  write_formatted(u10, "(5(1X, F10.2), 1X, A6)", {in.dE, in.Emax2, in.Vf, in.Vr, modes.zpe});
  write_list(u10, {kNumTemperatures});
  write_list(u10, {});
  write_list(u10, {kRule});
  write_list(u10, {" THERMAL PARTITION FUNCTION (zero of energy at transition state ZPE)"});
  write_list(u10, {kRule});
  write_list(u10, {});
  write_list(u10, {"   INDEX     T(K)       Q(T)    C/R      H/R      S/R"});
  write_partition_rows(u10, arr.DS, grid.ngrains, grid.dE, in.Vf, in.Vdiff);

  // Report: microcanonical table over one grain fewer than the grid.
  std::ostream& u9 = channel(ctx.u9);
  write_list(u9, {});
  write_list(u9, {kRule});
  write_list(u9, {"     MICROCANONICAL SUMS AND DENSITIES "});
  write_list(u9, {kRule});
  write_list(u9, {});
  grid.ngrains -= 1;
  write_report_table(u9, grid, arr);

  // Cumulative reaction probability.
  std::ostream& u8 = channel(ctx.u8);
  write_formatted(u8, "(A46)", {kSummaryLine});
  write_title_records(u8, in);
  write_formatted(u8, kGridRecordFmt, {in.dE, in.imax1, in.Emax2, in.Isize, modes.wmin});
  write_formatted(u8, "(A)", {"       No.     (cm-1)   Density   Sum(E=0 at reactant ZPE in exothermic direction)"});
  write_result_segments(u8, in, grid, arr);
}

void write_density_results(RunContext& ctx, const RunInput& in, const CoupledModeSet& modes, GrainGrid& grid,
                           const WalkArrays& arr, double total_zpe) {
  grid.ngrains -= 1;

  std::ostream& u9 = channel(ctx.u9);
  write_report_table(u9, grid, arr);

  std::ostream& u8 = channel(ctx.u8);
  std::ostream& u10 = channel(ctx.u10);
  write_formatted(u8, "(A46)", {kSummaryLine});
  write_formatted(u10, "(A46)", {kSummaryLine});

  // Density and sum of states.
  write_title_records(u8, in);
  write_formatted(u8, kGridRecordFmt, {in.dE, in.imax1, in.Emax2, in.Isize, modes.wmin, total_zpe});
  write_formatted(u8, "(A)", {"       No.     (cm-1)   Density   Sum"});
  write_result_segments(u8, in, grid, arr);

  // Vibrational partition function, energies from the zero-point level.
  write_title_records(u10, in);
  write_formatted(u10, "(3(3X, F10.2), 3X, A6)", {in.dE, in.Emax2, total_zpe});
  write_list(u10, {kNumTemperatures});
  write_list(u10, {});
  write_list(u10, {kRule});
  write_list(u10, {"     VIBRATIONAL PARTITION FUNCTION"});
  write_list(u10, {kRule});
  write_list(u10, {});
  write_list(u10, {"   INDEX     T(K)       Q       C/R      H/R      S/R"});
  write_partition_rows(u10, arr.DS, grid.ngrains, grid.dE, 0.0, 0.0);
  write_list(u10, {});
}

}  // namespace

void temperature_ladder(Array1<double>& T) {
  T.assign(kNumTemperatures);
  T(1) = 1.0;
  for (int j = 2; j <= kNumTemperatures; ++j) T(j) = T(j - 1) * kLadderFactor;
}

ThermalFunctions thermal_functions(double T, const Array1<double>& DS, int N, double dE, double Vf, double Vdiff) {
  double Q = 0.0, XW = 0.0, X2W = 0.0;
  for (int I = 1; I <= N; ++I) {
    double eps = static_cast<double>(I - 1) * dE - Vf + Vdiff;
    double x = kSecondRadiation * eps / T;
    double w = std::exp(-x) * DS(I) * dE;
    Q += w;
    XW += x * w;
    X2W += x * x * w;
  }
  ThermalFunctions f;
  f.Q = Q;
  f.U = XW / Q;
  f.C = X2W / Q - f.U * f.U;
  f.S = std::log(Q) + f.U;
  return f;
}

void write_results(RunContext& ctx, const RunInput& in, const CoupledModeSet& modes, GrainGrid& grid,
                   const WalkArrays& arr, double total_zpe) {
  if (ctx.transition()) {
    write_transition_results(ctx, in, modes, grid, arr);
  } else {
    write_density_results(ctx, in, modes, grid, arr, total_zpe);
  }
}

}  // namespace tq
