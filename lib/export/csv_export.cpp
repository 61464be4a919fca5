// Plain CSV of the final curve, the thermal table and the walk's windows and stages.
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "export/export.h"
#include "export/header_text.h"

namespace tq {

namespace {

// Puts the description of the run above the notes of the table, each entry behind "# ". An entry
// has to be a single line: a newline inside it would start a line without the mark, which a reader
// would take for data.
void header_block(std::string& out, const ExportRun& run, const std::vector<std::string>& extra) {
  for (const std::string& line : run_description(run)) out += "# " + line + "\n";
  for (const std::string& line : extra) out += "# " + line + "\n";
}

// The spread of the replicas, for the column notes.
std::string replicas_note(const ExportRun& run) {
  // For example, two replicas with x = 2 and x = 8 have logs 0.693 and 2.079: mean 1.386, sd
  // 0.980, sem 0.693. The combined result is exp(1.386) = 4, where the arithmetic mean would be 5.
  return std::to_string(run.replicas.replicas) +
         " independent replicas of the walk; the columns before hold the first, the walk of the result files. "
         "ln_<x>_mean, ln_<x>_sd, ln_<x>_sem = the mean over the replicas of ln x, its standard deviation (R - 1 "
         "in the denominator) and the standard error of the mean (sd/sqrt(R)), nan where some replica has no "
         "positive value; <x>_geometric_mean = exp(ln_<x>_mean), the combined result (of the curve: 0 where some "
         "replica has no states, as in the .mean result tables; of a thermal function: nan)";
}

// The names of the three columns of a spread, after the name of its quantity.
std::string spread_columns(const std::string& x) { return ",ln_" + x + "_mean,ln_" + x + "_sd,ln_" + x + "_sem"; }

// Appends three fields, each with its comma in front, so the row must already hold a field. Their
// order is that of the names in spread_columns. The index is not checked here: row i must exist in
// all three vectors.
void add_spread(std::string& out, const LogSpread& s, std::size_t i) {
  for (double v : {s.mean[i], s.sd[i], s.sem[i]}) {
    out += ',';
    out += real_text(v);
  }
}

// Builds the curve's table, one row per grain. The flags set at the top choose the notes, the
// column names and the fields of each row alike, so an optional column has to be added in all
// three places and at the same position.
std::string states_csv(const ExportRun& run) {
  const bool ts = run.kind == SpeciesKind::TransitionState;
  const bool coupled = !run.coupled.empty();
  // A stable molecule never gets this column, even when the array is filled.
  const bool classical = ts && !run.classical_sum.empty();
  std::vector<std::string> notes;
  notes.push_back("one row per grain; the grain of energy E holds the states from E up to E + dE");
  if (ts) {
    notes.push_back(
        "columns: energy_cm-1 = E; dN_dE_per_cm-1 = dN/dE, per cm-1; N = N(E), dimensionless, all grains "
        "up to and including that of E");
    if (classical) notes.push_back("N_classical = N(E) without tunnelling (states above the threshold only)");
    if (coupled)
      notes.push_back(
          "coupled_N_per_grain = increment of N(E) of the coupled modes alone in the grain, before the "
          "separable degrees of freedom were convolved in");
  } else {
    notes.push_back(
        "columns: energy_cm-1 = E; density_per_cm-1 = states per cm-1; sum_of_states = all states of "
        "the grains up to and including that of E");
    if (coupled)
      notes.push_back(
          "coupled_states_per_grain = states of the coupled modes alone in the grain, before the "
          "separable degrees of freedom were convolved in");
  }
  const bool replicas = run.replicas.replicas > 0;
  const std::string density_name = ts ? "dN_dE" : "density", sum_name = ts ? "N" : "sum_of_states";
  if (replicas) notes.push_back("replicas: " + replicas_note(run));
  std::string out;
  header_block(out, run, notes);
  out += ts ? "energy_cm-1,dN_dE_per_cm-1,N" : "energy_cm-1,density_per_cm-1,sum_of_states";
  if (classical) out += ",N_classical";
  if (coupled) out += ts ? ",coupled_N_per_grain" : ",coupled_states_per_grain";
  // Six spread columns come first, three for the density and three for the sum, and the two
  // geometric means close the row; the loop below writes its fields in this order.
  if (replicas)
    out += spread_columns(density_name) + spread_columns(sum_name) + "," + density_name + "_geometric_mean," +
           sum_name + "_geometric_mean";
  out += "\n";
  // The density alone sets the number of rows, and the other arrays are indexed with the same i.
  // This relies on export_csv having run export_run_error, which refuses arrays of different
  // lengths.
  for (std::size_t i = 0; i < run.density.size(); ++i) {
    out += real_text(grain_energy(run, i));
    out += ',';
    out += real_text(run.density[i]);
    out += ',';
    out += real_text(run.sum[i]);
    if (classical) {
      out += ',';
      out += real_text(run.classical_sum[i]);
    }
    if (coupled) {
      out += ',';
      out += real_text(run.coupled[i]);
    }
    if (replicas) {
      add_spread(out, run.replicas.density, i);
      add_spread(out, run.replicas.sum, i);
      out += ',';
      // A grain that some replica never filled gets 0 here, while its three log columns show nan.
      out += real_text(geometric_mean(run.replicas.density, i, 0.0));
      out += ',';
      out += real_text(geometric_mean(run.replicas.sum, i, 0.0));
    }
    out += '\n';
  }
  return out;
}

// Writes the rows of run.thermo as they come, overflowed ones included; nothing is evaluated again
// here. The notes on the zero of energy depend on the kind of species, but the columns do not.
std::string thermo_csv(const ExportRun& run) {
  const bool ts = run.kind == SpeciesKind::TransitionState;
  std::vector<std::string> notes;
  // Grains below the threshold have a negative energy on this scale, so their Boltzmann factor
  // exceeds 1 and grows without bound as T falls.
  notes.push_back(ts ? "zero of energy of Q: the transition state's zero-point level (the threshold); grains below it "
                       "weigh more than their counts, and at the lowest temperatures Q overflows (inf, nan)"
                     : "zero of energy of Q: the molecule's zero-point level");
  notes.push_back(
      "columns: T_K = temperature in K; Q = partition function of the counts; C_over_R = Cv/R; "
      "H_minus_H0_over_RT = (H - H0)/RT, the mean energy over kT; S_over_R = S/R");
  // The limit is printed from the constant itself, so the note follows any change of
  // kTruncationThreshold.
  notes.push_back(
      "top5_weight_fraction = share of Q carried by the grains of the top 5 % of the grid; truncated = 1 "
      "when it exceeds " +
      real_text(kTruncationThreshold) +
      ": the grid's top then cuts Q, and the row's values fall short of the untruncated ones");
  notes.push_back("the temperatures are those of the partition-function table with 298.15 K added in its place");
  const ReplicaSpread& rs = run.replicas;
  const bool replicas = rs.replicas > 0;
  if (replicas) notes.push_back("replicas: " + replicas_note(run));
  std::string out;
  header_block(out, run, notes);
  out += "T_K,Q,C_over_R,H_minus_H0_over_RT,S_over_R,top5_weight_fraction,truncated";
  // The order of these names must match the two lists of LogSpread pointers in the row loop, or
  // values would land under the wrong heading.
  const char* names[] = {"Q", "C_over_R", "H_minus_H0_over_RT", "S_over_R"};
  if (replicas) {
    for (const char* x : names) out += spread_columns(x);
    for (const char* x : names) out += std::string(",") + x + "_geometric_mean";
  }
  out += "\n";
  for (std::size_t j = 0; j < run.thermo.size(); ++j) {
    const ThermoRow& r = run.thermo[j];
    out += real_text(r.T) + "," + real_text(r.Q) + "," + real_text(r.C) + "," + real_text(r.H) + "," + real_text(r.S) +
           "," + real_text(r.top_fraction) + "," + (r.truncated ? "1" : "0");
    if (replicas) {
      // All twelve spread fields precede the four geometric means, hence two passes over the same
      // list instead of one.
      for (const LogSpread* s : {&rs.Q, &rs.C, &rs.H, &rs.S}) add_spread(out, *s, j);
      for (const LogSpread* s : {&rs.Q, &rs.C, &rs.H, &rs.S}) {
        out += ',';
        // Here a missing mean is nan and not 0, since a 0 could be read as a real value of the
        // thermal function.
        out += real_text(geometric_mean(*s, j, std::numeric_limits<double>::quiet_NaN()));
      }
    }
    out += "\n";
  }
  return out;
}

// Flattens windows and their stages into one table: the window's own fields are repeated on the
// line of each of its stages, so a window with three stages takes three lines.
std::string windows_csv(const ExportRun& run) {
  std::vector<std::string> notes;
  notes.push_back(
      "one row per window and stage of the walk: lowbound_cm-1 and upbound_cm-1 = the window's energy "
      "bounds on the grain scale; own_grains = the grains of its chunk; overlap_grains = the grains it "
      "borrows from the chunk above");
  notes.push_back(
      "steps_to_flatness = walker steps until the histograms were flat, summed over the window's walkers; "
      "seconds = wall-clock time of that stage; seconds_since_start = since the window's walk began");
  notes.push_back("a window without stage figures (a run restarted from its checkpoint) has empty stage fields");
  std::string out;
  header_block(out, run, notes);
  out +=
      "window,lowbound_cm-1,upbound_cm-1,own_grains,overlap_grains,stage,steps_to_flatness,seconds,"
      "seconds_since_start\n";
  for (const WindowFigures& w : run.windows) {
    // Holds the first five of the nine fields and ends with a comma, ready for the stage fields.
    const std::string head = std::to_string(w.window) + "," + real_text(w.lowbound) + "," + real_text(w.upbound) + "," +
                             std::to_string(w.own_grains) + "," + std::to_string(w.overlap_grains) + ",";
    // After the comma that ends head, three more commas delimit four empty fields, so the line
    // still has nine. The loop below then adds nothing for this window.
    if (w.stages.empty()) out += head + ",,,\n";
    for (const StageRow& s : w.stages)
      out += head + std::to_string(s.stage) + "," + std::to_string(s.steps) + "," + real_text(s.seconds) + "," +
             real_text(s.elapsed) + "\n";
  }
  return out;
}

}  // namespace

ExportResult export_csv(const ExportRun& run) {
  ExportResult r;
  // This check has to come before any table is built, because the builders index the arrays
  // without testing their lengths. On an error the result carries the reason and no files.
  r.error = export_run_error(run);
  if (!r.ok()) return r;
  r.files.push_back({run.title + ".states.csv", states_csv(run)});
  r.files.push_back({run.title + ".thermo.csv", thermo_csv(run)});
  // The first two files are always returned, the thermal one with just its header when run.thermo
  // is empty; a run without windows gets no third file.
  if (!run.windows.empty()) r.files.push_back({run.title + ".windows.csv", windows_csv(run)});
  return r;
}

}  // namespace tq
