// The texts of the table, the Cantera and Chemkin species entries and the picture's script.
#include "thermo/writers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "common/banner.h"
#include "common/text.h"
#include "common/tool_error.h"

namespace tq::thermo {

namespace {

// Non-finite values are caught before show_real, so a NaN of either sign comes out as "nan", the
// word the table's header promises for a DfH(T) that is not carried.
std::string num(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return show_real(v);
}

// A real for YAML and gnuplot that reads as a real: "200.0", not "200".
std::string real(double v) {
  std::string s = num(v);
  // The 'n' in the set matches both "nan" and "inf", and the 'e' an exponent such as "1e+20", so
  // none of these gets a ".0" glued on.
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  return s;
}

std::string written_by() { return "written by tq thermo " + version_text(); }

// A value in fixed notation, the shortest that reads back: "100000", "101325", "0.5".
std::string fixed(double v) {
  // In fixed notation the largest double takes 309 digits and the smallest some 326 characters, so
  // 400 bytes hold every value. to_chars writes no terminating zero, hence the string built from
  // the two pointers.
  char b[400];
  const auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed);
  return r.ec == std::errc() ? std::string(b, r.ptr) : num(v);
}

std::string pressure_text(double p) {
  std::string s = fixed(p) + " Pa";
  // Both labels ask for exact equality: 100000 gets one, 100000.5 stands as the bare number.
  if (p == kDefaultPressure) s += " (1 bar)";
  if (p == kAtmosphere) s += " (1 atm)";
  return s;
}

// The table's header and the mechanism comments share this text, so both state the enthalpy of
// formation in the same words. With nothing given, formation298 is NaN and the note stands alone.
std::string formation_text(const StandardTable& t) {
  if (t.formation_given == Formation::At::None) return t.formation_note;
  std::string s = "DfH(298.15 K) = " + num(t.formation298) + " kJ/mol";
  s += t.formation_given == Formation::At::Standard ? " (given)" : " (from the DfH(0 K) given)";
  if (std::isfinite(t.formation0))
    s += ", DfH(0 K) = " + num(t.formation0) + " kJ/mol" +
         (t.formation_given == Formation::At::Zero ? " (given)" : " (with H(298.15 K) - H(0) of the elements)");
  return s + "; " + t.formation_note;
}

const std::string kNasaNote =
    "NASA-7: Cp/R = a1 + a2 T + a3 T^2 + a4 T^3 + a5 T^4, H/RT = a1 + a2 T/2 + a3 T^2/3 + a4 T^3/4 + a5 T^4/5 + "
    "a6/T, S/R = a1 ln T + a2 T + a3 T^2/2 + a4 T^3/3 + a5 T^4/4 + a7; H(298.15 K) = DfH(298.15 K)";

// The comment lines of a mechanism file, each opened by `mark`.
std::string mechanism_comments(const StandardTable& t, const Nasa7Fit& fit, const std::string& mark) {
  std::string s;
  auto line = [&](const std::string& l) { s += mark + " " + l + "\n"; };
  line(t.name + ": NASA-7 polynomials fitted to " + table_file(t) + ", " + written_by());
  line("standard pressure " + pressure_text(t.pressure) + "; " + formation_text(t));
  line("fitted by least squares on Cp/R, Cp, dCp/dT and d2Cp/dT2 continuous at " + show_real(fit.poly.t_mid) +
       " K; a6 and a7 from H and S at 298.15 K, H and S continuous at " + show_real(fit.poly.t_mid) + " K");
  std::string dev = deviation_text(fit);
  // Cuts the text into lines, because each one needs its own comment mark. This relies on
  // deviation_text ending its last line with a newline too: b is then a real position, and b + 1
  // the start of the next line or the end of the text.
  for (std::size_t a = 0, b; a < dev.size(); a = b + 1) {
    b = dev.find('\n', a);
    line("deviations from the table, " + dev.substr(a, b - a));
  }
  if (fit.truncated_rows) line("the fit took rows that the top of the run's grid truncates: their values fall short");
  return s;
}

// Both mechanism writers call this before they build any text; table_csv does without it and
// leaves the composition out of its header.
void require_composition(const StandardTable& t, const char* what) {
  if (t.composition.empty()) throw ToolError(std::string(what) + " needs the elemental composition of the species");
}

// The names of the columns of the four functions, of the total (part "") or of one part.
std::string columns(const std::string& part) {
  // The separator goes with the part's name, so the total gets no stray underscore: "" gives
  // Cp_J_per_mol_K and "trans" gives Cp_trans_J_per_mol_K.
  const std::string p = part.empty() ? "" : part + "_";
  return "Cp_" + p + "J_per_mol_K,S_" + p + "J_per_mol_K,H_minus_H298_" + p + "kJ_per_mol,minus_G_minus_H298_over_T_" +
         p + "J_per_mol_K";
}

// Each value brings its own leading comma, so this can only continue a row already begun. The
// order cp, s, h, gef must stay that of columns(), or the figures land under the wrong headings.
void add(std::string& out, const Functions& f) {
  for (double v : {f.cp, f.s, f.h, f.gef}) {
    out += ',';
    out += num(v);
  }
}

// Both ends count as inside. The callers write "nan" or "NaN" for a row outside instead of
// extrapolating the polynomial.
bool in_fit(const Nasa7& p, double T) { return T >= p.t_low && T <= p.t_high; }

// The polynomial's Cp and S in J/(mol K) and H - H(298.15 K) in kJ/mol at T.
Functions polynomial_at(const Nasa7& p, double T) {
  const double R = kGasConstant, T0 = kReferenceTemperature;
  const Nasa7Coefficients& a = p.at(T);
  Functions f;
  f.cp = R * cp_over_r(a, T);
  f.s = R * s_over_r(a, T);
  // The polynomial's own enthalpy at 298.15 K is subtracted, taken from whichever range holds that
  // temperature. The enthalpy of formation carried in a6 cancels, and h is exactly 0 at T0, so the
  // result compares directly with the table's h. The division turns J/mol into kJ/mol.
  f.h = R * (T * h_over_rt(a, T) - T0 * h_over_rt(p.at(T0), T0)) / 1000.0;
  return f;
}

// One 15-column field of a Chemkin entry.
std::string e15(double v) {
  char b[32];
  // The length alone does not catch a three-digit exponent: 1e100 prints as "1.00000000E+100",
  // which is also 15 characters, but its E stands at index 10 instead of 11. A negative one runs
  // to 16 characters and fails on the length.
  const int n = std::snprintf(b, sizeof b, "%15.8E", v);
  // " d.ddddddddE+dd": a third digit of the exponent would push the mantissa out of its columns.
  if (n != 15 || b[11] != 'E' || !std::isfinite(v))
    throw ToolError("Chemkin entry: the coefficient " + num(v) + " does not fit the 15 columns of its field");
  return b;
}

std::string f10(double v) {
  char b[32];
  // Ten columns hold any temperature that passes chemkin_thermo's limit of 100000 K: 99999.999
  // takes nine, which leaves a blank between neighbouring fields.
  std::snprintf(b, sizeof b, "%10.3f", v);
  return b;
}

// In gnuplot's single-quoted strings a backslash is an ordinary character and a quote is written
// twice: it's becomes 'it''s'.
std::string gp_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

}  // namespace

