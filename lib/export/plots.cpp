// gnuplot data and scripts of the pictures of a run.
#include "export/plots.h"
#include "common/output_file.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "export/header_text.h"

namespace tq {

namespace {

constexpr int kPlotBins = 100;  // the states picture averages over about this many bins

// A data value for gnuplot: non-finite values as NaN, which gnuplot skips.
std::string gp_value(double v) { return std::isfinite(v) ? real_text(v) : "NaN"; }

// A single-quoted gnuplot string (a quote is doubled inside).
std::string gp_quote(const std::string& s) {
  // clean_text runs before the quote is doubled, so the doubling sees the text as gnuplot will get
  // it. A title such as 2'-ol comes back as '2''-ol'.
  std::string out = "'";
  for (char c : clean_text(s)) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// The band of one standard error about the replicas' geometric mean: exp(mean - sem) and
// exp(mean + sem) of a row, NaN (a gap) where the row has none.
std::string band_values(const LogSpread& s, std::size_t i) {
  // The means and errors are kept as logarithms, so the band is symmetric on a log axis and not in
  // the value itself. A mean of ln 100 = 4.605 with sem 0.1 gives 90.5 and 110.5. Both branches
  // return exactly two tokens, so the columns after the band keep their numbers. An exp that
  // overflows also becomes NaN through gp_value.
  const double m = s.mean[i], e = s.sem[i];
  if (!std::isfinite(m) || !std::isfinite(e)) return "NaN NaN";
  return gp_value(std::exp(m - e)) + " " + gp_value(std::exp(m + e));
}

// The plot element that draws such a band from columns lo and hi of a data file.
std::string band_plot(const std::string& file, int x, int lo, int hi, int replicas) {
  // A low or high value that is zero or negative is turned into NaN, since a log axis has no place
  // for it. The result is one element of a plot command, without the word plot and without a
  // trailing comma; the caller adds both. The file name goes into double quotes as it is.
  const std::string l = std::to_string(lo), h = std::to_string(hi);
  std::string s(1, '"');
  s += file;
  s += "\" using ";
  s += std::to_string(x);
  s += ":($" + l + ">0?$" + l + ":NaN):($" + h + ">0?$" + h + ":NaN)";
  s += " with filledcurves fillcolor rgb \"#9ecae1\" fillstyle transparent solid 0.5 noborder";
  s += " title \"+/- 1 standard error of the geometric mean of " + std::to_string(replicas) + " replicas\"";
  return s;
}

// The body is pasted into the loop over the two terminals and so runs twice in one gnuplot
// session. Settings that would disturb the start of the second pass have to be undone at the
// body's end, and each line needs its own newline.
struct Picture {
  std::string name;                              // script and picture stem
  std::string what;                              // one line for the script's header
  std::vector<std::pair<double, double>> shade;  // x ranges shaded behind the plot
  std::string body;                              // settings and plot commands
};

// One script: the body drawn once per terminal, PNG then SVG.
std::string script_text(const ExportRun& run, const Picture& p) {
  // The script is plain text put together in the order gnuplot needs: terminal, output, shading,
  // then the body with its plot commands. A terminal set after the output or a rect set after the
  // plot would not act on this picture.
  std::string s;
  s += "# " + clean_text(run.title) + ": " + p.what + "\n";
  s += "# written by " + clean_text(run.program) + " " + clean_text(run.version) + "; draws " + p.name + ".png and " +
       p.name + ".svg from the data files of this directory:\n";
  s += "#   gnuplot " + p.name + ".gp\n";
  // The program that draws the pictures sets "part" to draw them beside their names first.
  s += "if (!exists(\"part\")) part = \"\"\n";
  s += "set encoding utf8\n";
  s += "do for [ext in \"png svg\"] {\n";
  s += "  if (ext eq \"png\") {\n";
  s += "    set terminal pngcairo size 1000,700 noenhanced font \"sans,11\"\n";
  s += "  } else {\n";
  s += "    set terminal svg size 1000,700 noenhanced font \"sans,11\" background \"white\"\n";
  s += "  }\n";
  // The dots join strings in gnuplot: with part empty and ext "png" the stem states gives
  // states.png. Whatever part holds is put after the extension, which is the form plot_file_name
  // strips again.
  s += "  set output \"" + p.name + ".\".ext.part\n";
  // The rectangles carry explicit tags from 1 upwards, so the SVG pass redefines those of the PNG
  // pass instead of adding a second set on top.
  int obj = 1;
  for (const auto& [a, b] : p.shade)
    s += "  set object " + std::to_string(obj++) + " rect from " + gp_value(a) + ", graph 0 to " + gp_value(b) +
         ", graph 1 behind fillcolor rgb \"#e4e4e4\" fillstyle solid 1.0 noborder\n";
  s += p.body;
  // Closing the output completes the picture on disk before the next pass changes the terminal.
  s += "  unset output\n";
  s += "}\n";
  return s;
}

// Every line gets its own "# ", which gnuplot skips as a comment, so the description can be of any
// length without shifting the data. The columns text is the place where a reader finds the numbers
// used in the plot commands.
std::string data_header(const ExportRun& run, const std::string& columns) {
  std::string s;
  for (const std::string& l : run_description(run)) s += "# " + l + "\n";
  return s + "# columns: " + columns + "\n";
}

// The bottom of a log axis over the positive finite values of the curves: the smallest of them,
// but not more than 20 decades below the largest, so that a far tunnelling tail does not
// flatten the rest. Empty when there is nothing to draw.
std::string log_bottom(std::initializer_list<const std::vector<double>*> curves) {
  // With a largest value of 1e5 and a smallest of 1e-40 the bottom is max(1e-40, 1e-15) = 1e-15;
  // with a smallest of 0.5 it is 0.5. An empty vector adds nothing, so an optional curve can be
  // passed without a test.
  double lo = 0.0, hi = 0.0;
  bool any = false;
  for (const std::vector<double>* c : curves)
    for (double v : *c)
      if (std::isfinite(v) && v > 0.0) {
        lo = any ? std::min(lo, v) : v;
        hi = any ? std::max(hi, v) : v;
        any = true;
      }
  // Without a yrange line gnuplot chooses the range itself.
  if (!any) return "";
  return "  set yrange [" + gp_value(std::max(lo, hi * 1e-20)) + ":*]\n";
}

// The opening of a picture over energy with a log axis: a grid, the key, the energies of the
// grid up to grain n and the bottom of the axis over the curves drawn.
std::string log_energy_axes(const ExportRun& run, std::size_t n,
                            std::initializer_list<const std::vector<double>*> curves) {
  // Callers pass the number of grains, one past the last index, so the axis ends one grain above
  // the last point: 1000 grains of 10 cm-1 draw up to 10000 while the last point lies at 9990.
  return "  set logscale y\n  set format y \"%.0e\"\n  set grid\n  set key top left opaque box\n"
         "  set xrange [0:" +
         gp_value(grain_energy(run, n)) + "]\n" + log_bottom(curves);
}

// Shared by the states and crp pictures of a transition state, so that both name the same zero of
// energy.
constexpr const char* kReactantEnergyAxis =
    "  set xlabel \"E (cm-1) above the zero-point level of the reactants on the exothermic side\"\n";

std::string threshold_marks(double vlow) {
  // snprintf cuts a longer number to the 31 characters that fit. The positions of the line and the
  // label use gp_value, so the rounding touches the label's text alone.
  char shown[32];
  std::snprintf(shown, sizeof shown, "%.2f", vlow);  // for the eye; the data files keep every digit
  // The x position is in data units and the y position in graph units from 0 to 1, so the line
  // spans the full height whatever yrange was chosen. The arrow and the label have fixed tags;
  // callers unset them at the end of their body.
  return "  set arrow 1 from " + gp_value(vlow) + ", graph 0 to " + gp_value(vlow) +
         ", graph 1 nohead dashtype 2 linewidth 1.5 linecolor rgb \"#cc2222\"\n" +
         "  set label 1 \" threshold (Vlow = " + shown + " cm-1)\" at " + gp_value(vlow) +
         ", graph 0.04 left offset 0.5,0 textcolor rgb \"#cc2222\"\n";
}

// Writes one row per grain, a second file averaged over bins, and the script that draws both. The
// file names in the script are bare, without the directory, so gnuplot has to run inside that
// directory.
void add_states(const ExportRun& run, PlotFiles& out, const std::string& dir) {
  const bool ts = run.kind == SpeciesKind::TransitionState;
  // The same index runs through density, sum and, with replicas, the replicas' sum, so each needs
  // at least n entries.
  const std::size_t n = run.density.size();
  const int replicas = run.replicas.replicas;
  std::string columns = ts ? "E (cm-1), dN/dE (per cm-1), N(E)" : "E (cm-1), rho(E) (per cm-1), W(E)";
  if (replicas > 0)
    columns += std::string(", the band of one standard error about the geometric mean of ") + (ts ? "N(E)" : "W(E)") +
               " over the replicas (low, high)";
  std::string d = data_header(run, columns);
  for (std::size_t i = 0; i < n; ++i) {
    d += gp_value(grain_energy(run, i)) + " " + gp_value(run.density[i]) + " " + gp_value(run.sum[i]);
    // These become columns 4 and 5, the numbers given to band_plot below; a new column in front of
    // them would have to shift both.
    if (replicas > 0) {
      d += ' ';
      d += band_values(run.replicas.sum, i);
    }
    d += "\n";
  }
  out.files.push_back({dir + "/states.dat", d});

  // Zero here means that no grain holds a state; the maximum below then falls back on the other
  // widths.
  const int full = smallest_full_bin(run.density);
  // Division rounded up: 1050 grains give (1050 + 99) / 100 = 11 grains per bin and so 96 bins,
  // while 50 grains give 1.
  const int share = static_cast<int>((n + kPlotBins - 1) / kPlotBins);
  // The wider of the two widths wins. With full = 25 and share = 11 the bins take 25 grains and
  // the picture has 42 of them instead of 96. The 1 keeps the width positive if both are zero.
  const int b = std::max({full, share, 1});
  const std::vector<double> means = bin_means(run.density, b);
  const std::size_t bw = static_cast<std::size_t>(b);
  std::string bd = data_header(run, std::string("E at the bottom of the bin (cm-1), ") + (ts ? "dN/dE" : "rho(E)") +
                                        " averaged over the bin (per cm-1)");
  // Each mean is written at the bottom of its bin because gnuplot's steps style holds a value
  // until the next x. The last bin has no next x, hence the extra row. For 1050 grains in bins of
  // 11 the last bin starts at grain 1045 and is closed at 1050, not at a full width.
  for (std::size_t k = 0; k < means.size(); ++k)
    bd += gp_value(grain_energy(run, k * bw)) + " " + gp_value(means[k]) + "\n";
  // The last bin drawn up to its top.
  bd += gp_value(grain_energy(run, n)) + " " + gp_value(means.back()) + "\n";
  out.files.push_back({dir + "/states_binned.dat", bd});

  const std::string width = real_text(static_cast<double>(b) * run.dE);
  Picture p;
  p.name = "states";
  std::string& s = p.body;
  s += log_energy_axes(run, n, {&run.density, &run.sum, &means});
  // The sum as a line, the density per grain as points and averaged over the bins as steps.
  const char* sum_label = ts ? "N(E)" : "W(E), sum of states";
  const char* density_label = ts ? "dN/dE" : "rho(E)";
  if (ts) {
    p.what = "N(E) and dN/dE on a log axis, the threshold marked";
    s += "  set title " + gp_quote(clean_text(run.title) + ": cumulative reaction probability N(E) and dN/dE") + "\n";
    s += kReactantEnergyAxis;
    s += "  set ylabel \"N(E); dN/dE (per cm-1)\"\n";
    s += threshold_marks(threshold_energy(run));
  } else {
    p.what = "W(E) and rho(E) on a log axis";
    s += "  set title " + gp_quote(clean_text(run.title) + ": sum of states W(E) and density of states rho(E)") + "\n";
    s += "  set xlabel \"E (cm-1) above the zero-point level\"\n";
    s += "  set ylabel \"W(E); rho(E) (per cm-1)\"\n";
  }
  s += "  plot ";
  // The band comes first because gnuplot draws in the order of the list, and the curves must lie
  // on top of it.
  if (replicas > 0) s += band_plot("states.dat", 1, 4, 5, replicas) + ", \\\n       ";
  s += "\"states.dat\" using 1:($3>0?$3:NaN) with lines linewidth 2 title \"" + std::string(sum_label) + "\", \\\n";
  s += "       \"states.dat\" using 1:($2>0?$2:NaN) with points pointtype 7 pointsize 0.3 linecolor rgb \"#888888\" "
       "title \"" +
       std::string(density_label) + " per grain\", \\\n";
  s += "       \"states_binned.dat\" using 1:($2>0?$2:NaN) with steps linewidth 2 title \"" +
       std::string(density_label) + " averaged over " + width + " cm-1\"\n";
  // The arrow and label exist for a transition state alone; for a stable molecule these two have
  // nothing to remove.
  s += "  unset arrow\n  unset label\n  unset xrange\n  unset yrange\n";
  out.files.push_back({dir + "/states.gp", script_text(run, p)});
  // Files are listed with the directory, scripts without it. export_plots takes the picture names
  // from this list by cutting off ".gp", so each entry must end in it.
  out.scripts.push_back("states.gp");
}

// Percent rows of the spread of the replicas about their geometric mean: the band of one
// standard error, 100 (exp(-sem) - 1) and 100 (exp(sem) - 1), and the walk's own value (the
// first replica) as 100 (x / geometric mean - 1); NaN where a row has none.
std::string percent_values(const LogSpread& s, double first, std::size_t i) {
  // A sem of 0.05 gives -4.88 and +5.13 percent, and a walk value of 110 against a mean of 100
  // gives 10. A walk value that is zero, negative or not finite blanks the third number and leaves
  // the band in place.
  const double m = s.mean[i], e = s.sem[i];
  if (!std::isfinite(m) || !std::isfinite(e)) return "NaN NaN NaN";
  const double walk = first > 0.0 && std::isfinite(first) ? 100.0 * (first / std::exp(m) - 1.0)
                                                          : std::numeric_limits<double>::quiet_NaN();
  return gp_value(100.0 * (std::exp(-e) - 1.0)) + " " + gp_value(100.0 * (std::exp(e) - 1.0)) + " " + gp_value(walk);
}

// The spread of the replicas, which a log axis cannot show: the band of one standard error about
// the geometric mean in percent, with the walk's own curve, for the sum of states against E and
// for Q against T.
void add_replicas(const ExportRun& run, PlotFiles& out, const std::string& dir) {
  // Needs at least one thermo row, since the temperature axis takes the first and the last one;
  // export_plots tests this before the call. The replicas' Q has to hold an entry for each of
  // those rows.
  const ReplicaSpread& rs = run.replicas;
  const bool ts = run.kind == SpeciesKind::TransitionState;
  const std::string sum = ts ? "N(E)" : "W(E)";
  const std::string columns = ": the band of one standard error about the geometric mean of the " +
                              std::to_string(rs.replicas) +
                              " replicas, low and high (percent), and the walk's own "
                              "value against that mean (percent)";
  std::string d = data_header(run, "E (cm-1), " + sum + columns);
  for (std::size_t i = 0; i < run.sum.size(); ++i) {
    d += gp_value(grain_energy(run, i));
    d += ' ';
    d += percent_values(rs.sum, run.sum[i], i);
    d += '\n';
  }
  out.files.push_back({dir + "/replicas.dat", d});
  std::string q = data_header(run, "T (K), Q" + columns);
  for (std::size_t j = 0; j < run.thermo.size(); ++j) {
    q += gp_value(run.thermo[j].T);
    q += ' ';
    q += percent_values(rs.Q, run.thermo[j].Q, j);
    q += '\n';
  }
  out.files.push_back({dir + "/replicas_thermo.dat", q});

  Picture p;
  p.name = "replicas";
  p.what = "the spread of the replicas of the walk: " + sum + " and Q against their geometric means";
  std::string& s = p.body;
  const std::string band =
      " with filledcurves fillcolor rgb \"#9ecae1\" fillstyle solid 1.0 noborder title "
      "\"+/- 1 standard error of the geometric mean\"";
  const std::string walk = " with lines linewidth 2 title \"the walk (first replica)\"";
  s += "  set multiplot layout 2,1 title " +
       gp_quote(clean_text(run.title) + ": " + std::to_string(rs.replicas) +
                " independent replicas of the walk, against their geometric mean") +
       "\n";
  s += "  set grid\n  set key top right opaque box\n  set ylabel \"percent\"\n";
  s += "  set xlabel \"E (cm-1)\"\n  set xrange [0:" + gp_value(grain_energy(run, run.sum.size())) + "]\n";
  // Here the columns are used as they stand, without the test for positive values: the axis is
  // linear and the lower edge of the band is at or below zero.
  s += "  plot \"replicas.dat\" using 1:2:3" + band + ", \\\n       \"replicas.dat\" using 1:4" + walk + "\n";
  s += "  set logscale x\n  set xlabel \"T (K)\"\n  set xrange [" + gp_value(run.thermo.front().T) + ":" +
       gp_value(run.thermo.back().T) + "]\n";
  s += "  plot \"replicas_thermo.dat\" using 1:2:3" + band + ", \\\n       \"replicas_thermo.dat\" using 1:4" + walk +
       "\n";
  // The log axis has to go because the body runs again for the SVG, and its first panel starts at
  // E = 0, which a log axis cannot show.
  s += "  unset multiplot\n  unset logscale\n  unset xrange\n  unset xlabel\n  unset ylabel\n";
  out.files.push_back({dir + "/replicas.gp", script_text(run, p)});
  out.scripts.push_back("replicas.gp");
}

// Draws N(E) for a transition state, with the curve without tunnelling when the run has one. If
// classical_sum is not empty it is read with the index of run.sum and must be at least as long.
void add_crp(const ExportRun& run, PlotFiles& out, const std::string& dir) {
  const bool classical = !run.classical_sum.empty();
  const int replicas = run.replicas.replicas;
  // Without the curve without tunnelling its column holds NaN, so that the band keeps its columns.
  std::string columns =
      classical ? "E (cm-1), N(E) with tunnelling, N(E) without tunnelling" : "E (cm-1), N(E) with tunnelling";
  if (replicas > 0)
    columns += std::string(classical ? "" : ", NaN") +
               ", the band of one standard error about the geometric mean of N(E) over the replicas (low, high)";
  std::string d = data_header(run, columns);
  for (std::size_t i = 0; i < run.sum.size(); ++i) {
    d += gp_value(grain_energy(run, i)) + " " + gp_value(run.sum[i]);
    // Three layouts can result: with the classical curve it is column 3; without it but with
    // replicas, NaN fills column 3; with neither, the row ends after column 2. In the first two
    // the band is in columns 4 and 5.
    if (classical) {
      d += ' ';
      d += gp_value(run.classical_sum[i]);
    } else if (replicas > 0) {
      d += " NaN";
    }
    if (replicas > 0) {
      d += ' ';
      d += band_values(run.replicas.sum, i);
    }
    d += "\n";
  }
  out.files.push_back({dir + "/crp.dat", d});
  Picture p;
  p.name = "crp";
  p.what = "N(E) with and without tunnelling, the threshold marked";
  std::string& s = p.body;
  s += log_energy_axes(run, run.sum.size(), {&run.sum, &run.classical_sum});
  s += "  set title " + gp_quote(clean_text(run.title) + ": N(E) with and without tunnelling") + "\n";
  s += kReactantEnergyAxis;
  s += "  set ylabel \"N(E)\"\n";
  s += threshold_marks(threshold_energy(run));
  s += "  plot ";
  if (replicas > 0) s += band_plot("crp.dat", 1, 4, 5, replicas) + ", \\\n       ";
  s += "\"crp.dat\" using 1:($2>0?$2:NaN) with lines linewidth 2 title \"with tunnelling\"";
  if (classical)
    s +=
        ", \\\n       \"crp.dat\" using 1:($3>0?$3:NaN) with lines linewidth 2 dashtype 2 title \"without tunnelling\"";
  s += "\n  unset arrow\n  unset label\n  unset xrange\n  unset yrange\n";
  out.files.push_back({dir + "/crp.gp", script_text(run, p)});
  out.scripts.push_back("crp.gp");
}

// The caller must pass at least one row, because the axis is taken from the first and last
// temperatures. Those also need to be above zero, as all three panels have T on a log axis.
void add_thermo(const ExportRun& run, PlotFiles& out, const std::string& dir) {
  const std::vector<ThermoRow>& t = run.thermo;
  const ReplicaSpread& rs = run.replicas;
  std::string columns = "T (K), Q, C/R, (H - H0)/RT, S/R, truncated (1: the grid's top cuts Q)";
  if (rs.replicas > 0)
    columns +=
        ", the bands of one standard error about the geometric means over the replicas (low, high) of Q, "
        "C/R and S/R";
  std::string d = data_header(run, columns);
  for (std::size_t j = 0; j < t.size(); ++j) {
    const ThermoRow& r = t[j];
    d += gp_value(r.T) + " " + gp_value(r.Q) + " " + gp_value(r.C) + " " + gp_value(r.H) + " " + gp_value(r.S) + " " +
         (r.truncated ? "1" : "0");
    // The order Q, C, S fixes the columns: six come before it, so the bands start at 7, 9 and 11,
    // the numbers given to band() in the plot commands.
    if (rs.replicas > 0)
      for (const LogSpread* s : {&rs.Q, &rs.C, &rs.S}) {
        d += ' ';
        d += band_values(*s, j);
      }
    d += "\n";
  }
  // The comma belongs to the band's text, so without replicas the empty string leaves a valid plot
  // command.
  auto band = [&](int lo) {
    return rs.replicas > 0 ? band_plot("thermo.dat", 1, lo, lo + 1, rs.replicas) + ", " : std::string();
  };
  out.files.push_back({dir + "/thermo.dat", d});

  Picture p;
  p.name = "thermo";
  p.what = "Q, C/R and S/R against T, the truncated rows shaded";
  // Each run of truncated rows is shaded from halfway to its lower neighbour to halfway to its
  // upper one (on the log axis), the ends of the table closing it.
  for (std::size_t i = 0; i < t.size();) {
    if (!t[i].truncated) {
      ++i;
      continue;
    }
    // From here i is the first and j the last row of an unbroken stretch of truncated rows, and
    // the search resumes at j + 1.
    std::size_t j = i;
    while (j + 1 < t.size() && t[j + 1].truncated) ++j;
    // The geometric mean is the middle on a log axis. With rows at 500, 1000 and 2000 K and the
    // last two truncated, the shading runs from sqrt(500 * 1000) = 707 K to 2000 K, where the
    // table ends.
    const double lo = i > 0 ? std::sqrt(t[i - 1].T * t[i].T) : t[i].T;
    const double hi = j + 1 < t.size() ? std::sqrt(t[j].T * t[j + 1].T) : t[j].T;
    p.shade.push_back({lo, hi});
    i = j + 1;
  }
  std::string& s = p.body;
  const std::string zero = run.kind == SpeciesKind::TransitionState ? "zero of energy at the transition state's ZPE"
                                                                    : "zero of energy at the zero-point level";
  s += "  set multiplot layout 3,1 title " +
       gp_quote(clean_text(run.title) + ": thermal functions (" + zero +
                (p.shade.empty() ? ")" : "; shaded: the top of the grid truncates Q)")) +
       "\n";
  s += "  set logscale x\n  set grid\n  set xrange [" + gp_value(t.front().T) + ":" + gp_value(t.back().T) + "]\n";
  s += "  set logscale y\n  set format y \"%.0e\"\n  set ylabel \"Q\"\n  unset xlabel\n";
  if (rs.replicas > 0) s += "  set key top left opaque box\n";
  s += "  plot " + band(7) + "\"thermo.dat\" using 1:($2>0?$2:NaN) with lines linewidth 2 notitle\n";
  // The log axis is for Q, which spans many decades; C/R and S/R are drawn on a linear one. The
  // log axis of T stays on through all three panels.
  s += "  unset logscale y\n  set format y \"%g\"\n  set ylabel \"C/R\"\n";
  s += "  plot " + band(9) + "\"thermo.dat\" using 1:3 with lines linewidth 2 notitle\n";
  s += "  set ylabel \"S/R\"\n  set xlabel \"T (K)\"\n";
  s += "  plot " + band(11) + "\"thermo.dat\" using 1:5 with lines linewidth 2 notitle\n";
  s += "  unset multiplot\n  unset logscale\n  unset xlabel\n  unset ylabel\n";
  out.files.push_back({dir + "/thermo.gp", script_text(run, p)});
  out.scripts.push_back("thermo.gp");
}

// Returns an empty string on success and otherwise the reason. Both checks come before the first
// file is added, so a refused torsion leaves out unchanged. The number k names the files, while
// the label serves the titles and messages and falls back on k when it is empty.
std::string add_torsion(const ExportRun& run, const TorsionPicture& tp, int k, PlotFiles& out, const std::string& dir) {
  const std::string label = clean_text(tp.label).empty() ? std::to_string(k) : clean_text(tp.label);
  if (tp.angle_deg.size() != tp.potential.size() || tp.angle_deg.empty())
    return "torsion " + label + ": the angles and the potential differ in length or are empty";
  double amin = 0.0, amax = 0.0, vmax = 0.0;
  bool any = false;
  for (std::size_t i = 0; i < tp.angle_deg.size(); ++i) {
    const double a = tp.angle_deg[i], v = tp.potential[i];
    if (!std::isfinite(a) || !std::isfinite(v)) continue;
    // The first finite pair sets all three, so a potential that is negative throughout keeps its
    // own maximum instead of the initial 0.
    if (!any) amin = amax = a, vmax = v;
    amin = std::min(amin, a);
    amax = std::max(amax, a);
    vmax = std::max(vmax, v);
    any = true;
  }
  // The range must have a width: the levels are drawn as lines of length amax - amin, and one
  // angle, or the same angle repeated, would give none.
  if (!any || !(amax > amin)) return "torsion " + label + ": no finite angle range to draw";
  std::vector<double> levels;
  for (double e : tp.levels)
    if (std::isfinite(e)) levels.push_back(e);
  // The choice of the top below reads the lowest and the tenth level by position, which needs
  // ascending order.
  std::sort(levels.begin(), levels.end());
  // Up to half as much again as the barrier, or the tenth level of a rotor without one.
  double top = 1.5 * vmax;
  // With fewer than ten levels the index stops at the last one: six levels use levels[5].
  if (!(vmax > 0.0) && !levels.empty()) top = levels[std::min<std::size_t>(9, levels.size() - 1)];
  // Keeps the lowest level inside the picture. A barrier of 300 gives a top of 450; if the lowest
  // level is 500, the top becomes 500 + 50 + 1 = 551. The added 1 matters for a level at 0, where
  // the tenth part is zero, and fabs makes the top rise for a negative level too.
  if (!levels.empty() && levels.front() >= top) top = levels.front() + std::fabs(levels.front()) * 0.1 + 1.0;

  const std::string stem = "torsion_" + std::to_string(k);
  std::string d = data_header(run, "torsion angle (degrees), V (cm-1)");
  for (std::size_t i = 0; i < tp.angle_deg.size(); ++i)
    d += gp_value(tp.angle_deg[i]) + " " + gp_value(tp.potential[i]) + "\n";
  out.files.push_back({dir + "/" + stem + ".dat", d});
  std::string l = data_header(run, "level energy (cm-1), the levels up to the top of the picture");
  std::size_t shown = 0;
  for (double e : levels)
    if (e <= top) {
      l += gp_value(e) + "\n";
      ++shown;
    }
  out.files.push_back({dir + "/" + stem + "_levels.dat", l});

  Picture p;
  p.name = stem;
  p.what = "potential and levels of torsion " + label;
  std::string& s = p.body;
  s += "  set title " + gp_quote(clean_text(run.title) + ": torsion " + label + ", potential and levels") + "\n";
  s += "  set xlabel \"torsion angle (degrees)\"\n  set ylabel \"energy (cm-1)\"\n  set grid\n  set key top right "
       "opaque box\n";
  s += "  set xrange [" + gp_value(amin) + ":" + gp_value(amax) + "]\n  set yrange [*:" + gp_value(top) + "]\n";
  s += "  plot \"" + stem + ".dat\" using 1:2 with lines linewidth 2 title \"V\"";
  // Each level is a vector from (amin, E) by (amax - amin, 0), that is a horizontal line across
  // the whole picture. A levels file that holds nothing but its header is written but left out of
  // the plot command.
  if (shown > 0)
    s += ", \\\n       \"" + stem + "_levels.dat\" using (" + gp_value(amin) + "):1:(" + gp_value(amax - amin) +
         "):(0) with vectors nohead linecolor rgb \"#cc2222\" title \"levels\"";
  s += "\n  unset xrange\n  unset yrange\n";
  out.files.push_back({dir + "/" + stem + ".gp", script_text(run, p)});
  out.scripts.push_back(stem + ".gp");
  return "";
}

// The windows that hold the figure `has` asks for, in the order of their bounds.
template <class Has>
std::vector<const WindowFigures*> windows_with(const ExportRun& run, Has has) {
  // The pointers lead into run.windows and hold as long as run is unchanged. Windows with equal
  // lower bounds keep their order from the run, so repeated exports give the same picture.
  std::vector<const WindowFigures*> w;
  for (const WindowFigures& c : run.windows)
    if (has(c)) w.push_back(&c);
  std::stable_sort(w.begin(), w.end(),
                   [](const WindowFigures* a, const WindowFigures* b) { return a->lowbound < b->lowbound; });
  return w;
}

// One data block per window (a gnuplot index), blocks apart by two blank lines; `names` gets the
// windows' numbers for the plot's titles.
template <class Rows>
std::string window_blocks(const ExportRun& run, const std::vector<const WindowFigures*>& w, const std::string& columns,
                          std::string& names, Rows rows) {
  // Blocks and names are filled in the same order, so word i of names is the title of gnuplot
  // index i - 1. The text from rows must end in a newline, or the two added below would leave one
  // blank line instead of two. names is appended to and has to arrive empty.
  std::string d = data_header(run, columns + "; one block per window (gnuplot index), blocks apart by two blank lines");
  for (std::size_t k = 0; k < w.size(); ++k) {
    if (k > 0) d += "\n\n";
    d += "# window " + std::to_string(w[k]->window) + "\n";
    d += rows(*w[k]);
    if (k > 0) names += ' ';
    names += std::to_string(w[k]->window);
  }
  return d;
}

// Without a window that has ln g, nothing is written and no script is listed.
void add_windows(const ExportRun& run, PlotFiles& out, const std::string& dir) {
  const auto w = windows_with(run, [](const WindowFigures& c) { return !c.ln_g.empty(); });
  if (w.empty()) return;
  auto rows = [&run](const WindowFigures& c) {
    std::string r;
    for (std::size_t j = 0; j < c.ln_g.size(); ++j)
      r += gp_value(c.lowbound + static_cast<double>(j) * run.dE) + " " + gp_value(c.ln_g[j]) + "\n";
    return r;
  };
  std::string names;
  out.files.push_back({dir + "/windows.dat", window_blocks(run, w, "E (cm-1), ln g", names, rows)});

  Picture p;
  p.name = "windows";
  p.what = "ln g of every window over its grains, the overlaps shaded";
  // Each window is compared with the next one by lower bound. Windows 0 to 1000 and 800 to 2000
  // shade 800 to 1000; windows that merely touch shade nothing.
  for (std::size_t k = 0; k + 1 < w.size(); ++k)
    if (w[k + 1]->lowbound < w[k]->upbound) p.shade.push_back({w[k + 1]->lowbound, w[k]->upbound});
  std::string& s = p.body;
  s += "  set title " + gp_quote(clean_text(run.title) + ": ln g of the windows of the walk (shaded: overlaps)") + "\n";
  s += "  set xlabel \"E (cm-1) on the grain scale of the coupled modes\"\n";
  s += "  set ylabel \"ln g (each window from its reference grain)\"\n";
  s += "  set grid\n  set key top left opaque box\n";
  s += "  wins = \"" + names + "\"\n";
  // Points, not lines: the grains of a sparse spectrum hold a few states each or none.
  s += "  plot for [i=1:words(wins)] \"windows.dat\" index (i-1) using 1:2 with points pointtype 7 pointsize 0.4 "
       "title "
       "\"window \".word(wins, i)\n";
  out.files.push_back({dir + "/windows.gp", script_text(run, p)});
  out.scripts.push_back("windows.gp");
}

void add_stages(const ExportRun& run, PlotFiles& out, const std::string& dir) {
  const auto w = windows_with(run, [](const WindowFigures& c) { return !c.stages.empty(); });
  if (w.empty()) return;
  // Filled as a side effect of rows while window_blocks runs, so the axis range further down must
  // be built after that call.
  int last = 1;
  auto rows = [&last](const WindowFigures& c) {
    std::string r;
    for (const StageRow& f : c.stages) {
      r += std::to_string(f.stage) + " " + std::to_string(f.steps) + " " + gp_value(f.seconds) + "\n";
      last = std::max(last, f.stage);
    }
    return r;
  };
  std::string names;
  out.files.push_back(
      {dir + "/stages.dat", window_blocks(run, w, "stage, steps to flatness, seconds of the stage", names, rows)});

  Picture p;
  p.name = "stages";
  p.what = "steps to flatness and seconds per stage of every window";
  std::string& s = p.body;
  s += "  set multiplot layout 2,1 title " + gp_quote(clean_text(run.title) + ": the stages of the walk") + "\n";
  // A fixed left margin lines up the two panels, whose tick labels differ in width.
  s += "  set grid\n  set key outside right\n  set lmargin 12\n  wins = \"" + names + "\"\n";
  // The upper end is joined as text: a last stage of 20 gives 20.5, which leaves half a stage free
  // on either side.
  s += "  set xrange [0.5:" + std::to_string(last) + ".5]\n";
  s += "  set logscale y\n  set format y \"%.0e\"\n  set ylabel \"steps to flatness\"\n  unset xlabel\n";
  s += "  plot for [i=1:words(wins)] \"stages.dat\" index (i-1) using 1:($2>0?$2:NaN) with linespoints title "
       "\"window \".word(wins, i)\n";
  s += "  unset logscale y\n  set format y \"%g\"\n  set ylabel \"seconds\"\n  set xlabel \"stage\"\n";
  s += "  plot for [i=1:words(wins)] \"stages.dat\" index (i-1) using 1:3 with linespoints title "
       "\"window \".word(wins, i)\n";
  s += "  unset multiplot\n  unset logscale\n  unset xrange\n";
  out.files.push_back({dir + "/stages.gp", script_text(run, p)});
  out.scripts.push_back("stages.gp");
}

}  // namespace

// Checks the run first and then adds the pictures in a fixed order, which is also the order of the
// scripts and of the picture names. The text of every file is built in memory; nothing is written
// to disk here.
PlotFiles export_plots(const ExportRun& run) {
  PlotFiles out;
  out.error = export_run_error(run);
  if (!out.ok()) return out;
  out.directory = run.title + ".plot";
  const std::string& dir = out.directory;
  add_states(run, out, dir);
  if (run.kind == SpeciesKind::TransitionState) add_crp(run, out, dir);
  if (!run.thermo.empty()) add_thermo(run, out, dir);
  for (std::size_t k = 0; k < run.torsions.size(); ++k) {
    const std::string err = add_torsion(run, run.torsions[k], static_cast<int>(k) + 1, out, dir);
    // One refused torsion fails the whole export. A fresh result carries the error, so the caller
    // does not receive the files collected so far.
    if (!err.empty()) {
      PlotFiles failed;
      failed.error = "pictures: " + err;
      return failed;
    }
  }
  // The second panel of this picture needs the temperatures, hence the test on thermo as well as
  // on the replicas.
  if (run.replicas.replicas > 0 && !run.thermo.empty()) add_replicas(run, out, dir);
  add_windows(run, out, dir);
  add_stages(run, out, dir);
  for (const std::string& sc : out.scripts) {
    // Three characters are the length of ".gp": thermo.gp gives thermo.png and thermo.svg.
    const std::string stem = sc.substr(0, sc.size() - 3);
    out.pictures.push_back(stem + ".png");
    out.pictures.push_back(stem + ".svg");
  }
  return out;
}

// Tells whether a bare file name has the form of one from export_plots, also with the ending of a
// temporary file. A new picture or data file needs its stem in the list below, or it will not be
// recognised. A name with a directory in front does not match.
bool plot_file_name(std::string_view name) {
  const std::string part = temporary_name_of("");
  // The name has to be longer than the ending, so that something is left to test after the cut.
  if (name.size() > part.size() && name.substr(name.size() - part.size()) == part) name.remove_suffix(part.size());
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = name.substr(dot), stem = name.substr(0, dot);
  // Extension and stem are tested apart from each other, so any listed stem passes with any of the
  // four extensions.
  if (ext != ".gp" && ext != ".dat" && ext != ".png" && ext != ".svg") return false;
  for (std::string_view s :
       {"states", "states_binned", "crp", "thermo", "replicas", "replicas_thermo", "windows", "stages"})
    if (stem == s) return true;
  // torsion_<k> and torsion_<k>_levels
  constexpr std::string_view torsion = "torsion_", levels = "_levels";
  if (stem.substr(0, torsion.size()) != torsion) return false;
  std::string_view k = stem.substr(torsion.size());
  // torsion_12_levels leaves 12. For torsion__levels the rest is no longer than the ending and
  // stays whole, and the underscore then fails the digit test.
  if (k.size() > levels.size() && k.substr(k.size() - levels.size()) == levels) k.remove_suffix(levels.size());
  // Without this test torsion_.dat would pass, as the loop over the digits would find nothing to
  // refuse.
  if (k.empty()) return false;
  for (char c : k)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace tq
