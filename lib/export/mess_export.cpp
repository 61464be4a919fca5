// The MESS export: bare "energy value" pairs and the Read block that takes them.
//
// How the reader takes the pairs: it reads them up to the first token that is not a number;
// from the highest energy down it stops at the first value at or below GroundStateThreshold,
// puts the species' ground at that point's energy (one spacing below the first point when no
// value is that low), counts the energies of the points above it from there and adds
// GroundEnergy. Between the points it interpolates log-log, below the first and above the last
// point it follows power laws, and the partition function is the integral of that density.
//
// So the file opens with the ground line "0 0", the only value at or below the threshold: the
// ground lands exactly on GroundEnergy. Every other value is at least kNegligibleCount, written
// where a grain holds no state, so that no empty grain of a sparse spectrum moves the ground.
//
// A well's file is a density. Our tables put the states of grain i at its energy E_i = i*dE
// (the partition function sums count*exp(-E_i/kT)); a continuous density reproduces that when
// each grain's states lie symmetrically about E_i. Each grain is therefore a step of its own
// density from E_i - dE/2 to E_i + dE/2 (two points, with a transition of 2*eta to the next
// step, eta = 1e-4*dE), and the ground grain, whose states lie at E = 0 itself, a step over
// [0, 0.1 cm-1) of the same number of states; above the top grain's step the reader's power law
// keeps its density. Under log-log interpolation a step between two
// points of one value is exactly flat, a transition holds a share of about 1e-4 of a grain,
// and the steps keep a sparse spectrum's states where they are (no bin smears them).
//
// A barrier's file is a number of states, N(E) per grain on the scale of the .crp table, a
// smooth curve that the interpolation follows. Its first kept grain's value is also given half a
// grain below it, which gives the interpolated curve the half grain that a curve starting at a
// point lacks against the table's sum over whole grains.
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "export/export.h"
#include "export/header_text.h"