std::string table_file(const StandardTable& t) { return t.name + ".thermo.csv"; }
std::string cantera_file(const StandardTable& t) { return t.name + ".cantera.yaml"; }
std::string chemkin_file(const StandardTable& t) { return t.name + ".therm"; }
std::string plot_file(const StandardTable& t) { return t.name + ".thermo.gp"; }

std::string table_csv(const StandardTable& t, const Nasa7Fit* fit) {
  std::string out;
  auto note = [&](const std::string& l) { out += "# " + l + "\n"; };
  note(t.name + ": standard-state thermochemistry of the ideal gas, " + written_by());
  note("standard pressure " + pressure_text(t.pressure) + "; mass " + show_real(t.mass) + " amu" +
       (t.composition.empty() ? "" : "; composition " + composition_text(t.composition)));
  std::string parts;
  for (const PartInfo& p : t.parts) {
    if (!parts.empty()) parts += "; ";
    parts += p.name + (p.note.empty() ? "" : " = " + p.note);
  }
  note("parts: " + parts);
  note(formation_text(t));
  note(
      "columns: T_K = temperature in K; truncated = 1 where the top of the run's grid cuts its part (the row's "
      "values fall short of the untruncated ones); Cp, S and minus_G_minus_H298_over_T = -(G - H(298.15 K))/T in "
      "J/(mol K); H_minus_H298 = H(T) - H(298.15 K) and H_minus_H0 = H(T) - H(0) in kJ/mol; DfH = the enthalpy of "
      "formation at T in kJ/mol, nan where it is not carried; then the four functions of each part");
  if (fit != nullptr) {
    note(kNasaNote);
    std::string dev = deviation_text(*fit);
    for (std::size_t a = 0, b; a < dev.size(); a = b + 1) {
      b = dev.find('\n', a);
      note("NASA-7 deviations from this table, " + dev.substr(a, b - a));
    }
    note("Cp_NASA7, S_NASA7, H_minus_H298_NASA7 = the polynomial at T, nan outside its ranges");
  }
  // The heading row carries no "#". Its columns must follow the order in which the row loop below
  // writes them: total, H - H(0), DfH, the parts in the order of t.parts, then the polynomial.
  out += "T_K,truncated,";
  out += columns("");
  out += ",H_minus_H0_kJ_per_mol,DfH_kJ_per_mol";
  for (const PartInfo& p : t.parts) {
    out += ',';
    out += columns(p.name);
  }
  if (fit != nullptr) out += ",Cp_NASA7_J_per_mol_K,S_NASA7_J_per_mol_K,H_minus_H298_NASA7_kJ_per_mol";
  out += '\n';
  for (const StandardRow& r : t.rows) {
    out += num(r.T);
    out += r.truncated ? ",1" : ",0";
    add(out, r.total);
    out += ',' + num(r.h_minus_h0) + ',' + num(r.formation);
    for (const Functions& f : r.parts) add(out, f);
    if (fit != nullptr) {
      const bool in = in_fit(fit->poly, r.T);
      // Outside the fit the zeros of the empty Functions only give the loop something to run over;
      // "nan" is written in their place, so the row keeps its number of columns.
      const Functions f = in ? polynomial_at(fit->poly, r.T) : Functions{};
      for (double v : {f.cp, f.s, f.h}) out += ',' + (in ? num(v) : std::string("nan"));
    }
    out += '\n';
  }
  return out;
}

