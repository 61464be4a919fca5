// The MESMER export: an XML fragment for the molecule or transition-state element of a MESMER
// input file, whose "me:" prefix that file binds.
//
// A stable molecule: DefinedDensityOfStates with states per bin from the zero-point level. The
// reader splines ln(max(D, 1)), so an empty grain of a sparse spectrum would be read as one
// state; the states are therefore given per bin of the same smallest width as the MESS export
// (no bin above the ground state empty), and grainSize is that width. Only whole bins are
// listed: the grains above the last whole bin (fewer than one bin) are left out.
//
// A transition state: DefinedSumOfStates with N(E) at the grain energies measured from the
// threshold, E - Vlow, for the grains above the threshold only. The reader prepends the point
// (0, 1) and starts its sum of states there, so it has no place for the tunnelling points below
// the threshold; they are left out, and the comment says so.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "export/export.h"
#include "export/header_text.h"

namespace tq {

namespace {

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
                      : ": density of states of a stable molecule "
                        "for MESMER") +
                  ", written by " + clean_text(run.program) + " " + clean_text(run.version));
  for (const std::string& l : run_description(run)) lines.push_back(l);
  std::string body;

  if (ts) {
    const double vlow = threshold_energy(run);
    std::size_t first = values.size();
    for (std::size_t i = 0; i < values.size(); ++i)
      if (grain_energy(run, i) - vlow > 0.0) {
        first = i;
        break;
      }
    if (first == values.size()) {
      r.error = "MESMER export: no grain lies above the threshold at " + real_text(vlow) + " cm-1";
      return r;
    }
    lines.push_back(
        "Points: N(E) at E - Vlow, in cm-1 from the threshold (the transition state's zero-point level, "
        "Vlow = " +
        real_text(vlow) + " cm-1 above the zero of the .crp table),");
    lines.push_back("  one per grain of " + real_text(run.dE) +
                    " cm-1 above the threshold. N(E) includes tunnelling; "
                    "the reader applies none of its own to these points.");
    lines.push_back(
        "Below the threshold: the tunnelling points (E < Vlow) are left out, because the reader prepends "
        "the point (0, 1) and starts there;");
    lines.push_back(
        "  their share of the rate is lost here. The first point above the threshold may hold less than "
        "1 (a barrier transmission below one).");
    lines.push_back(
        "Symmetry: the reader divides these points by the transition state's symmetry number, while N(E) "
        "already carries the symmetry numbers listed above:");
    lines.push_back(
        "  give the transition state the symmetry number 1 (or only the part not listed), or it is divided "
        "twice.");
    lines.push_back(
        "Vibrations: the reader adds its own modes if the transition state lists vibrational frequencies: "
        "list none, they are all in N(E).");
    body += "<me:MCRCMethod xsi:type=\"DefinedSumOfStates\">\n";
    body += "  <me:SumOfStates units=\"cm-1\">\n";
    for (std::size_t i = first; i < values.size(); ++i)
      body += "    <me:SumOfStatesPoint energy=\"" + real_text(grain_energy(run, i) - vlow) + "\">" +
              reader_value(values[i]) + "</me:SumOfStatesPoint>\n";
    body += "  </me:SumOfStates>\n";
    body += "</me:MCRCMethod>\n";
  } else {
    const int b = smallest_full_bin(values);
    if (b == 0) {
      r.error = "MESMER export: no grain holds any state";
      return r;
    }
    const std::size_t bw = static_cast<std::size_t>(b);
    const std::size_t whole = values.size() / bw;
    if (whole == 0) {
      r.error = "MESMER export: the grid holds no whole bin of " + std::to_string(b) + " grains";
      return r;
    }
    const std::string width = real_text(static_cast<double>(b) * run.dE);
    lines.push_back("States: per bin of " + width + " cm-1 (" + std::to_string(b) +
                    " grain(s), the smallest bins that leave no bin above the ground state empty), energies in cm-1");
    lines.push_back("  from the molecule's zero-point level at the bottom of each bin; the " +
                    std::to_string(values.size() - whole * bw) + " grain(s) above the last whole bin are left out.");
    lines.push_back(
        "The reader applies no symmetry number to DefinedDensityOfStates: the states carry the symmetry "
        "numbers listed above and no other.");
    lines.push_back("The reader reads bins of fewer than 1 state as 1 state.");
    lines.push_back(
        "Vibrations: the reader adds its own harmonic count if the molecule lists vibrational "
        "frequencies: list none, they are all in these states.");
    body += "<me:DOSCMethod>DefinedDensityOfStates</me:DOSCMethod>\n";
    body += "<me:States units=\"cm-1\" grainSize=\"" + width + "\">\n";
    for (std::size_t k = 0; k < whole; ++k) {
      // States of the bin: its densities summed in grain order, times the grain size.
      double s = 0.0;
      for (std::size_t i = k * bw; i < (k + 1) * bw; ++i) s += values[i];
      const double states = s * run.dE;
      body += "  <me:State energy=\"" + real_text(grain_energy(run, k * bw)) + "\" degeneracy=\"" +
              reader_value(states) + "\"/>\n";
    }
    body += "</me:States>\n";
  }
  lines.push_back("The me: (and xsi:) prefixes are those of the MESMER file this fragment goes into.");
  r.files.push_back({run.title + ".mesmer.xml", comment_block(lines) + body});
  return r;
}

}  // namespace tq
