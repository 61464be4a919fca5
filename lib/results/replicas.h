#pragma once
// Independent replicas of the whole walk: per grain and per temperature, the mean over the
// replicas of the logarithm of each result, its standard deviation and the standard error of the
// mean; and the combined curve, the geometric mean over the replicas.
#include <ostream>
#include <vector>

#include "common/arrays.h"
#include "results/results.h"

namespace tq {

// Of ln x over the replicas, per row: the mean, the standard deviation (with R - 1 in the
// denominator) and the standard error of the mean (the deviation over sqrt(R)). A row where some
// replica's x is not positive and finite has no logarithm: NaN in all three.
struct LogStatistics {
  Array1<double> mean, sd, sem;
};

// values[r](i) for rows i = 1..rows.
LogStatistics log_statistics(const std::vector<const Array1<double>*>& values, int rows);

// The thermal functions of one replica's curve at the 150 temperatures of the tables.
std::vector<ThermalFunctions> thermal_rows(const StateTables& t, int N, double dE, double Vf, double Vdiff);

struct ReplicaStatistics {
  int replicas = 0;
  int rows = 0;                // grains of the microcanonical tables
  LogStatistics density, sum;  // per grain
  LogStatistics Q, C, U, S;    // per temperature: Q, C/R, (H - H0)/RT, S/R
};

ReplicaStatistics replica_statistics(const std::vector<StateTables>& tables, int rows,
                                     const std::vector<std::vector<ThermalFunctions>>& thermo);

// The combined curve: the geometric mean over the replicas of the density and of the sum of
// states, grain by grain (exp of the mean logarithm; 0 where a replica has none).
StateTables combined_tables(const std::vector<StateTables>& tables);

// The report's section on the replicas: per grain and per temperature the three figures of the
// logarithm of each result.
void write_replica_statistics(std::ostream& report, const ReplicaStatistics& stats, const GrainGrid& grid);

}  // namespace tq