std::string cantera_species(const StandardTable& t, const Nasa7Fit& fit) {
  require_composition(t, "the Cantera entry");
  const Nasa7& p = fit.poly;
  std::string s = mechanism_comments(t, fit, "#");
  s += "species:\n";
  // The quotes keep a name such as NO from being read as a YAML boolean. Nothing is escaped inside
  // them, which rests on the rule of name_problem that a name holds no quote and no backslash.
  s += "- name: \"" + t.name + "\"\n";
  s += "  composition: {";
  for (std::size_t i = 0; i < t.composition.size(); ++i) {
    if (i > 0) s += ", ";
    s += t.composition[i].symbol + ": " + std::to_string(t.composition[i].count);
  }
  s += "}\n";
  s += "  thermo:\n";
  s += "    model: NASA7\n";
  s += "    temperature-ranges: [" + real(p.t_low) + ", " + real(p.t_mid) + ", " + real(p.t_high) + "]\n";
  s += "    data:\n";
  // The order of the two coefficient lists must match temperature-ranges: the first belongs to
  // t_low ... t_mid, the second to t_mid ... t_high.
  for (const Nasa7Coefficients* a : {&p.low, &p.high}) {
    s += "    - [";
    for (std::size_t k = 0; k < a->size(); ++k) s += (k > 0 ? ", " : "") + real((*a)[k]);
    s += "]\n";
  }
  // Cantera takes the coefficients for one atmosphere unless the entry says otherwise.
  if (t.pressure != kAtmosphere) s += "    reference-pressure: " + fixed(t.pressure) + " Pa\n";
  return s;
}

