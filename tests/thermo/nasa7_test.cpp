// The NASA-7 fit: a polynomial reproducing its own table, the continuity of Cp and its first two
// derivatives, H and S at the middle temperature, the least-squares optimum on Cp/R, the
// deviations it reports, and the refusal of rows that a run's grid truncates with the height the
// grid must reach, checked on a grid of harmonic states.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "common/tool_error.h"
#include "export/export.h"
#include "thermo/nasa7.h"
#include "thermo/table.h"

namespace tq::thermo {
namespace {

constexpr double R = kGasConstant;
const std::vector<double> kFormaldehydeModes = {2782.5, 1746.1, 1500.1, 1167.3, 2843.4, 1249.1};

// 200 to 3000 K in steps of 100 K, with 298.15 K.
std::vector<double> ladder() {
  std::vector<double> T = {200.0, 298.15};
  for (double t = 300.0; t <= 3000.0; t += 100.0) T.push_back(t);
  return T;
}

// Formaldehyde as a rigid rotor and harmonic oscillators, DfH(298.15 K) = -108.6 kJ/mol.
Species formaldehyde(const std::vector<double>& temperatures) {
  Species s;
  s.name = "CH2O";
  s.mass = 30.010565;
  s.composition = {{"C", 1}, {"H", 2}, {"O", 1}};
  s.formation = {Formation::At::Standard, -108.6, EnergyUnit::KJPerMol};
  s.parts = {{"translation", ""}, {"rotation", ""}, {"vibration", ""}};
  const RigidRotor r{{9.4053, 1.2953, 1.1342}, 2};
  for (double T : temperatures) {
    Point p;
    p.T = T;
    p.parts = {translation(s.mass, T, s.pressure), terms_of(rotor_part(r, T)),
               terms_of(harmonic_part(kFormaldehydeModes, T))};
    s.points.push_back(p);
  }
  return s;
}

double dcp(const Nasa7Coefficients& a, double T) { return a[1] + T * (2.0 * a[2] + T * (3.0 * a[3] + T * 4.0 * a[4])); }
double d2cp(const Nasa7Coefficients& a, double T) { return 2.0 * a[2] + T * (6.0 * a[3] + T * 12.0 * a[4]); }

TEST(Nasa7Fit, APolynomialReproducesItsOwnTable) {
  // The polynomial of formaldehyde's fit, tabulated as one part and fitted again, comes back.
  const Nasa7 p = fit_nasa7(standard_table(formaldehyde(ladder())), FitOptions{}).poly;
  Species own;
  own.name = "own";
  own.mass = 30.010565;
  own.parts = {{"polynomial", ""}};
  own.formation = {Formation::At::Standard,
                   R * kReferenceTemperature * h_over_rt(p.low, kReferenceTemperature) / 1000.0, EnergyUnit::KJPerMol};
  for (double T : ladder()) {
    const Nasa7Coefficients& a = p.at(T);
    Point pt;
    pt.T = T;
    // H0 anywhere below: only H - H(298.15 K) enters.
    pt.parts = {Terms{cp_over_r(a, T), h_over_rt(a, T) + 60000.0 / T, s_over_r(a, T)}};
    own.points.push_back(pt);
  }
  const Nasa7Fit again = fit_nasa7(standard_table(own), FitOptions{});
  for (const FitDeviation* d : {&again.low, &again.high}) {
    EXPECT_LT(d->cp_percent, 0.05);
    EXPECT_LT(d->cp_percent, 1e-8);
    EXPECT_LT(d->h, 1e-9);
    EXPECT_LT(d->s, 1e-9);
  }
  for (double T = 200.0; T <= 3000.0; T += 25.0) {
    EXPECT_NEAR(cp_over_r(again.poly.at(T), T), cp_over_r(p.at(T), T), 1e-10 * cp_over_r(p.at(T), T)) << T;
    EXPECT_NEAR(h_over_rt(again.poly.at(T), T), h_over_rt(p.at(T), T), 1e-9 * std::fabs(h_over_rt(p.at(T), T))) << T;
    EXPECT_NEAR(s_over_r(again.poly.at(T), T), s_over_r(p.at(T), T), 1e-10 * s_over_r(p.at(T), T)) << T;
  }
}

TEST(Nasa7Fit, SmoothAtTheMiddleTemperatureAndTheLeastSquaresOptimumOnCp) {
  const StandardTable t = standard_table(formaldehyde(ladder()));
  for (const double mid : {1000.0, 1300.0}) {
    FitOptions o;
    o.mid = mid;
    const Nasa7Fit fit = fit_nasa7(t, o);
    const Nasa7& p = fit.poly;
    EXPECT_EQ(p.t_low, 200.0);
    EXPECT_EQ(p.t_mid, mid);
    EXPECT_EQ(p.t_high, 3000.0);
    // Cp, dCp/dT, d2Cp/dT2, H and S meet at the middle temperature.
    EXPECT_NEAR(cp_over_r(p.high, mid), cp_over_r(p.low, mid), 1e-12 * cp_over_r(p.low, mid));
    EXPECT_NEAR(dcp(p.high, mid), dcp(p.low, mid), 1e-10 * std::fabs(dcp(p.low, mid)));
    EXPECT_NEAR(d2cp(p.high, mid), d2cp(p.low, mid), 1e-8 * std::fabs(d2cp(p.low, mid)));
    EXPECT_NEAR(h_over_rt(p.high, mid), h_over_rt(p.low, mid), 1e-12 * std::fabs(h_over_rt(p.low, mid)));
    EXPECT_NEAR(s_over_r(p.high, mid), s_over_r(p.low, mid), 1e-12 * s_over_r(p.low, mid));
    // The table's DfH(298.15 K) and S(298.15 K).
    const StandardRow& r298 = t.rows[t.standard_row];
    EXPECT_NEAR(R * kReferenceTemperature * h_over_rt(p.low, kReferenceTemperature) / 1000.0, -108.6, 1e-10);
    EXPECT_NEAR(R * s_over_r(p.low, kReferenceTemperature), r298.total.s, 1e-10);

    // The residuals of Cp/R are orthogonal to every function the fit could add: the powers of
    // T/mid over both ranges and (T/mid - 1)^3, (T/mid - 1)^4 over the high range.
    std::array<double, 7> dot{}, scale{};
    FitDeviation low, high;
    for (const StandardRow& r : t.rows)
      for (const bool in_low : {true, false}) {
        if (in_low ? r.T > mid : r.T < mid) continue;
        const Nasa7Coefficients& a = in_low ? p.low : p.high;
        const double y = r.total.cp / R, res = cp_over_r(a, r.T) - y, tau = r.T / mid;
        const double basis[7] = {1.0,
                                 tau,
                                 tau * tau,
                                 tau * tau * tau,
                                 tau * tau * tau * tau,
                                 in_low ? 0.0 : std::pow(tau - 1.0, 3),
                                 in_low ? 0.0 : std::pow(tau - 1.0, 4)};
        for (int k = 0; k < 7; ++k) {
          dot[k] += res * basis[k];
          scale[k] += std::fabs(y * basis[k]);
        }
        FitDeviation& d = in_low ? low : high;
        ++d.rows;
        d.cp_percent = std::max(d.cp_percent, 100.0 * std::fabs(res / y));
        d.s = std::max(d.s, std::fabs(R * s_over_r(a, r.T) - r.total.s));
        d.h = std::max(d.h, std::fabs(R * (r.T * h_over_rt(a, r.T)) / 1000.0 + 108.6 - r.total.h));
      }
    for (int k = 0; k < 7; ++k) EXPECT_LT(std::fabs(dot[k]), 1e-12 * scale[k]) << "basis function " << k;
    // The reported deviations are those of the rows.
    for (const auto& [mine, theirs] : {std::pair{&low, &fit.low}, std::pair{&high, &fit.high}}) {
      EXPECT_EQ(mine->rows, theirs->rows);
      EXPECT_NEAR(mine->cp_percent, theirs->cp_percent, 1e-9);
      EXPECT_NEAR(mine->h, theirs->h, 1e-9);
      EXPECT_NEAR(mine->s, theirs->s, 1e-9);
    }
    // A quartic follows formaldehyde's harmonic Cp over 200-1000 K to half a percent.
    if (mid == 1000.0) {
      EXPECT_LT(fit.low.cp_percent, 0.6);
      EXPECT_LT(fit.high.cp_percent, 0.3);
      EXPECT_LT(std::max(fit.low.h, fit.high.h), 0.05);
      EXPECT_LT(std::max(fit.low.s, fit.high.s), 0.06);
    }
    EXPECT_FALSE(fit.truncated_rows);
  }
}

TEST(Nasa7Fit, TruncatedRowsAreRefusedWithTheHeightTheGridMustReach) {
  Species s = formaldehyde(ladder());
  s.grid_top = 20000.0;
  for (Point& p : s.points) p.truncated = p.T >= 1500.0;
  const StandardTable t = standard_table(s);
  try {
    fit_nasa7(t, FitOptions{});
    ADD_FAILURE() << "the truncated rows were taken";
  } catch (const ToolError& e) {
    const std::string m = e.what();
    EXPECT_NE(m.find("from 1500 K on"), std::string::npos) << m;
    EXPECT_NE(m.find("leaves whole is 1400 K"), std::string::npos) << m;
    // Without the zero-point energy, 20000 cm-1 x 3000/1400 = 42857, rounded up, as a lower bound.
    EXPECT_NE(m.find("at least about 42900 cm-1 (now 20000 cm-1)"), std::string::npos) << m;
  }
  s.zero_point = 5000.0;
  try {
    fit_nasa7(standard_table(s), FitOptions{});
    ADD_FAILURE() << "the truncated rows were taken";
  } catch (const ToolError& e) {
    // (20000 + 2500) x 3000/1400 - 2500 = 45714
    EXPECT_NE(std::string(e.what()).find("reach about 45800 cm-1"), std::string::npos) << e.what();
  }
  FitOptions whole;
  whole.high = 1400.0;
  EXPECT_FALSE(fit_nasa7(t, whole).truncated_rows);
  FitOptions allow;
  allow.allow_truncated = true;
  EXPECT_TRUE(fit_nasa7(t, allow).truncated_rows);
}

// States per cm-1 of harmonic oscillators on a grid of grains of dE up to `top` (Beyer-Swinehart).
std::vector<double> harmonic_density(const std::vector<double>& modes, double dE, double top) {
  const std::size_t n = static_cast<std::size_t>(top / dE) + 1;
  std::vector<double> c(n, 0.0);
  c[0] = 1.0;
  for (double nu : modes) {
    const std::size_t step = static_cast<std::size_t>(std::lround(nu / dE));
    for (std::size_t i = step; i < n; ++i) c[i] += c[i - step];
  }
  for (double& x : c) x /= dE;
  return c;
}

TEST(Nasa7Fit, TheGridTopNamedByTheRefusalKeepsTheRowsWhole) {
  // The rule of the runs' thermal tables on grids of formaldehyde's and of a softer molecule's
  // harmonic states: a grid raised to grid_top_needed leaves the rows whole up to the new top
  // temperature, and a grid 20 % lower would not; without the zero-point energy the figure is
  // a lower bound.
  const std::vector<double> soft = {3000.0, 1500.0, 1200.0, 900.0, 600.0, 400.0, 250.0, 150.0, 3050.0};
  for (const std::vector<double>* modes : {&kFormaldehydeModes, &soft}) {
    const double dE = 10.0, top = 12000.0;
    const auto whole_to = [&](double grid) {
      const std::vector<ThermoRow> rows =
          thermo_table(harmonic_density(*modes, dE, grid), dE, 0.0, 0.0, SpeciesKind::StableMolecule);
      double last = 0.0;
      for (const ThermoRow& r : rows) {
        if (r.truncated) break;
        last = r.T;
      }
      return last;
    };
    double zpe = 0.0;
    for (double nu : *modes) zpe += 0.5 * nu;
    const double T_whole = whole_to(top);
    ASSERT_GT(T_whole, 300.0);
    for (const double T_top : {1.5 * T_whole, 2.5 * T_whole}) {
      // Whole up to the row of the temperature ladder (steps of 5.6 %) below T_top.
      const double needed = grid_top_needed(top, zpe, T_whole, T_top);
      EXPECT_GE(whole_to(needed), T_top / 1.06) << needed;
      EXPECT_LT(whole_to(needed / 1.2), T_top / 1.06) << needed;
      const double bound = grid_top_needed(top, 0.0, T_whole, T_top);
      EXPECT_LT(bound, needed);
      EXPECT_LT(whole_to(bound), T_top / 1.06) << bound;
    }
  }
}

TEST(Nasa7Fit, RefusesRangesTheTableCannotFill) {
  const StandardTable t = standard_table(formaldehyde(ladder()));
  struct Case {
    double low, mid, high;
    const char* message;
  };
  for (const Case& c : {Case{200.0, 1000.0, 900.0, "not ascending"}, Case{1000.0, 1000.0, 0.0, "not ascending"},
                        Case{100.0, 1000.0, 0.0, "does not cover"}, Case{200.0, 1000.0, 3500.0, "does not cover"},
                        Case{200.0, 1000.0, 1300.0, "at least 5"}, Case{200.0, 450.0, 0.0, "at least 5"}}) {
    FitOptions o;
    o.low = c.low;
    o.mid = c.mid;
    o.high = c.high;
    try {
      fit_nasa7(t, o);
      ADD_FAILURE() << c.low << "-" << c.mid << "-" << c.high << ": not refused";
    } catch (const ToolError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace tq::thermo
