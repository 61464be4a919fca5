// The files of a reaction: its table, k(E), the Cantera and Chemkin entries and the Arrhenius
// picture.
#include <cmath>
#include <cstdio>
#include <string>

#include "common/constants.h"
#include "kinetics/kinetics.h"
#include "species/physical.h"

namespace tq {

namespace {

std::string num(double v) { return number_text(v); }

// A fixed layout for the mechanism files: printf with a format of one number.
std::string printed(const char* format, double v) {
  // snprintf cuts the text at the buffer's size instead of writing past it, so a format added here
  // must stay below 64 characters.
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// A YAML float that every YAML reader takes as one: ten significant digits, always with a point.
std::string yaml_float(double v) {
  // Some YAML readers take 5 as an integer and 1e+20 as a string. So 5 becomes 5.0 and 1e+20
  // becomes 1.0e+20, while 2.5e+12 already has its point and stays.
  std::string s = printed("%.10g", v);
  if (s.find_first_of(".ni") != std::string::npos) return s;  // a point, or inf / nan
  const std::size_t e = s.find('e');
  return e == std::string::npos ? s + ".0" : s.insert(e, ".0");
}

// Free text of the input made safe for one comment line.
std::string clean(const std::string& s) {
  // A line break in the input's text would end the comment, and the rest would be read as data.
  // Each control character becomes one blank; the bytes of UTF-8 text are kept.
  std::string out;
  for (char c : s) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
  return out;
}

// Two levels print as [0, 4], [140, 2].
std::string levels_text(const std::vector<ElectronicLevel>& levels) {
  std::string out;
  for (const ElectronicLevel& l : levels)
    out += (out.empty() ? "" : ", ") + std::string("[") + num(l.energy) + ", " + std::to_string(l.degeneracy) + "]";
  return out;
}

// The choice follows the order of states_part in the rate code: the run before the frequencies,
// and an atom when there is neither. The two must agree, or the header would name another source
// than the one used.
std::string species_text(const SpeciesBlock& s) {
  std::string out;
  if (s.run)
    out = "run " + s.run->file + " (" + s.run->program + ", grains of " + num(s.run->dE) + " cm-1 up to " +
          num(s.run->energy(s.run->grains() - 1)) + " cm-1)";
  else if (!s.frequencies.empty())
    out = std::to_string(s.frequencies.size()) +
          (s.frequencies.size() == 1 ? " harmonic frequency" : " harmonic frequencies") + " of the file";
  else
    out = "an atom";
  if (s.mass) out += "; mass " + num(*s.mass) + " amu";
  out += "; external rotation: " + rotation_text(s);
  out += "; electronic levels (cm-1, degeneracy): " + levels_text(s.electronic);
  return out;
}

// Shared by the table and both mechanism files, each of which puts its own comment mark before it
// once, so the text must stay on one line. The molar A is added only for two reactants, since it
// equals A otherwise.
std::string fit_text(const RateResults& r) {
  const ArrheniusFit& f = r.fit;
  return "modified Arrhenius fit over " + num(f.from) + " - " + num(f.to) + " K (" + std::to_string(f.points) +
         " temperatures, least squares on ln k): k = A T^n exp(-Ea/RT), A = " + num(f.A) + " " + rate_units(*r.input) +
         (r.input->unimolecular() ? "" : " (" + num(molar_A(r)) + " cm3 mol-1 s-1)") + ", n = " + num(f.n) +
         ", Ea = " + num(f.Ea_cal()) + " cal/mol (" + num(f.Ea_kJ()) + " kJ/mol, Ea/R = " + num(f.theta) +
         " K); largest deviation from k over the range " + printed("%.3g", f.max_deviation) + " %";
}

// Gives both barriers beside the chosen one, so that a reader can check the shift: Vf = 5000 and a
// threshold of 3000 cm-1 print a shift of 2000 cm-1.
std::string direction_text(const RateInput& in) {
  const RunStates& ts = *in.ts.run;
  const bool fwd = in.direction == Direction::Forward;
  return std::string(fwd ? "forward" : "reverse") + ": the reactants lie " + (fwd ? "Vf = " : "Vr = ") +
         num(barrier(in)) + " cm-1 below the transition state's zero-point level (Vf = " + num(ts.Vf) +
         ", Vr = " + num(ts.Vr) + " cm-1 in its run, threshold at Vlow = " + num(ts.threshold()) +
         " cm-1 of its E); the reactants' zero-point level lies " + num(reactant_shift(in)) +
         " cm-1 below the run's E = 0";
}

}  // namespace

// The column names and the values are written in separate passes. A column that is added, moved or
// made conditional in one must change in the other in the same way, and in the description of the
// columns too.
std::string rate_csv(const RateResults& r) {
  const RateInput& in = *r.input;
  const bool uni = in.unimolecular();
  std::string s;
  auto line = [&s](const std::string& t) { s += "# " + t + "\n"; };
  line("tq rate: " + clean(in.reaction) + " (" + (uni ? "unimolecular" : "bimolecular") + ", k in " + rate_units(in) +
       ")");
  line("input: " + clean(in.file));
  line("direction " + direction_text(in));
  line("transition state: " + species_text(in.ts));
  for (std::size_t i = 0; i < in.reactants.size(); ++i)
    line("reactant " + std::to_string(i + 1) + (in.reactants[i].name.empty() ? "" : " " + in.reactants[i].name) + ": " +
         species_text(in.reactants[i]));
  line(
      "k = L (c T/c2) (Q_ts kappa Q_ts_rotation Q_ts_electronic) / (Q_R Q_translation) exp(-c2 V/T), the thermal "
      "rate of the transition state's N(E): L = " +
      num(in.degeneracy) + " (reaction-path degeneracy), V = " + num(barrier(in)) +
      " cm-1, c = 2.99792458e10 cm s-1, c2 = " + num(kSecondRadiation) +
      " cm K, Q_R = the product of the reactants' Q_internal Q_rotation Q_electronic" +
      (uni ? "" : ", Q_translation = (2 pi mu k T/h^2)^(3/2) per cm3 from the reduced mass mu"));
  line(
      "k_no_tunnelling: the same from N(E) without tunnelling (the states above the threshold); kappa = k / "
      "k_no_tunnelling");
  line(
      "the integrals of N(E) over the grains by the trapezoidal rule; the runs' partition functions summed over "
      "their grains at T from their zero-point levels (as their tables)");
  // The limits 1e-4 and 5 % are plain text here; a change of kGridTruncation or kGridTopPart does
  // not reach them.
  line("columns: T_K; k, k_no_tunnelling, k_fit (" + rate_units(in) + "); kappa;" +
       std::string(uni ? " k_inf_from_kE, the high-pressure limit of k(E) (" + rate_units(in) + ");" : "") +
       " Q_ts = (c2/T) int N_classical(E) exp(-c2 (E - Vlow)/T) dE, the transition state's run from its zero-point "
       "level; Q_ts_rotation, Q_ts_electronic (the file's rotor and levels); per reactant i, Q_ri_internal (its run "
       "or harmonic frequencies), Q_ri_rotation, Q_ri_electronic;" +
       std::string(uni ? "" : " Q_translation_per_cm3;") +
       " truncated = 1 where the grid top of a run carries more than 1e-4 of a sum (its top 5 % of grains)");
  line(fit_text(r));
  // The notes of compute_rates become comment lines, ahead of the column names.
  for (const std::string& n : r.notes) line(n);
  s += "T_K,k,k_no_tunnelling,kappa,k_fit";
  if (uni) s += ",k_inf_from_kE";
  s += ",Q_ts,Q_ts_rotation,Q_ts_electronic";
  for (std::size_t i = 0; i < in.reactants.size(); ++i) {
    // The prefix carries its own comma, so the first reactant gives
    // ,Q_r1_internal,Q_r1_rotation,Q_r1_electronic.
    const std::string p = ",Q_r" + std::to_string(i + 1);
    s += p + "_internal" + p + "_rotation" + p + "_electronic";
  }
  if (!uni) s += ",Q_translation_per_cm3";
  s += ",truncated\n";
  // Puts the comma before the value, which is why T, the first column, is written without it.
  auto add = [&s](double v) {
    s += ',';
    s += num(v);
  };
  for (const RateRow& row : r.rows) {
    s += num(row.T);
    // In the order of the names above. The fitted k is evaluated at each row, also outside the fit
    // range, where it is an extrapolation.
    for (double v : {row.k, row.k_classical, row.kappa, r.fit.k(row.T)}) add(v);
    if (uni) add(row.k_inf);
    for (double v : {row.Q_ts, row.Q_ts_rotation, row.Q_ts_electronic}) add(v);
    for (const ReactantParts& p : row.reactants)
      for (double v : {p.internal.Q, p.rotation.Q, p.electronic.Q}) add(v);
    if (!uni) add(row.Q_translation);
    s += row.truncated ? ",1\n" : ",0\n";
  }
  return s;
}

// Needs r.ke, which compute_rates fills for a unimolecular reaction only; the caller must not ask
// for this table otherwise.
std::string ke_csv(const RateResults& r) {
  const RateInput& in = *r.input;
  const Microcanonical& m = *r.ke;
  std::string s;
  auto line = [&s](const std::string& t) { s += "# " + t + "\n"; };
  line("tq rate: " + clean(in.reaction) + ": microcanonical k(E) of the unimolecular reaction");
  line("input: " + clean(in.file));
  line("energy zero: the zero-point level of the reactant; the transition state's N(E) is moved up by " + num(m.shift) +
       " cm-1 (V - Vlow)" + (m.interpolated ? ", linearly between its grains" : "") +
       "; the electronic levels of both are folded in at their nearest grains");
  line("k(E) = L R c N(E)/rho(E) with L = " + num(in.degeneracy) + ", R = " + num(m.rotation_ratio) +
       " (the ratio of the file's rigid rotors; 1 when the runs hold the rotations), c = 2.99792458e10 cm s-1");
  line(
      "columns: energy_cm-1 = E, the grain's energy; rho_per_cm-1 = the reactant's density of states; N = N(E) of "
      "the transition state; k_per_s = k(E) in s-1");
  line(std::to_string(m.empty) + " grains without states (rho = 0) are left out" +
       (m.empty_with_N > 0 ? ", " + std::to_string(m.empty_with_N) + " of them with N(E) > 0" : std::string()));
  s += "energy_cm-1,rho_per_cm-1,N,k_per_s\n";
  // The index is the grain number above the reactant's zero-point level, so it must run over the
  // skipped grains too: with grains of 10 cm-1, index 250 is 2500 cm-1. Grains with states but
  // below the onset of N(E) are written, with N = 0 and k = 0.
  for (std::size_t i = 0; i < m.k.size(); ++i) {
    if (!(m.rho[i] > 0.0)) continue;
    s += num(static_cast<double>(i) * m.dE);
    for (double v : {m.rho[i], m.N[i], m.k[i]}) {
      s += ',';
      s += num(v);
    }
    s += '\n';
  }
  return s;
}

// Writes a complete document with its own units line, so the numbers do not depend on a reader's
// defaults.
std::string cantera_yaml(const RateResults& r) {
  const RateInput& in = *r.input;
  std::string eq;
  // The equation goes into a double-quoted YAML string, where a quote would end it and a backslash
  // would start an escape. parse_side lets both through in a species name.
  for (char c : in.equation.cantera()) eq += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
  std::string s;
  s += "# Written by tq rate from " + clean(in.file) + ": " + clean(in.reaction) + "\n";
  s += "# k(T) of transition-state theory from the transition state's N(E), tunnelling included" +
       std::string(in.unimolecular() ? " (the high-pressure limit)" : "") + "\n";
  s += "# " + fit_text(r) + "\n";
  // These units must match the numbers below: molar_A in cm, mol and s, and Ea_cal in cal/mol.
  s += "units: {length: cm, time: s, quantity: mol, activation-energy: cal/mol}\n";
  s += "reactions:\n";
  s += "- equation: \"" + eq + "\"\n";
  // yaml_float rather than num, so that a whole number such as Ea = 0 still reads as a float.
  s += "  rate-constant: {A: " + yaml_float(molar_A(r)) + ", b: " + yaml_float(r.fit.n) +
       ", Ea: " + yaml_float(r.fit.Ea_cal()) + "}\n";
  return s;
}

std::string chemkin_reactions(const RateResults& r) {
  const RateInput& in = *r.input;
  std::string s;
  s += "! Written by tq rate from " + clean(in.file) + ": " + clean(in.reaction) + "\n";
  s += "! " + fit_text(r) + "\n";
  s += "! A in " + molar_rate_units(in) + ", Ea in cal/mol\n";
  // The two words after REACTIONS declare the units of Ea and A, and must agree with Ea_cal and
  // molar_A below.
  s += "REACTIONS   CAL/MOLE   MOLES\n";
  std::string eq = in.equation.chemkin();
  // Pads a short equation so that the numbers line up. The test is needed because resize would cut
  // a longer one; that one stays whole, and two blanks still part it from A.
  if (eq.size() < 40) eq.resize(40, ' ');
  s += eq + "  " + printed("%13.6E", molar_A(r)) + "  " + printed("%9.4f", r.fit.n) + "  " +
       printed("%11.3f", r.fit.Ea_cal()) + "\n";
  s += "END\n";
  return s;
}

// arrhenius_script picks its curves by column number: 3 is k, 4 is k without tunnelling, 5 the fit
// and 6 the truncation flag. A change of the order here must be made there too.
std::string arrhenius_data(const RateResults& r) {
  std::string s = "# " + clean(r.input->reaction) + ": 1000/T (1/K), T (K), k, k without tunnelling, the fit (" +
                  rate_units(*r.input) + "), truncated\n";
  for (const RateRow& row : r.rows) {
    // The picture has a logarithmic axis, which cannot show zero or a negative value; gnuplot
    // draws no point for NaN. An infinite value is turned into NaN as well.
    auto gp = [](double v) { return std::isfinite(v) && v > 0.0 ? num(v) : std::string("NaN"); };
    s += num(1000.0 / row.T) + " " + num(row.T) + " " + gp(row.k) + " " + gp(row.k_classical) + " " +
         gp(r.fit.k(row.T)) + (row.truncated ? " 1\n" : " 0\n");
  }
  return s;
}

// The script names its data and picture files without a directory, so gnuplot has to be started
// where arrhenius.dat lies.
std::string arrhenius_script(const RateResults& r) {
  const RateInput& in = *r.input;
  auto quote = [](const std::string& t) {
    // In a single-quoted gnuplot string a quote is written twice and a backslash has no special
    // meaning: A's becomes 'A''s'. clean goes first, because a line break would end the command.
    std::string q = "'";
    for (char c : clean(t)) {
      q += c;
      if (c == '\'') q += '\'';
    }
    return q + "'";
  };
  std::string s;
  s += "# " + clean(in.name) + ": the Arrhenius picture of " + clean(in.reaction) + "\n";
  s += "# written by tq rate; draws arrhenius.png and arrhenius.svg from arrhenius.dat:\n";
  s += "#   gnuplot arrhenius.gp\n";
  // A value of part set before the script runs is kept; it is added to the end of both output
  // names.
  s += "if (!exists(\"part\")) part = \"\"\n";
  s += "set encoding utf8\n";
  s += "do for [ext in \"png svg\"] {\n";
  s += "  if (ext eq \"png\") {\n";
  // noenhanced keeps an underscore or caret in a species name as it is, instead of lowering or
  // raising what follows.
  s += "    set terminal pngcairo size 1000,700 noenhanced font \"sans,11\"\n";
  s += "  } else {\n";
  s += "    set terminal svg size 1000,700 noenhanced font \"sans,11\" background \"white\"\n";
  s += "  }\n";
  s += "  set output \"arrhenius.\".ext.part\n";
  // 1000/T runs against T, so the upper temperature gives the left edge: a fit over 500 - 2000 K
  // shades 0.5 to 2. The graph coordinates 0 and 1 span the full height.
  s += "  set object 1 rect from " + num(1000.0 / r.fit.to) + ", graph 0 to " + num(1000.0 / r.fit.from) +
       ", graph 1 behind fillcolor rgb \"#e4e4e4\" fillstyle solid 1.0 noborder\n";
  s += "  set title " + quote(in.name + ": " + in.reaction) + "\n";
  s += "  set xlabel \"1000/T (1/K)\"\n";
  s += "  set ylabel \"k (" + rate_units(in) + ")\"\n";
  s += "  set logscale y\n  set format y \"%.0e\"\n  set grid\n  set key top right opaque box\n";
  s += "  plot \"arrhenius.dat\" using 1:3 with linespoints linewidth 2 pointtype 7 pointsize 0.5 title \"k(T), "
       "tunnelling included\", \\\n";
  s += "       \"arrhenius.dat\" using 1:4 with lines linewidth 2 dashtype 2 title \"k(T) without tunnelling\", \\\n";
  // This piece ends without a line break, because the curve of truncated points may still be
  // joined to the plot command.
  s += "       \"arrhenius.dat\" using 1:5 with lines linewidth 1.5 linecolor rgb \"#cc2222\" title "
       "\"modified Arrhenius fit over " +
       num(r.fit.from) + " - " + num(r.fit.to) + " K (shaded)\"";
  bool truncated = false;
  for (const RateRow& row : r.rows) truncated = truncated || row.truncated;
  // Added only when some row is truncated, so that the key does not name a mark that no point
  // carries. Rows with the flag 0 become NaN and are not drawn.
  if (truncated)
    s += ", \\\n       \"arrhenius.dat\" using 1:($6 > 0 ? $3 : NaN) with points pointtype 6 pointsize 1.5 linecolor "
         "rgb \"#000000\" title \"truncated by a run's grid top\"";
  // The leading line break ends the plot command, with or without the extra curve. Unsetting the
  // output closes the picture's file before the loop goes on to the next format.
  s += "\n  unset object 1\n";
  s += "  unset output\n";
  s += "}\n";
  return s;
}

}  // namespace tq
