// The whole computation of a reaction: its rows, k(E) and the fit over the fit range.
#include <cmath>
#include <cstdio>

#include "common/tool_error.h"
#include "kinetics/kinetics.h"
#include "species/physical.h"

namespace tq {

namespace {

// The relative slack keeps an end point that rounding has moved: with to = 1000 K, values up to
// 1000 + 1e-9 K still count.
bool in_range(double T, double from, double to) { return T >= from * (1.0 - 1e-12) && T <= to * (1.0 + 1e-12); }

std::string runs_text(const std::vector<std::string>& runs) {
  std::string out;
  for (const std::string& r : runs) out += (out.empty() ? "" : " and ") + r;
  return out;
}

}  // namespace

std::string rate_units(const RateInput& in) { return in.unimolecular() ? "s-1" : "cm3 molecule-1 s-1"; }

std::string molar_rate_units(const RateInput& in) { return in.unimolecular() ? "s-1" : "cm3 mol-1 s-1"; }

// The fit is made per molecule. With two reactants, A per mole is larger by Avogadro's number,
// while n and Ea stay the same.
double molar_A(const RateResults& r) { return r.input->unimolecular() ? r.fit.A : r.fit.A * kAvogadro; }

// The result keeps a pointer to the input, so the input must outlive it. The thermal rows come
// first, since k_inf is then written into them.
RateResults compute_rates(const RateInput& in) {
  RateResults r;
  r.input = &in;
  for (double T : in.temperatures) r.rows.push_back(thermal_rate(in, T));
  if (in.unimolecular()) {
    r.ke = microcanonical(in);
    // thermal_rate leaves k_inf as NaN, and it stays so for a bimolecular reaction.
    for (RateRow& row : r.rows) row.k_inf = k_infinity(*r.ke, row.T);
  }

  std::vector<double> T, lnk;
  // The first truncated row in the order of the input's temperatures. The pointer holds because no
  // row is added to r.rows after this.
  const RateRow* cut = nullptr;
  for (const RateRow& row : r.rows) {
    if (row.truncated && cut == nullptr) cut = &row;
    // A given range takes its truncated rows too, so that they are refused below instead of
    // silently dropped; without a range they are left out.
    const bool take = in.fit_given ? in_range(row.T, in.fit_from, in.fit_to) : !row.truncated;
    if (!take) continue;
    if (in.fit_given && row.truncated)
      throw ToolError(in.fit_where + ": the grid top of " + runs_text(row.truncated_by) + " truncates the sums at " +
                      number_text(row.T) +
                      " K, inside the fit range: end the fit below it, or run with a higher "
                      "maximum energy (Emax2)");
    // ln_k can be finite where k is not usable: ln_k = -800 gives k = 0 in double precision.
    if (!(std::isfinite(row.ln_k) && row.k > 0.0))
      throw ToolError((in.fit_given ? in.fit_where : in.file) + ": k(" + number_text(row.T) + " K) is " +
                      number_text(row.k) + ", which a fit of ln k cannot take");
    T.push_back(row.T);
    lnk.push_back(row.ln_k);
  }
  if (T.size() < 4) {
    if (in.fit_given)
      throw ToolError(in.fit_where + ": the fit range holds " + std::to_string(T.size()) +
                      " of the temperatures; a modified Arrhenius fit takes at least 4");
    throw ToolError(
        in.file + ": " + std::to_string(T.size()) + " of the temperatures are not truncated by a run's grid" +
        (cut ? " (" + runs_text(cut->truncated_by) + " truncates from " + number_text(cut->T) + " K)" : std::string()) +
        "; a modified Arrhenius fit takes at least 4");
  }
  // Only the chosen rows enter the fit, in row order, as ln k per molecule.
  r.fit = fit_arrhenius(T, lnk);

  if (!in.fit_given && cut != nullptr)
    r.notes.push_back("the grid top of " + runs_text(cut->truncated_by) + " truncates the sums from " +
                      number_text(cut->T) + " K: the fit leaves the truncated temperatures out");
  else if (cut != nullptr)
    r.notes.push_back("the grid top of " + runs_text(cut->truncated_by) + " truncates the sums from " +
                      number_text(cut->T) + " K (outside the fit range)");
  if (r.ke) {
    const Microcanonical& m = *r.ke;
    double worst = 0.0;
    // Taken over all rows, also those that the fit leaves out. The ratio 1.02 counts as 2 %, and
    // so does 0.98.
    for (const RateRow& row : r.rows) worst = std::fmax(worst, std::fabs(row.k_inf / row.k - 1.0));
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.3g", 100.0 * worst);
    r.notes.push_back(std::string("k_inf from k(E) differs from k(T) by at most ") + shown + " %");
    if (m.interpolated)
      r.notes.push_back("the reactant's zero-point level lies " + number_text(m.shift) +
                        " cm-1 below the transition state's E = 0, not a whole number of grains: k(E) takes N(E) "
                        "linearly between the grains");
    // Grains without states have no k(E), and k_infinity gives them no flux; the second count
    // tells how many of them would have carried some.
    if (m.empty > 0)
      r.notes.push_back(
          "k(E) leaves out the " + std::to_string(m.empty) + " grains of the well without states (rho = 0)" +
          (m.empty_with_N > 0
               ? ", " + std::to_string(m.empty_with_N) + " of them with N(E) > 0, whose flux k_inf leaves out"
               : std::string()));
  }
  return r;
}

}  // namespace tq
