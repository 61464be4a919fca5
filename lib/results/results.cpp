// Thermal partition functions and the result tables of both programs.
#include "results/results.h"

#include <cmath>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>

#include "common/banner.h"
#include "common/constants.h"
#include "common/format.h"
#include "common/text.h"

namespace tq {

namespace {

constexpr std::string_view kRule = "===================================================";

constexpr std::string_view kPartitionRowFmt = "(2X, I6, 2X, F13.5, 5(2X, 1P, E12.5))";
constexpr std::string_view kReportRowFmt = "(2X, I6, 2X, F10.2, 5(2X, 1P, E10.3))";
constexpr std::string_view kResultRowFmt = "(I10, 1X, F10.1, 2(1X, 1P, E10.3))";
constexpr std::string_view kGridRecordFmt = "(1X, F10.1, 1X, I10, 1X, F10.1, 1X, I10, 1X, F10.1, 1X, F10.2)";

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

// The report's table of microcanonical densities and sums over grains 1..rows.
void write_report_table(std::ostream& out, const GrainGrid& grid, int rows, const StateTables& t) {
  write_formatted(out, "(A)", {"     No.        cm-1  states/cm-1  SumStates"});
  for (int I = 1; I <= rows; ++I) {
    double E = static_cast<double>(I - 1) * grid.dE + grid.Emin;
    write_formatted(out, kReportRowFmt, {I, E, grain_value(t.density, I), grain_value(t.sum, I)});
  }
}

// The first result file's two segments: imax1 rows one grain apart, then Isize - imax1 rows
// dEcoarse apart starting again at the bottom of the grid.
void write_result_segments(std::ostream& out, const GridInput& gi, const GrainGrid& grid, const StateTables& t) {
  for (int I = 1; I <= gi.imax1; ++I) {
    double E = static_cast<double>(I - 1) * grid.dE + grid.Emin;
    write_formatted(out, kResultRowFmt, {I, E, grain_value(t.density, I), grain_value(t.sum, I)});
  }
  for (int I = gi.imax1 + 1; I <= gi.Isize; ++I) {
    double E = static_cast<double>(I - gi.imax1 - 1) * gi.dEcoarse + grid.Emin;
    double ds, ss;
    grain_at_energy(t.density, t.sum, E, grid.dE, ds, ss);
    write_formatted(out, kResultRowFmt, {I, E, ds, ss});
  }
}

void write_title_records(std::ostream& out, const RunText& text) {
  // The title without its trailing blanks; the first comment as its whole 100-character field.
  write_list(out, {title_stem(text)});
  write_list(out, {fixed_field(text.comment1, 100)});
}

void write_transition_results(const RunContext& ctx, const ResultContext& rc, const GrainGrid& grid,
                              const StateTables& t) {
  const ReactionCoordinate& rx = *rc.reaction;
  const GridInput& gi = *rc.grid_input;
  // Partition function of the transition state, energies from its zero-point level.
  std::ostream& thermo = ctx.out(Channel::thermo_table);
  write_formatted(thermo, "(A46)", {kSummaryLine});
  write_title_records(thermo, *rc.text);
  write_formatted(thermo, "(5(1X, F10.2), 1X, A6)", {gi.dE, gi.Emax2, rx.Vf, rx.Vr, rc.modes->zpe});
  write_list(thermo, {kNumTemperatures});
  write_list(thermo, {});
  write_list(thermo, {kRule});
  write_list(thermo, {" THERMAL PARTITION FUNCTION (zero of energy at transition state ZPE)"});
  write_list(thermo, {kRule});
  write_list(thermo, {});
  write_list(thermo, {"   INDEX     T(K)       Q(T)    C/R      H/R      S/R"});
  write_partition_rows(thermo, t.density, grid.ngrains, grid.dE, rx.Vf, rx.Vdiff);

  // Report: microcanonical table over one grain fewer than the grid.
  std::ostream& report = ctx.out(Channel::report);
  write_list(report, {});
  write_list(report, {kRule});
  write_list(report, {"     MICROCANONICAL SUMS AND DENSITIES "});
  write_list(report, {kRule});
  write_list(report, {});
  write_report_table(report, grid, grid.ngrains - 1, t);

  // Cumulative reaction probability.
  std::ostream& states = ctx.out(Channel::states_table);
  write_formatted(states, "(A46)", {kSummaryLine});
  write_title_records(states, *rc.text);
  write_formatted(states, kGridRecordFmt, {gi.dE, gi.imax1, gi.Emax2, gi.Isize, rc.modes->wmin});
  write_formatted(states, "(A)",
                  {"       No.     (cm-1)   Density   Sum(E=0 at reactant ZPE in exothermic direction)"});
  write_result_segments(states, gi, grid, t);
}

void write_density_results(const RunContext& ctx, const ResultContext& rc, const GrainGrid& grid,
                           const StateTables& t) {
  const GridInput& gi = *rc.grid_input;
  // Both tables and the partition function cover one grain fewer than the grid.
  const int rows = grid.ngrains - 1;

  std::ostream& report = ctx.out(Channel::report);
  write_report_table(report, grid, rows, t);

  std::ostream& states = ctx.out(Channel::states_table);
  std::ostream& thermo = ctx.out(Channel::thermo_table);
  write_formatted(states, "(A46)", {kSummaryLine});
  write_formatted(thermo, "(A46)", {kSummaryLine});

  // Density and sum of states.
  write_title_records(states, *rc.text);
  write_formatted(states, kGridRecordFmt, {gi.dE, gi.imax1, gi.Emax2, gi.Isize, rc.modes->wmin, rc.total_zpe});
  write_formatted(states, "(A)", {"       No.     (cm-1)   Density   Sum"});
  write_result_segments(states, gi, grid, t);

  // Vibrational partition function, energies from the zero-point level.
  write_title_records(thermo, *rc.text);
  write_formatted(thermo, "(3(3X, F10.2), 3X, A6)", {gi.dE, gi.Emax2, rc.total_zpe});
  write_list(thermo, {kNumTemperatures});
  write_list(thermo, {});
  write_list(thermo, {kRule});
  write_list(thermo, {"     VIBRATIONAL PARTITION FUNCTION"});
  write_list(thermo, {kRule});
  write_list(thermo, {});
  write_list(thermo, {"   INDEX     T(K)       Q       C/R      H/R      S/R"});
  write_partition_rows(thermo, t.density, rows, grid.dE, 0.0, 0.0);
  write_list(thermo, {});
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

StateTables state_tables(const RunContext& ctx, double dE, int ngrains, const Array1<double>& counts) {
  StateTables t;
  allocate_or_stop(ctx, "DS", [&] { t.density.assign(counts.size(), 0.0); });
  allocate_or_stop(ctx, "SS", [&] { t.sum.assign(counts.size(), 0.0); });
  if (ngrains >= 1) {
    t.sum(1) = counts(1);
    t.density(1) = counts(1) / dE;
  }
  for (int i = 2; i <= ngrains; ++i) {
    t.sum(i) = t.sum(i - 1) + counts(i);
    t.density(i) = counts(i) / dE;
  }
  return t;
}

void check_finite_results(const RunContext& ctx, const GrainGrid& grid, const StateTables& t,
                          const ReactionCoordinate* reaction) {
  auto fail = [&](const std::string& text) {
    stop_this_rank(ctx, {Channel::console, Channel::report},
                   {{"FATAL: " + text +
                     ": the numbers exceed the range of a double (about 1.8e308); a lower maximum energy (Emax2) "
                     "keeps the grid below them"}});
  };
  for (int i = 1; i <= grid.ngrains && i <= t.sum.size(); ++i) {
    for (const auto& [name, table] : {std::pair{"sum of states", &t.sum}, std::pair{"density of states", &t.density}}) {
      const double v = (*table)(i);
      if (!std::isfinite(v))
        fail(std::string("the ") + name + " of grain " + std::to_string(i) +
             " (E = " + show_real(static_cast<double>(i - 1) * grid.dE) + " cm-1) is " + show_real(v));
    }
  }
  const bool ts = reaction != nullptr;
  const double Vf = ts ? reaction->Vf : 0.0, Vdiff = ts ? reaction->Vdiff : 0.0;
  // The grains below the transition state's zero-point level make the lowest rows overflow.
  const bool tunnelling_rows = ts && -Vf + Vdiff < 0.0;
  const int N = ts ? grid.ngrains : grid.ngrains - 1;
  Array1<double> T;
  temperature_ladder(T);
  bool finite_before = false;
  for (int j = 1; j <= kNumTemperatures; ++j) {
    const ThermalFunctions f = thermal_functions(T(j), t.density, N, grid.dE, Vf, Vdiff);
    const bool finite = std::isfinite(f.Q) && std::isfinite(f.C) && std::isfinite(f.U) && std::isfinite(f.S);
    if (!finite && (finite_before || !tunnelling_rows))
      fail("the partition function at T = " + show_real(T(j)) + " K (row " + std::to_string(j) + ") has Q = " +
           show_real(f.Q) + ", C/R = " + show_real(f.C) + ", H/R = " + show_real(f.U) + ", S/R = " + show_real(f.S));
    finite_before = finite_before || finite;
  }
}

void write_results(const RunContext& ctx, const ResultContext& rc, const GrainGrid& grid, const StateTables& tables) {
  if (rc.reaction != nullptr)
    write_transition_results(ctx, rc, grid, tables);
  else
    write_density_results(ctx, rc, grid, tables);
}

}  // namespace tq