namespace tq {

namespace {

// GroundStateThreshold of the block: below every value of the file but the ground line.
constexpr double kGroundStateThreshold = 1e-290;
// The ground grain's states lie in [0, w), w = min(kGroundWidth, dE/10): at 100 K a width of
// 0.1 cm-1 moves their Boltzmann weight by 0.07 %.
constexpr double kGroundWidth = 0.1;
constexpr double kEdgeFraction = 1e-4;  // eta / dE

struct Point {
  double E = 0.0, v = 0.0;
};

void comment_lines(std::string& out, const std::vector<std::string>& lines) {
  for (const std::string& l : lines) out += "! " + l + "\n";
}

bool holds_states(double v) { return v >= kNegligibleCount; }

// The ground line and the steps of a stable molecule's density.
std::vector<Point> density_points(const ExportRun& run) {
  const std::vector<double>& rho = run.density;
  const std::size_t n = rho.size();
  const double dE = run.dE, eta = kEdgeFraction * dE, w = std::min(kGroundWidth, 0.1 * dE);
  std::vector<Point> p{{0.0, 0.0}};
  if (holds_states(rho[0])) {
    const double h = rho[0] * dE / w;  // the ground grain's states over [0, w)
    p.push_back({0.5 * w, h});
    p.push_back({w, h});
    p.push_back({w + eta, kNegligibleCount});
  }
  for (std::size_t i = 1; i < n; ++i) {
    if (!holds_states(rho[i])) continue;
    const double E = grain_energy(run, i), lo = E - 0.5 * dE, hi = E + 0.5 * dE;
    if (i == 1 || !holds_states(rho[i - 1])) p.push_back({lo - eta, kNegligibleCount});
    p.push_back({lo + eta, rho[i]});
    p.push_back({hi - eta, rho[i]});
    // The top grain's step ends the file: above it the reader keeps its density.
    if (i + 1 < n && !holds_states(rho[i + 1])) p.push_back({hi + eta, kNegligibleCount});
  }
  return p;
}

// The ground line and N(E) per grain from the first grain that holds states (grain 0 lies at
// the ground line itself and is not given).
std::vector<Point> crp_points(const ExportRun& run, std::size_t& first) {
  const std::vector<double>& N = run.sum;
  std::vector<Point> p{{0.0, 0.0}};
  first = 1;
  while (first < N.size() && !holds_states(N[first])) ++first;
  if (first == N.size()) return p;
  const double eta = kEdgeFraction * run.dE, lo = grain_energy(run, first) - 0.5 * run.dE;
  p.push_back({lo - eta, kNegligibleCount});
  p.push_back({lo + eta, N[first]});
  // N(E) never falls; a value below the floor above the first grain would cut the file there.
  for (std::size_t i = first; i < N.size(); ++i) p.push_back({grain_energy(run, i), std::max(N[i], kNegligibleCount)});
  return p;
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
  const std::string floor = real_text(kNegligibleCount), threshold = real_text(kGroundStateThreshold);
  std::vector<Point> points;
  std::vector<std::string> notes;

  if (ts) {
    r.error = unreadable_value(run.sum, "MESS", "cumulative reaction probability");
    if (!r.ok()) return r;
    std::size_t first = 0;
    points = crp_points(run, first);
    if (points.size() < 3) {
      r.error = "MESS export: no grain above E = 0 holds a cumulative reaction probability of " + floor + " or more";
      return r;
    }
    const std::string vlow = real_text(threshold_energy(run));
    notes = {
        dat + ": the ground line \"0 0\", then N(E), one point per grain of " + real_text(run.dE) +
            " cm-1 from the first grain holding " + floor + " or more (E = " + real_text(grain_energy(run, first)) +
            " cm-1; its value also half a grain below it), E in cm-1 from the zero-point level of the reactants on "
            "the exothermic side (the scale of the .crp table, not shifted to the threshold). The threshold, the "
            "transition state's zero-point level, lies at E = Vlow = " +
            vlow + " cm-1.",
        "Ground: the reader puts it at the one value at or below GroundStateThreshold " + threshold +
            ", the ground line, so that E = 0 of the file lands on GroundEnergy. That is the ground of the higher of "
            "the two wells the barrier joins (the reactants on the exothermic side): the reader refuses a barrier "
            "whose ground lies below the ground of either well, and this one lies on the higher one.",
        "Tunnelling: included in N(E) (semiclassical, along the reaction coordinate); the points below the "
        "threshold are the tunnelling contribution. Add no tunnelling model to this barrier: a Read species takes "
        "none.",
        "Symmetry numbers: those listed above are in N(E); the reader applies none of its own, and no electronic "
        "degeneracy: give the model any further factor by its own means.",
        "Replace REPLACE_WITH_BARRIER_NAME, REPLACE_WITH_WELL_1 and REPLACE_WITH_WELL_2 by the names of your model, "
        "REPLACE_WITH_GROUND_ENERGY by the energy, on your model's scale in cm-1, of E = 0 of the file (Vlow = " +
            vlow + " cm-1 below the transition state's zero-point level)" +
            std::string(run.mass > 0.0 ? "" : ", and REPLACE_WITH_MASS by the transition state's mass in amu") +
            ". The words stay until replaced, so that the block cannot be used with a wrong energy or mass "
            "unnoticed.",
    };
  } else {
    r.error = unreadable_value(run.density, "MESS", "density of states");
    if (!r.ok()) return r;
    if (smallest_full_bin(run.density) == 0) {
      r.error = "MESS export: no grain holds any state";
      return r;
    }
    points = density_points(run);
    const std::string w = real_text(std::min(kGroundWidth, 0.1 * run.dE));
    notes = {
        dat +
            ": the ground line \"0 0\", then the density of states in states per cm-1, E in cm-1 from the "
            "molecule's zero-point level: the states of the ground grain (E = 0) over [0, " +
            w + ") cm-1, those of every other grain of " + real_text(run.dE) +
            " cm-1 as a step of its density from half a grain below its energy to half a grain above (two points), "
            "and " +
            floor +
            " where a grain holds no state. Read log-log, the steps keep each grain's states at its energy, where "
            "the partition-function table counts them, and no empty grain moves or smears the ground.",
        "Ground: the reader puts it at the one value at or below GroundStateThreshold " + threshold +
            ", the ground line, so that E = 0 of the file, the molecule's zero-point level, lands on GroundEnergy.",
        "Included: the coupled anharmonic modes and the separable degrees of freedom of the input, with the "
        "symmetry numbers listed above. The reader applies no symmetry number, tunnelling or electronic degeneracy "
        "to a Read species: give the model any further factor by its own means.",
        "Replace REPLACE_WITH_GROUND_ENERGY by the energy, on your model's scale in cm-1, of the molecule's "
        "zero-point level (E = 0 of the file)" +
            std::string(run.mass > 0.0 ? "" : ", and REPLACE_WITH_MASS by the molecule's mass in amu") +
            ". The words stay until replaced, so that the block cannot be used with a wrong energy or mass "
            "unnoticed.",
        "Put this Species block into the Well block of the molecule, in place of another model of its states.",
    };
  }

  std::string data;
  for (const Point& p : points) data += real_text(p.E) + " " + reader_value(p.v) + "\n";
  std::string inp =
      "! " + clean_text(run.title) +
      (ts ? ": number of states of a transition state for MESS" : ": density of states of a stable molecule for MESS") +
      ", written by " + clean_text(run.program) + " " + clean_text(run.version) + "\n";
  comment_lines(inp, run_description(run));
  comment_lines(inp, wrapped(notes));
  inp += ts ? "  Barrier  REPLACE_WITH_BARRIER_NAME  REPLACE_WITH_WELL_1  REPLACE_WITH_WELL_2\n" : "  Species\n";
  inp += "    Read\n";
  inp +=
      "      Mass[amu]             " + (run.mass > 0.0 ? real_text(run.mass) : std::string("REPLACE_WITH_MASS")) + "\n";
  inp += "      File                  " + dat + "\n";
  inp += "      EnergyUnits           1/cm\n";
  inp += "      GroundEnergy[1/cm]    REPLACE_WITH_GROUND_ENERGY\n";
  inp += "      GroundStateThreshold  " + threshold + "\n";
  inp += "    End\n";

  r.files.push_back({dat, data});
  r.files.push_back({run.title + ".mess.inp", inp});
  return r;
}

}  // namespace tq
