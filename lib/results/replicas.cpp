/*
 * Reduces the results of several runs to row-by-row statistics of their logarithms. log_statistics
 * does the averaging: replica_statistics hands it the grain curves, then the thermal functions
 * turned from rows into columns, and combined_tables takes exp of its means to form one curve.
 * Columns travel as pointers, so the tables behind them must stay in place until the call returns.
 */
#include "results/replicas.h"

#include <cmath>
#include <limits>

#include "common/format.h"

namespace tq {

LogStatistics log_statistics(const std::vector<const Array1<double>*>& values, int rows) {
  LogStatistics s;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  s.mean.assign(rows, nan);
  s.sd.assign(rows, nan);
  s.sem.assign(rows, nan);
  const double R = static_cast<double>(values.size());
  for (int i = 1; i <= rows; ++i) {
    bool ok = !values.empty();
    double sum = 0.0;
    for (const Array1<double>* v : values) {
      const double x = i <= v->size() ? (*v)(i) : 0.0;
      // The negated test also catches NaN, and a column shorter than i has just read as 0. One
      // failing replica rejects the whole row instead of shrinking the average to the others.
      if (!(x > 0.0) || !std::isfinite(x)) ok = false;
      if (ok) sum += std::log(x);
    }
    if (!ok) continue;
    const double mean = sum / R;
    double ss = 0.0;
    for (const Array1<double>* v : values) {
      // No length test is needed here: a row arrives only after every column gave a positive value
      // at i.
      const double d = std::log((*v)(i)) - mean;
      ss += d * d;
    }
    s.mean(i) = mean;
    if (values.size() > 1) {
      // For x = 1 and e^2 the logs are 0 and 2: mean 1, ss = 2, sd = 1.414, sem = 1. A single
      // replica keeps its mean but leaves NaN here, as R - 1 would be 0.
      s.sd(i) = std::sqrt(ss / (R - 1.0));
      s.sem(i) = s.sd(i) / std::sqrt(R);
    }
  }
  return s;
}

std::vector<ThermalFunctions> thermal_rows(const StateTables& t, int N, double dE, double Vf, double Vdiff) {
  Array1<double> T;
  temperature_ladder(T);
  std::vector<ThermalFunctions> rows;
  for (int j = 1; j <= kNumTemperatures; ++j) rows.push_back(thermal_functions(T(j), t.density, N, dE, Vf, Vdiff));
  return rows;
}

ReplicaStatistics replica_statistics(const std::vector<StateTables>& tables, int rows,
                                     const std::vector<std::vector<ThermalFunctions>>& thermo) {
  ReplicaStatistics st;
  st.replicas = static_cast<int>(tables.size());
  st.rows = rows;
  std::vector<const Array1<double>*> d, s;
  for (const StateTables& t : tables) {
    d.push_back(&t.density);
    s.push_back(&t.sum);
  }
  st.density = log_statistics(d, rows);
  st.sum = log_statistics(s, rows);
  // The thermal functions, each as a column over the temperatures.
  std::vector<Array1<double>> q(thermo.size()), c(thermo.size()), u(thermo.size()), e(thermo.size());
  // The arrays above already have their final length, so the addresses collected here stay valid;
  // growing them in the loop could move them.
  std::vector<const Array1<double>*> pq, pc, pu, pe;
  for (std::size_t r = 0; r < thermo.size(); ++r) {
    for (Array1<double>* a : {&q[r], &c[r], &u[r], &e[r]}) a->assign(kNumTemperatures);
    for (int j = 1; j <= kNumTemperatures; ++j) {
      const ThermalFunctions& f = thermo[r][static_cast<std::size_t>(j - 1)];
      q[r](j) = f.Q;
      c[r](j) = f.C;
      u[r](j) = f.U;
      e[r](j) = f.S;
    }
    pq.push_back(&q[r]);
    pc.push_back(&c[r]);
    pu.push_back(&u[r]);
    pe.push_back(&e[r]);
  }
  // A zero or negative value in one replica makes that temperature's row NaN.
  st.Q = log_statistics(pq, kNumTemperatures);
  st.C = log_statistics(pc, kNumTemperatures);
  st.U = log_statistics(pu, kNumTemperatures);
  st.S = log_statistics(pe, kNumTemperatures);
  return st;
}

StateTables combined_tables(const std::vector<StateTables>& tables) {
  StateTables t;
  // Needs at least one table. The first sets the length, and a shorter curve makes the combined
  // value 0 beyond its end.
  const int size = tables.front().sum.size();
  std::vector<const Array1<double>*> d, s;
  for (const StateTables& r : tables) {
    d.push_back(&r.density);
    s.push_back(&r.sum);
  }
  // Every grain of the curves, the top one too: the partition function sums up to it.
  const LogStatistics density = log_statistics(d, size), sum = log_statistics(s, size);
  t.density.assign(size, 0.0);
  t.sum.assign(size, 0.0);
  for (int i = 1; i <= size; ++i) {
    // Where a replica has no states the geometric mean is 0; elsewhere exp of the mean log.
    t.density(i) = std::isfinite(density.mean(i)) ? std::exp(density.mean(i)) : 0.0;
    // Sums of 100 and 400 combine to 200, not 250. Density and sum are averaged separately, so
    // this need not equal the running total of the combined densities times the grain width.
    t.sum(i) = std::isfinite(sum.mean(i)) ? std::exp(sum.mean(i)) : 0.0;
  }
  return t;
}

void write_replica_statistics(std::ostream& report, const ReplicaStatistics& st, const GrainGrid& grid) {
  const std::string rule(51, '=');
  write_list(report, {});
  write_list(report, {rule});
  write_list(report, {"     INDEPENDENT REPLICAS OF THE WALK:", st.replicas});
  write_list(report, {"     mean, standard deviation and standard error of the mean of ln x over the replicas"});
  write_list(report, {rule});
  write_list(report, {});
  write_formatted(report, "(A)",
                  {"     No.        cm-1  <ln rho>    sd         sem        <ln W>      sd         sem"});
  for (int i = 1; i <= st.rows; ++i) {
    const double E = static_cast<double>(i - 1) * grid.dE + grid.Emin;
    write_formatted(
        report, "(2X, I6, 2X, F10.2, 6(1X, 1P, E10.3))",
        {i, E, st.density.mean(i), st.density.sd(i), st.density.sem(i), st.sum.mean(i), st.sum.sd(i), st.sum.sem(i)});
  }
  write_list(report, {});
  write_formatted(report, "(A)",
                  {"   INDEX     T(K)     <ln Q>     sd        sem      <ln C/R>    sd        sem      "
                   "<ln H/RT>   sd        sem      <ln S/R>    sd        sem"});
  Array1<double> T;
  // Must match the ladder used in thermal_rows, since row j of the statistics carries no
  // temperature of its own.
  temperature_ladder(T);
  for (int j = 1; j <= kNumTemperatures; ++j)
    write_formatted(report, "(2X, I6, 2X, F13.5, 12(1X, 1P, E10.3))",
                    {j, T(j), st.Q.mean(j), st.Q.sd(j), st.Q.sem(j), st.C.mean(j), st.C.sd(j), st.C.sem(j),
                     st.U.mean(j), st.U.sd(j), st.U.sem(j), st.S.mean(j), st.S.sd(j), st.S.sem(j)});
}

}  // namespace tq
