#pragma once
// Reactions built in memory from runs whose states are known in closed form (the species
// fixtures), read back through the states.csv the programs write.
#include <string>
#include <vector>

#include "kinetics/kinetics.h"
#include "species/species_fixtures.h"

namespace tq_test {

// A species block holding the run, as the reader would make it.
inline tq::SpeciesBlock block_of(const tq::ExportRun& run) {
  tq::SpeciesBlock s;
  s.where = "test";
  s.run_where = "test run";
  s.run = tq::parse_run_states(states_text(run), run.title + ".states.csv", "test");
  return s;
}

inline tq::SpeciesBlock atom(double mass, std::vector<tq::ElectronicLevel> levels = {{0.0, 1}}) {
  tq::SpeciesBlock s;
  s.where = "test atom";
  s.mass = mass;
  s.electronic = std::move(levels);
  return s;
}

inline tq::RateInput reaction(const tq::SpeciesBlock& ts, std::vector<tq::SpeciesBlock> reactants,
                              std::vector<double> temperatures, tq::Direction direction = tq::Direction::Forward) {
  tq::RateInput in;
  in.file = "test.yaml";
  in.directory = ".";
  in.name = "test";
  in.reaction = reactants.size() == 1 ? "A => P" : "A + B => P";
  EXPECT_EQ(tq::parse_equation(in.reaction, in.equation), "");
  in.ts = ts;
  in.reactants = std::move(reactants);
  in.temperatures = std::move(temperatures);
  in.direction = direction;
  return in;
}

// k = c (T/c2) (Q_ts/Q_R) exp(-c2 V/T) kappa, transition-state theory written out.
inline double tst_rate(double T, double Q_ts, double Q_R, double V, double kappa) {
  return kLight * T / kC2 * Q_ts / Q_R * std::exp(-kC2 * V / T) * kappa;
}

}  // namespace tq_test
