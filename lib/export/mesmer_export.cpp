// The MESMER export: the XML elements that a MESMER input takes from this run, whose "me:" and
// "xsi:" prefixes that input binds.
//
// How the reader takes them. A molecule's DefinedDensityOfStates lists states per bin of width
// G (grainSize) from the molecule's zero-point level; the reader splines ln(max(D, 1)) over the
// points (or D itself with nologSpline), gives each 1 cm-1 cell j (E = j) the density
// spline(D)/G, constant above the last point, and sums D*exp(-(E - E_first)/kT) over the points
// for its partition function. A transition state's DefinedSumOfStates, read only from the
// <reaction> element, gets the point (0, 1) prepended, every point divided by the transition
// state's symmetry number, and ln W splined (natural cubic) on 1 cm-1 cells counted from the
// transition state's me:ZPE, constant above the last point.
//
// A stable molecule whose every grain holds at least one state (a dense spectrum) is given per
// grain, G = dE: the logarithm's floor never acts, and the spline of a smooth curve is the
// curve. Its cells, which spread the ground grain's states over the grain, hold about half of
// them less than the table: a shortfall of about c0/2Q, 0.25 % for the formaldehyde example at
// 100 K, which the comment estimates. A sparse spectrum (a grain with less than one state, which
// the logarithm would read as one; a coarse bin would smear the ground state over its width) is
// given per 1 cm-1 cell with nologSpline, G = 1: the ground grain's states in cell 0, every other
// grain's spread evenly over its width centred on its energy, where the tables count them (the
// partition function differs by sinh(x)/x - 1, x = dE/2kT, 0.09 % at 100 K with 10 cm-1 grains).
// The cells are the points, so that every cell holds exactly these states whatever the spline
// does between the points; the last point, one cell above the grid, holds the top grain's
// density, which the reader keeps above it.
//
// A transition state's N(E) is given per 1 cm-1 cell too, on the scale of the .crp table
// shifted to a zero z of our choosing, which the user gives the transition state as its me:ZPE
// (on the model's scale: the reactants' zero-point level on the exothermic side plus z). The
// cells are the points, so the spline cannot overshoot or ring on them; between grains the
// value is the log-linear interpolation of N(E). The only cell that is not ours is cell 0, the
// reader's point (0, 1); the tunnelling grains below z are left out. z is the grain energy that
// makes those two errors of the thermal integral smallest over 200-2000 K: at the reactants'
// zero-point level the point (0, 1) can outweigh a curve that only tunnelling feeds there, at
// the threshold the tunnelling grains would be lost (the shipped example loses 12 times its
// rate at 300 K).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "common/constants.h"
#include "export/export.h"
#include "export/header_text.h"

