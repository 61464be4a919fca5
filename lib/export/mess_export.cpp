// The MESS export: bare "energy value" pairs and the Read block that takes them.
//
// The reader stops at the first token that is not a number, so the data file holds nothing
// else, and every value must be a finite number that any strtod-based reader takes: values
// below the smallest normal double are written as 0 (they lie far below any ground-state
// threshold and are dropped by the reader anyway).
//
// A well's file is read as a density and cut at its first value at or below the ground-state
// threshold, counted from the top; an empty grain of a sparse spectrum would cut it there. The
// density is therefore averaged over bins of b grains, b the smallest width that leaves no bin
// above the ground state empty (smallest_full_bin); the last bin may be shorter and is averaged
// over its own grains, so that the bins hold exactly the states of the grains. A barrier's file
// is read as a number of states: N(E) per grain, unsmoothed.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "export/export.h"
#include "export/header_text.h"

namespace tq {

namespace {

constexpr double kGroundThreshold = 1e-30;

void comment_lines(std::string& out, const std::vector<std::string>& lines) {
  for (const std::string& l : lines) out += "! " + l + "\n";
}

}  // namespace

ExportResult export_mess(const ExportRun& run) {
  ExportResult r;
  r.error = export_run_error(run);
  if (!r.ok()) return r;
  ExportFormats mess;
  mess.mess = true;
  r.error = export_title_problem(run.title, mess, false);
  if (!r.ok()) return r;
  const bool ts = run.kind == SpeciesKind::TransitionState;
  const std::string dat = run.title + ".mess.dat";
  std::string data, inp;
  std::vector<std::string> notes;
  double threshold = kGroundThreshold;

  if (ts) {
    r.error = unreadable_value(run.sum, "MESS", "cumulative reaction probability");
    if (!r.ok()) return r;
    for (std::size_t i = 0; i < run.sum.size(); ++i)
      data += real_text(grain_energy(run, i)) + " " + reader_value(run.sum[i]) + "\n";
    const std::string vlow = real_text(threshold_energy(run));
    notes = {
        dat + ": pairs \"E N(E)\", one per grain of " + real_text(run.dE) + " cm-1, E in cm-1 from the",
        "  zero-point level of the reactants on the exothermic side (the scale of the .crp table, not shifted",
        "  to the threshold); the threshold, the transition state's zero-point level, lies at E = Vlow = " + vlow +
            " cm-1.",
        "Tunnelling: included in N(E) (semiclassical, along the reaction coordinate). The points below the threshold",
        "  are the tunnelling contribution and are kept; GroundStateThreshold 1e-30 keeps every point with N(E) above",
        "  1e-30 (the default of 1 would drop all of N(E) below 1). Add no tunnelling model to this barrier.",
        "Symmetry numbers: those listed above are in N(E); the reader applies none of its own, and no electronic",
        "  degeneracy: give the model any further factor by its own means.",
        "GroundEnergy: replace REPLACE_WITH_GROUND_ENERGY by the energy, on your model's scale in cm-1, of E = 0 of",
        "  the file: the zero-point level of the reactants on the exothermic side, which lies Vlow = " + vlow + " cm-1",
        "  below the transition state's zero-point level. E = 0 is the higher of the two wells' grounds, so no point",
        "  lies below the grounds of the wells the barrier joins. The word stays until replaced, so that the block",
        "  cannot be used with a wrong ground energy unnoticed.",
        "Put this Barrier block into the model, with the names of the barrier and of the two wells it joins.",
    };
  } else {
    r.error = unreadable_value(run.density, "MESS", "density of states");
    if (!r.ok()) return r;
    const int b = smallest_full_bin(run.density);
    if (b == 0) {
      r.error = "MESS export: no grain holds any state";
      return r;
    }
    const std::vector<double> means = bin_means(run.density, b);
    const std::size_t bw = static_cast<std::size_t>(b);
    std::size_t ground = 0;
    while (!(run.density[ground] >= kNegligibleCount)) ++ground;
    double smallest = means[ground / bw];
    for (std::size_t k = 0; k < means.size(); ++k) {
      data += real_text(grain_energy(run, k * bw)) + " " + reader_value(means[k]) + "\n";
      if (k >= ground / bw && means[k] < smallest) smallest = means[k];
    }
    // Every bin from the ground state's up holds states; the threshold stays below all of them.
    if (smallest <= threshold) threshold = 0.5 * smallest;
    const std::string width = real_text(static_cast<double>(b) * run.dE);
    notes = {
        dat + ": pairs \"E rho(E)\", E in cm-1 from the molecule's zero-point level, rho in states per cm-1,",
        "  averaged over bins of " + width + " cm-1 (" + std::to_string(b) +
            " grain(s)): the smallest bins that leave "
            "no bin above the ground state empty.",
        "  Each pair stands for the bin from E up to the next E (the last bin may be shorter); the bins hold exactly",
        "  the states of the grains.",
        "Included: the coupled anharmonic modes and the separable degrees of freedom of the input, with the symmetry",
        "  numbers listed above. The reader applies no symmetry number, tunnelling or electronic degeneracy to a",
        "  Read species: give the model any further factor by its own means.",
        "GroundEnergy: replace REPLACE_WITH_GROUND_ENERGY by the energy, on your model's scale in cm-1, of the",
        "  molecule's zero-point level (E = 0 of the file). The word stays until replaced, so that the block cannot",
        "  be used with a wrong ground energy unnoticed.",
        "Put this Species block into the Well block of the molecule, in place of another model of its states.",
    };
  }

  inp +=
      "! " + clean_text(run.title) +
      (ts ? ": number of states of a transition state for MESS" : ": density of states of a stable molecule for MESS") +
      ", written by " + clean_text(run.program) + " " + clean_text(run.version) + "\n";
  comment_lines(inp, run_description(run));
  comment_lines(inp, notes);
  if (ts) {
    inp += "  Barrier  REPLACE_WITH_BARRIER_NAME  REPLACE_WITH_WELL_1  REPLACE_WITH_WELL_2\n";
  } else {
    inp += "  Species\n";
  }
  inp += "    Read\n";
  inp += "      File                  " + dat + "\n";
  inp += "      EnergyUnits           1/cm\n";
  inp += "      GroundEnergy[1/cm]    REPLACE_WITH_GROUND_ENERGY\n";
  inp += "      GroundStateThreshold  " + real_text(threshold) + "\n";
  inp += "    End\n";

  r.files.push_back({dat, data});
  r.files.push_back({run.title + ".mess.inp", inp});
  return r;
}

}  // namespace tq