std::string chemkin_thermo(const StandardTable& t, const Nasa7Fit& fit) {
  require_composition(t, "the Chemkin entry");
  if (t.composition.size() > 4)
    throw ToolError("the Chemkin entry holds at most four elements, and the composition " +
                    composition_text(t.composition) + " has " + std::to_string(t.composition.size()));
  if (t.name.size() > 18)
    throw ToolError("the Chemkin entry takes a name of at most 18 characters, and \"" + t.name + "\" has " +
                    std::to_string(t.name.size()));
  const Nasa7& p = fit.poly;
  if (!(p.t_high < 1e5))
    throw ToolError("the Chemkin entry holds temperatures below 100000 K, and the fit reaches " + num(p.t_high) + " K");
  std::string s = mechanism_comments(t, fit, "!");
  // For 100000 Pa the note gives R ln(1.01325) = 0.1094 J/(mol K). Scaling by 1e4, rounding and
  // scaling back keeps the text to four decimals, since fixed would otherwise print every digit.
  if (t.pressure != kAtmosphere)
    s += "! the coefficients are for the standard pressure " + pressure_text(t.pressure) +
         "; a reader that takes them for 1 atm errs in S by R ln(101325 Pa/p) = " +
         fixed(std::round(1e4 * kGasConstant * std::log(kAtmosphere / t.pressure)) / 1e4) + " J/(mol K)\n";
  s += "THERMO ALL\n";
  s += f10(p.t_low) + f10(p.t_mid) + f10(p.t_high) + "\n";
  // Line 1: name [0:18], a blank note [18:24], four elements [24:44], phase [44], the temperatures
  // [45:55], [55:65] and [65:73], the line's number in column 80.
  std::string l1 = t.name;
  // The name is at most 18 characters here, so padding to 24 also yields the blank note field.
  l1.resize(24, ' ');
  for (std::size_t i = 0; i < 4; ++i) {
    // Five blanks fill the slot of an absent element, so the phase always falls in the same
    // column. A slot in use has two columns for the symbol and three for the count: C with 2 gives
    // "C   2".
    char b[8] = "     ";
    if (i < t.composition.size())
      std::snprintf(b, sizeof b, "%-2s%3d", t.composition[i].symbol.c_str(), t.composition[i].count);
    l1 += b;
  }
  l1 += 'G';
  char temps[40];
  std::snprintf(temps, sizeof temps, "%10.3f%10.3f%8.2f", p.t_low, p.t_high, p.t_mid);
  l1 += temps;
  // The text so far ends at column 73; padding to 79 puts the line's number in column 80.
  l1.resize(79, ' ');
  s += l1 + "1\n";
  // Lines 2-4: the high range's a1-a7, then the low range's, five fields to a line.
  std::vector<double> c(p.high.begin(), p.high.end());
  c.insert(c.end(), p.low.begin(), p.low.end());
  for (int line = 0; line < 3; ++line) {
    std::string l;
    for (std::size_t k = 5 * static_cast<std::size_t>(line); k < c.size() && k < 5 * static_cast<std::size_t>(line) + 5;
         ++k)
      l += e15(c[k]);
    l.resize(79, ' ');
    s += l + std::to_string(line + 2) + "\n";
  }
  s += "END\n";
  return s;
}