namespace tq {

namespace {

// A bin of at least this many states is one that the reader's floor of one state leaves alone
// (to a part in 1e9).
constexpr double kOneState = 1.0 - 1e-9;

// The temperature of the figure of a dense spectrum's shortfall in the comment, K: the
// shortfall 0.5*c0*(1 - 1/dE)/Q is largest at the lowest temperature, and exceeds what the
// reader's rules give by about a third (the formaldehyde example: 0.34 % estimated, 0.25 %
// through the rules at 100 K; a molecule of 133 states in its first grain of 50 cm-1: 1.65 % and
// 1.25 %).
constexpr double kGroundTemperature = 100.0;

// The temperatures at which the zero of a transition state's points is weighed, K.
constexpr double kZeroTemperatures[] = {200.0, 250.0, 300.0, 400.0, 500.0, 700.0, 1000.0, 1500.0, 2000.0};

// An XML comment may not hold "--" nor end with "-".
std::string comment_safe(std::string s) {
  for (std::size_t p = s.find("--"); p != std::string::npos; p = s.find("--", p)) s.replace(p, 2, "- -");
  if (!s.empty() && s.back() == '-') s += ' ';
  return s;
}

std::string comment_block(const std::vector<std::string>& lines) {
  std::string body;
  for (std::size_t i = 0; i < lines.size(); ++i) body += (i == 0 ? "" : "     ") + lines[i] + "\n";
  return "<!-- " + comment_safe(body.substr(0, body.size() - 1)) + " -->\n";
}

// Text for an attribute value in double quotes.
std::string attribute_text(std::string_view s) {
  std::string out;
  for (char c : clean_text(s)) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

std::string property(const std::string& name, const std::string& units, const std::string& value) {
  return "    <property dictRef=\"" + name + "\">\n      <scalar" + (units.empty() ? "" : " units=\"" + units + "\"") +
         ">" + value + "</scalar>\n    </property>\n";
}

std::string mass_value(const ExportRun& run) { return run.mass > 0.0 ? real_text(run.mass) : "REPLACE_WITH_MASS"; }

// N(E) at energy E of the grain scale, log-linear between the grains (from grain `first` up, all
// positive), the top grain's value above it.
double crp_at(const ExportRun& run, double E) {
  const std::vector<double>& N = run.sum;
  const double u = E / run.dE;
  const std::size_t i = static_cast<std::size_t>(std::floor(u));
  if (i + 1 >= N.size()) return N.back();
  const double t = u - static_cast<double>(i);
  return t == 0.0 ? N[i] : N[i] * std::pow(N[i + 1] / N[i], t);
}

// The table's thermal integral, sum of N_i exp(-E_i/kT) dE over the grains, at each temperature.
std::vector<double> table_integrals(const ExportRun& run) {
  std::vector<double> out;
  for (double T : kZeroTemperatures) {
    double s = 0.0;
    for (std::size_t i = 0; i < run.sum.size(); ++i)
      s += run.sum[i] * std::exp(-kSecondRadiation * grain_energy(run, i) / T);
    out.push_back(s * run.dE);
  }
  return out;
}

// The grain whose energy is the zero of the points: from `first` (where every grain above holds
// states) up, the one whose estimated worst relative error of the thermal integral over
// kZeroTemperatures is smallest. Against the table, the cells from z + 1 up lack the grains below
// z and half a grain and half a cell at z; cell 0 adds 1.
std::size_t zero_grain(const ExportRun& run, std::size_t first, const std::vector<double>& table) {
  const std::vector<double>& N = run.sum;
  constexpr std::size_t nT = std::size(kZeroTemperatures);
  std::vector<double> lost(nT, 0.0);
  std::size_t best = first;
  double best_error = std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < N.size(); ++k) {
    const double E = grain_energy(run, k);
    if (k >= first && E + 1.0 <= grain_energy(run, N.size() - 1)) {
      double worst = 0.0;
      for (std::size_t t = 0; t < nT; ++t) {
        const double w = std::exp(-kSecondRadiation * E / kZeroTemperatures[t]);
        worst = std::max(worst, std::fabs(w * (1.0 - 0.5 * N[k] * (run.dE + 1.0)) - lost[t]) / table[t]);
      }
      if (worst < best_error) {
        best_error = worst;
        best = k;
      }
      if (N[k] > 1e3) break;  // far above the point (0, 1): a higher zero only loses more
    }
    for (std::size_t t = 0; t < nT; ++t)
      lost[t] += N[k] * std::exp(-kSecondRadiation * E / kZeroTemperatures[t]) * run.dE;
  }
  return best;
}

void transition_state(const ExportRun& run, std::vector<std::string>& lines, std::string& body, std::string& error) {
  const std::vector<double>& N = run.sum;
  // Every point must be positive (the reader takes ln W): from the first grain above which
  // every grain holds states.
  std::size_t first = N.size();
  while (first > 0 && N[first - 1] >= kNegligibleCount) --first;
  if (first + 1 >= N.size()) {
    error = "MESMER export: N(E) holds no two grains of " + real_text(kNegligibleCount) + " or more at the grid's top";
    return;
  }
  const std::vector<double> table = table_integrals(run);
  const std::size_t k = zero_grain(run, first, table);
  const double z = grain_energy(run, k), top = grain_energy(run, N.size() - 1);
  const auto cells = static_cast<std::size_t>(std::floor(top - z));
  std::vector<double> W(cells + 1, 1.0);  // W[0]: the reader's own point (0, 1)
  for (std::size_t j = 1; j <= cells; ++j) W[j] = crp_at(run, z + static_cast<double>(j));
  // The reader's thermal integral over its cells against the table's.
  double worst = 0.0;
  for (std::size_t t = 0; t < std::size(kZeroTemperatures); ++t) {
    double s = 0.0;
    for (std::size_t j = 0; j <= cells; ++j)
      s += W[j] * std::exp(-kSecondRadiation * (z + static_cast<double>(j)) / kZeroTemperatures[t]);
    worst = std::max(worst, std::fabs(s / table[t] - 1.0));
  }
  const double vlow = threshold_energy(run);
  const std::string zt = real_text(z);
  lines.push_back(
      "Zero of the points: E = " + zt +
      " cm-1 on the scale of the .crp table (the zero-point level of the reactants on the exothermic side); "
      "a point at energy e stands for E = " +
      zt + " + e. The threshold, the transition state's zero-point level, lies at E = Vlow = " + real_text(vlow) +
      " cm-1.");
  lines.push_back(
      "Points: N(E), tunnelling included, on every 1 cm-1 cell from e = 1 to the grid's top (log-linear "
      "between the grains of " +
      real_text(run.dE) +
      " cm-1), so that the reader's cells are these values and its spline cannot overshoot on them. The "
      "reader prepends the point (0, 1): its cell 0 holds 1 where N(" +
      zt + ") = " + real_text(N[k]) + ", and the grains below E = " + zt +
      " cm-1 are left out. This zero makes the two errors smallest over 200-2000 K: the reader's thermal "
      "integral over its cells, the sum of W exp(-E/kT), lies within " +
      real_text(std::ceil(worst * 1e5) / 1e3) +
      " % of the table's, the sum of N(E) exp(-E/kT) dE over the grains, there.");
  lines.push_back(
      "1. Put the molecule element into the moleculeList. Replace REPLACE_WITH_ZPE by the energy, on your model's "
      "scale in cm-1, of E = " +
      zt + " cm-1 of the .crp scale: the energy of the reactants' zero-point level on the exothermic side plus " + zt +
      " cm-1, or the transition state's zero-point energy minus " + real_text(vlow - z) +
      " cm-1; the reader counts the points from it." +
      std::string(run.mass > 0.0 ? "" : " Replace REPLACE_WITH_MASS by the transition state's mass in amu.") +
      " Its symmetry number stays 1: the reader divides the points by it, and N(E) carries the symmetry numbers "
      "listed above. List no atoms and no vibrational frequencies: the reader does not use them with these points.");
  lines.push_back(
      "2. Put the me:MCRCMethod element into the reaction element of the reaction through this transition state, "
      "not into the molecule element: the reader takes the method from the reaction only, and silently runs RRKM on "
      "the molecule's own data when it finds none there.");
  const std::string id = attribute_text(run.title);
  body += "<!-- 1. into the moleculeList -->\n";
  body += "<molecule id=\"" + id + "\">\n  <propertyList>\n";
  body += property("me:ZPE", "cm-1", "REPLACE_WITH_ZPE");
  body += property("me:symmetryNumber", "", "1");
  body += property("me:MW", "amu", mass_value(run));
  body += "  </propertyList>\n</molecule>\n";
  body += "<!-- 2. into the reaction element -->\n";
  body += "<me:MCRCMethod xsi:type=\"DefinedSumOfStates\">\n";
  body += "  <me:SumOfStates units=\"cm-1\">\n";
  for (std::size_t j = 1; j <= cells; ++j)
    body += "    <me:SumOfStatesPoint energy=\"" + std::to_string(j) + "\">" + reader_value(W[j]) +
            "</me:SumOfStatesPoint>\n";
  body += "  </me:SumOfStates>\n";
  body += "</me:MCRCMethod>\n";
}

void stable_molecule(const ExportRun& run, std::vector<std::string>& lines, std::string& body, std::string& error) {
  const std::vector<double>& rho = run.density;
  if (smallest_full_bin(rho) == 0) {
    error = "MESMER export: no grain holds any state";
    return;
  }
  std::vector<double> states(rho.size());
  bool dense = true;
  double q = 0.0;  // the partition function at kGroundTemperature
  for (std::size_t i = 0; i < rho.size(); ++i) {
    states[i] = rho[i] * run.dE;
    if (!(states[i] >= kOneState)) dense = false;
    q += states[i] * std::exp(-kSecondRadiation * grain_energy(run, i) / kGroundTemperature);
  }

  std::string list;
  if (dense) {
    lines.push_back("States: per grain of " + real_text(run.dE) +
                    " cm-1, energies in cm-1 from the molecule's zero-point level at the bottom of each grain. Every "
                    "grain holds at least one state, so the reader's spline of ln(max(D, 1)) takes them as they "
                    "are; its cells spread the ground grain's states over the grain and count about half of them "
                    "less than the table, " +
                    real_text(std::ceil(0.5 * states[0] * std::max(0.0, 1.0 - 1.0 / run.dE) / q * 1e5) / 1e3) +
                    " % of the partition function at 100 K (estimated; less at higher temperatures).");
    list = "  <me:States units=\"cm-1\" grainSize=\"" + real_text(run.dE) + "\">\n";
    for (std::size_t i = 0; i < rho.size(); ++i)
      list += "    <me:State energy=\"" + real_text(grain_energy(run, i)) + "\" degeneracy=\"" +
              reader_value(states[i]) + "\"/>\n";
  } else {
    // The ground grain's states in cell 0; every other grain's spread evenly over its width
    // centred on its energy, E - dE/2 to E + dE/2, cell j standing for [j - 1/2, j + 1/2).
    const double dE = run.dE, end = grain_energy(run, rho.size() - 1) + 0.5 * dE;
    const auto top = static_cast<std::size_t>(std::floor(end + 0.5)) + 1;  // above the last share
    std::vector<double> cell(top + 1, 0.0);
    cell[0] = states[0];
    for (std::size_t i = 1; i < rho.size(); ++i) {
      const double lo = grain_energy(run, i) - 0.5 * dE, hi = lo + dE;
      for (auto j = static_cast<std::size_t>(std::floor(lo + 0.5)); static_cast<double>(j) - 0.5 < hi; ++j) {
        const double from = std::max(lo, static_cast<double>(j) - 0.5), to = std::min(hi, static_cast<double>(j) + 0.5);
        if (to > from) cell[j] += states[i] * (to - from) / dE;
      }
    }
    cell[top] = rho.back();  // the top grain's density per cm-1, which the reader keeps above
    lines.push_back(
        "States: per 1 cm-1 cell, energies in cm-1 from the molecule's zero-point level: the ground grain's states "
        "in cell 0, every other grain's spread evenly over the cells of its width centred on its energy, so that the "
        "cells hold each grain's states where the partition-function table counts them. The spectrum is sparse: "
        "some grain holds less than one state, which the reader's logarithm would read as one, and a coarser bin "
        "would smear the ground state over its width. nologSpline switches the logarithm off, and the reader's "
        "cells are these points, whatever its spline does between them. The last point, at E = " +
        std::to_string(top) + " cm-1, holds the top grain's density per cm-1 (" + real_text(rho.back()) +
        "), which the reader keeps above the grid.");
    list = "  <me:States units=\"cm-1\" grainSize=\"1\" nologSpline=\"true\">\n";
    for (std::size_t j = 0; j <= top; ++j)
      list += "    <me:State energy=\"" + std::to_string(j) + "\" degeneracy=\"" + reader_value(cell[j]) + "\"/>\n";
  }
  lines.push_back(
      "The reader applies no symmetry number to DefinedDensityOfStates: the states carry the symmetry numbers listed "
      "above and no other.");
  lines.push_back(
      "Put the molecule element into the moleculeList. It lists no atoms (the reader refuses a defined density "
      "with atoms: \"Incorrect number of degrees of freedom compared with atom count\") and no vibrational "
      "frequencies (the reader would add their harmonic count to these states); its mass is me:MW." +
      std::string(run.mass > 0.0 ? "" : " Replace REPLACE_WITH_MASS by it, in amu.") +
      " Replace REPLACE_WITH_ZPE by the energy, on your model's scale in cm-1, of the molecule's zero-point level "
      "(E = 0 of the states), and the well's collision and energy-transfer data: REPLACE_WITH_SIGMA and "
      "REPLACE_WITH_EPSILON by its Lennard-Jones sigma (Angstrom) and epsilon (K), REPLACE_WITH_DELTA_E_DOWN by "
      "its mean energy transferred in a downward collision (cm-1); as a molecule that the master equation does not "
      "model (a product, a sink), leave these three out.");
  body += "<!-- into the moleculeList -->\n";
  body += "<molecule id=\"" + attribute_text(run.title) + "\">\n  <propertyList>\n";
  body += property("me:ZPE", "cm-1", "REPLACE_WITH_ZPE");
  body += property("me:MW", "amu", mass_value(run));
  body += property("me:sigma", "", "REPLACE_WITH_SIGMA");
  body += property("me:epsilon", "", "REPLACE_WITH_EPSILON");
  body += "  </propertyList>\n";
  body += "  <me:energyTransferModel xsi:type=\"me:ExponentialDown\">\n";
  body += "    <me:deltaEDown units=\"cm-1\">REPLACE_WITH_DELTA_E_DOWN</me:deltaEDown>\n";
  body += "  </me:energyTransferModel>\n";
  body += "  <me:DOSCMethod>DefinedDensityOfStates</me:DOSCMethod>\n";
  body += list + "  </me:States>\n</molecule>\n";
}

}  // namespace

ExportResult export_mesmer(const ExportRun& run) {
  ExportResult r;
  r.error = export_run_error(run);
  if (!r.ok()) return r;
  const bool ts = run.kind == SpeciesKind::TransitionState;
  const std::vector<double>& values = ts ? run.sum : run.density;
  r.error = unreadable_value(values, "MESMER", ts ? "cumulative reaction probability" : "density of states");
  if (!r.ok()) return r;

  std::vector<std::string> lines;
  lines.push_back(clean_text(run.title) +
                  (ts ? ": sum of states of a transition state for MESMER"
                      : ": density of states of a stable molecule for MESMER") +
                  ", written by " + clean_text(run.program) + " " + clean_text(run.version));
  for (const std::string& l : run_description(run)) lines.push_back(l);
  std::vector<std::string> notes;
  std::string body;
  if (ts)
    transition_state(run, notes, body, r.error);
  else
    stable_molecule(run, notes, body, r.error);
  if (!r.ok()) return r;
  notes.push_back("The me: and xsi: prefixes are those of the MESMER input these elements go into.");
  for (const std::string& l : wrapped(notes)) lines.push_back(l);
  r.files.push_back({run.title + ".mesmer.xml", comment_block(lines) + body});
  return r;
}

}  // namespace tq
