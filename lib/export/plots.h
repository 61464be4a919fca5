#pragma once
// Pictures of a run: gnuplot data files and scripts in the directory "<stem>.plot", each
// script drawing one picture as PNG (pngcairo) and SVG from the data beside it, so that a user
// can restyle and redraw them with "cd <stem>.plot && gnuplot <name>.gp".
//
// Pictures (each omitted when its data are absent):
//  - states:  W(E) and rho(E) on a log axis, per grain and averaged over bins (a transition
//             state: N(E) and dN/dE, the threshold marked);
//  - crp:     a transition state's N(E) with and without tunnelling, the threshold marked;
//  - thermo:  Q, C/R and S/R against T, the rows the grid's top truncates shaded;
//  - torsion_<k>: the potential of torsion k over its angle, with its levels;
//  - windows: ln g of every window over its grains, the overlaps of the windows shaded;
//  - stages:  steps to flatness and seconds per stage, one line per window.
// With replicas of the walk, the states, crp and thermo pictures show the band of one standard
// error about the replicas' geometric mean of the sum of states (N(E)), Q, C/R and S/R; and
//  - replicas: that band in percent of the geometric mean, with the walk's own curve, for the
//              sum of states against E and for Q against T.
// The averaging bins of the states picture are the larger of the smallest bins that leave no
// bin above the ground state empty and 1 % of the grid (about 100 bins).
#include <string>
#include <string_view>
#include <vector>

#include "export/export.h"

namespace tq {

struct PlotFiles {
  std::string directory;              // "<stem>.plot", to be created by the writer
  std::vector<ExportFile> files;      // data and scripts, named "<stem>.plot/<name>"
  std::vector<std::string> scripts;   // the scripts, relative to the directory, in drawing order
  std::vector<std::string> pictures;  // the pictures they draw, relative to the directory
  std::string error;
  bool ok() const { return error.empty(); }
};

PlotFiles export_plots(const ExportRun& run);

// Whether `name` (a file name without its directory) is one that export_plots can give a data
// file, a script or a picture in the directory of the pictures, or the temporary of one.
bool plot_file_name(std::string_view name);

}  // namespace tq