std::string plot_script(const StandardTable& t, const Nasa7Fit& fit) {
  const Nasa7& p = fit.poly;
  const std::string stem = t.name + ".thermo";
  std::string s;
  s += "# " + t.name + ": Cp, S and H - H(298.15 K) against T, the table's rows and the NASA-7 polynomial, and the\n";
  s += "# deviation of the polynomial's Cp from the table\n";
  s += "# " + written_by() + "; draws " + stem + ".png and " + stem + ".svg:\n";
  s += "#   gnuplot " + stem + ".gp\n";
  // The program that draws the pictures sets "part" to draw them beside their names first.
  s += "if (!exists(\"part\")) part = \"\"\n";
  s += "$table << EOD\n# T_K Cp_J_per_mol_K S_J_per_mol_K H_minus_H298_kJ_per_mol truncated "
       "Cp_NASA7_minus_table_percent\n";
  for (const StandardRow& r : t.rows) {
    // In percent of the table's Cp: 50.5 from the polynomial against 50.0 gives 1.0. gnuplot
    // leaves out a point whose value is NaN, so rows outside the fit show no deviation.
    const std::string dev =
        in_fit(p, r.T) ? real(100.0 * (polynomial_at(p, r.T).cp - r.total.cp) / r.total.cp) : std::string("NaN");
    s += real(r.T) + " " + real(r.total.cp) + " " + real(r.total.s) + " " + real(r.total.h) + " " +
         (r.truncated ? "1" : "0") + " " + dev + "\n";
  }
  s += "EOD\n";
  s += "$nasa7 << EOD\n# T_K Cp_J_per_mol_K S_J_per_mol_K H_minus_H298_kJ_per_mol\n";
  // 401 points with both ends of the fit among them; a fit from 200 to 6000 K is drawn in steps of
  // 14.5 K.
  constexpr int kSteps = 400;
  for (int i = 0; i <= kSteps; ++i) {
    const double T = p.t_low + (p.t_high - p.t_low) * static_cast<double>(i) / kSteps;
    const Functions f = polynomial_at(p, T);
    s += real(T) + " " + real(f.cp) + " " + real(f.s) + " " + real(f.h) + "\n";
  }
  s += "EOD\n";
  s += "set encoding utf8\n";
  // Everything from here to the closing brace runs once per format, so whatever a pass sets must
  // be undone before the next one. noenhanced keeps an underscore in a name from turning into a
  // subscript.
  s += "do for [ext in \"png svg\"] {\n";
  s += "  if (ext eq \"png\") {\n";
  s += "    set terminal pngcairo size 1000,1000 noenhanced font \"sans,11\"\n";
  s += "  } else {\n";
  s += "    set terminal svg size 1000,1000 noenhanced font \"sans,11\" background \"white\"\n";
  s += "  }\n";
  s += "  set output \"" + stem + ".\".ext.part\n";
  // Each run of truncated rows is shaded from halfway to its neighbours, the ends closing it.
  int obj = 1;
  bool shaded = false;
  for (std::size_t i = 0; i < t.rows.size();) {
    if (!t.rows[i].truncated) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j + 1 < t.rows.size() && t.rows[j + 1].truncated) ++j;
    // With rows at 1000, 1100, 1200 and 1300 K and the middle two truncated, the shade runs from
    // 1050 to 1250 K. At the first or last row there is no neighbour, and the edge is the row's
    // own temperature.
    const double lo = i > 0 ? 0.5 * (t.rows[i - 1].T + t.rows[i].T) : t.rows[i].T;
    const double hi = j + 1 < t.rows.size() ? 0.5 * (t.rows[j].T + t.rows[j + 1].T) : t.rows[j].T;
    s += "  set object " + std::to_string(obj++) + " rect from " + real(lo) + ", graph 0 to " + real(hi) +
         ", graph 1 behind fillcolor rgb \"#e4e4e4\" fillstyle solid 1.0 noborder\n";
    shaded = true;
    i = j + 1;
  }
  s += "  set multiplot layout 4,1 title " +
       gp_quote(t.name + " at " + pressure_text(t.pressure) + ": the table (points) and the NASA-7 polynomial (line)" +
                (shaded ? "; shaded: the grid's top truncates the run" : "")) +
       "\n";
  // The fixed left margin lines up the temperature axes of the four panels, whatever the width of
  // their tick labels.
  s += "  set grid\n  set key top left opaque box width 2\n  set lmargin 12\n";
  s += "  set xrange [" + real(p.t_low) + ":" + real(p.t_high) + "]\n";
  s += "  set arrow 1 from " + real(p.t_mid) + ", graph 0 to " + real(p.t_mid) +
       ", graph 1 nohead dashtype 2 linecolor rgb \"#888888\"\n";
  // The second entry is the column to plot. It serves both data blocks, since $table and $nasa7
  // each hold T, Cp, S and H in columns 1 to 4.
  const char* panels[3][2] = {{"Cp (J/(mol K))", "2"}, {"S (J/(mol K))", "3"}, {"H - H(298.15 K) (kJ/mol)", "4"}};
  // The label set for the bottom panel would otherwise still hold in the second pass and appear
  // under the upper panels.
  s += "  unset xlabel\n";
  for (const auto& panel : panels) {
    s += std::string("  set ylabel \"") + panel[0] + "\"\n";
    s += std::string("  plot $table using 1:") + panel[1] +
         " with points pointtype 7 pointsize 0.8 title \"table\", \\\n       $nasa7 using 1:" + panel[1] +
         " with lines linewidth 2 title \"NASA-7\"\n";
  }
  s += "  set ylabel \"Cp: NASA-7 - table (%)\"\n  set xlabel \"T (K)\"\n";
  s += "  plot $table using 1:6 with linespoints pointtype 7 pointsize 0.8 title \"deviation of the polynomial\"\n";
  // Closing the multiplot completes the page, and unsetting the output closes the file before the
  // next format opens its own.
  s += "  unset multiplot\n  unset arrow\n  unset object\n  unset output\n";
  s += "}\n";
  return s;
}

}  // namespace tq::thermo
