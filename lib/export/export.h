#pragma once
// Results for other codes: the final per-grain curves, the thermal table and the walk's own
// figures turned into files that master-equation codes (MESS, MESMER), spreadsheets, scripts
// and gnuplot read as they stand.
//
// Every writer takes plain data and returns the files it would write as {name, text} records;
// nothing here opens, creates or renames a file. Names are relative to the working directory:
// "<stem>.<kind>" for the exports, "<stem>.plot/<name>" for the pictures' data and scripts.
//
// Energy scales (stated again in the header of every file):
//  - stable molecule: grain i (from 0) stands for E = i*dE above the molecule's zero-point
//    level, everywhere (CSV, MESS, MESMER, pictures), and Q(T) has the same zero.
//  - transition state: grain i stands for the total energy E = i*dE above the zero-point level
//    of the reactants on the exothermic side, as in the .crp table; the threshold (the
//    transition state's own zero-point level) lies at E = Vlow = min(Vf, Vr). CSV, MESS and the
//    pictures keep that scale (the tunnelling points below the threshold included); MESMER
//    counts its points from a zero z on it, which its file states, the tunnelling points from z
//    up included. Q(T) has its zero at the threshold, as in the .qcrp table.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_line.h"

namespace tq {

enum class SpeciesKind { TransitionState, StableMolecule };

// One file as it would be written: its name (relative to the working directory) and its text.
struct ExportFile {
  std::string name;
  std::string text;
};

// The files of one writer, or the reason it wrote none (error non-empty, files empty).
struct ExportResult {
  std::vector<ExportFile> files;
  std::string error;
  bool ok() const { return error.empty(); }
};

// A symmetry number that the counts already carry: separable degree of freedom `dof` (its number
// in the input), what it is ("classical rotor", "K-rotor", "hindered rotor", ...) and the divisor
// applied.
struct AppliedSymmetry {
  int dof = 0;
  std::string type;
  int sigma = 1;
};

// One row of the thermal table. C = Cv/R, H = (H - H0)/RT (the mean of eps/kT), S = S/R.
// top_fraction is the share of Q carried by the grains of the top 5 % of the grid; the row is
// truncated when it exceeds kTruncationThreshold (or cannot be evaluated).
struct ThermoRow {
  double T = 0.0;
  double Q = 0.0, C = 0.0, H = 0.0, S = 0.0;
  double top_fraction = 0.0;
  bool truncated = false;
};

// One stage of a window of the walk: walker steps until the histograms were flat (summed over
// the window's walkers), the wall-clock seconds of that stage alone and those since the
// window's walk began.
struct StageRow {
  int stage = 0;
  std::int64_t steps = 0;
  double seconds = 0.0;
  double elapsed = 0.0;
};

// One window of the walk: its place in the layout, ln g over its grains (grain j, from 0, at
// lowbound + j*dE; relative to its reference grain, NaN where the walk never went) and its
// stages. ln_g and stages are empty where the run has none (a restart from the checkpoint).
struct WindowFigures {
  int window = 0;
  double lowbound = 0.0, upbound = 0.0;  // cm-1, the window's energy bounds on the grain scale
  int own_grains = 0;                    // grains of its chunk
  int overlap_grains = 0;                // grains borrowed from the chunk above
  std::vector<double> ln_g;
  std::vector<StageRow> stages;
};

// One torsion for its picture: the potential on a grid of angles (degrees, cm-1) and its levels
// (cm-1), both on the same energy scale (the solver's: above the potential's minimum).
struct TorsionPicture {
  std::string label;  // e.g. "9 hindered rotor"
  std::vector<double> angle_deg;
  std::vector<double> potential;
  std::vector<double> levels;
};

// Of ln x over independent replicas of the walk, per row: the mean, the standard deviation and
// the standard error of the mean; NaN where some replica's x is not positive and finite.
struct LogSpread {
  std::vector<double> mean, sd, sem;
};

// The spread of the results over independent replicas of the walk: per grain of the curve
// (density and sum, the same rows as ExportRun::density) and per row of ExportRun::thermo.
// The combined curve of the replicas is the geometric mean, exp(mean), and 0 where some replica
// has no states.
struct ReplicaSpread {
  int replicas = 0;  // 0: a run without replicas, and the rest is empty
  LogSpread density, sum;
  LogSpread Q, C, H, S;
};

// The geometric mean of a row of the spread: exp of the mean log, `none` where the row has none
// (0 for a curve, where some replica has no states; NaN for a thermal function).
double geometric_mean(const LogSpread& s, std::size_t row, double none);

// Everything the exports need, in plain types.
struct ExportRun {
  SpeciesKind kind = SpeciesKind::StableMolecule;
  std::string program;  // "tallimor" / "quorvelant"
  std::string version;  // "1.0.0"
  std::string title;    // the stem of every file name: no '/', not empty
  std::string comment;  // the input's first comment line, for the headers (may be empty)
  double dE = 0.0;      // grain size, cm-1
  // The final curve per reported grain (same length): states per cm-1 and the running sum of
  // states; for a transition state dN/dE and N(E), the cumulative reaction probability.
  std::vector<double> density;
  std::vector<double> sum;
  // Optional (empty or the same length): the coupled modes alone, per grain, before the separable
  // degrees of freedom were convolved in (a transition state: the per-grain increments of their
  // N(E), tunnelling included).
  std::vector<double> coupled;
  // Optional, transition state (empty or the same length): N(E) without tunnelling, the states
  // whose total energy lies above the threshold.
  std::vector<double> classical_sum;
  double Vf = 0.0, Vr = 0.0;  // transition state: forward and reverse barriers, cm-1, with ZPE
  double zpe_coupled = 0.0;   // zero-point energy of the coupled modes, cm-1
  double zpe_total = 0.0;     // of all coupled and separable degrees of freedom, cm-1
  double mass = 0.0;          // the molecule's mass in amu (MASS of the input), 0 when not given
  std::vector<AppliedSymmetry> symmetry;
  std::vector<ThermoRow> thermo;  // thermo_table(...)
  // Optional: the spread over the replicas of the walk, when it ran more than one.
  ReplicaSpread replicas;
  // Optional, for the window CSV and the pictures.
  std::vector<WindowFigures> windows;
  std::vector<TorsionPicture> torsions;
};

// The threshold on the grain scale: min(Vf, Vr) for a transition state, 0 for a stable molecule.
double threshold_energy(const ExportRun& run);

// The reason the record cannot be exported, or "" when it can: an empty title or one with '/'
// or a control character, a grain size that is not a positive finite number, an empty curve,
// arrays of different lengths (the replicas' spread included), non-finite barriers.
std::string export_run_error(const ExportRun& run);

// ---- Thermal table ----------------------------------------------------------------------------

inline constexpr double kStandardTemperature = 298.15;  // K
inline constexpr std::size_t kTopPart = 20;             // the top of the grid: its last 1/20 (5 %) of grains
// A row is flagged when the grains of the top 5 % carry more than this share of Q. The share
// in the top 5 % measures how much weight still sits where the grid stops. For harmonic and
// rotor-vibration test systems (6 modes to 20 000 cm-1, 3 low modes to 5 000 cm-1, one mode
// to 5 000 cm-1) compared with the same systems on a grid four times longer, the rows at or
// below 1e-4 had Q within 1e-4, C/R within 0.4 % and S/R within 2e-3 of their untruncated
// values; at 1e-3 C/R was off by up to 3.5 %. C/R, the second moment, is the first to fail.
inline constexpr double kTruncationThreshold = 1e-4;

// The 150 temperatures of the partition-function tables with 298.15 K sorted into its place
// (151 rows), each evaluated as the tables evaluate them over grains 0..N-1 of `density`
// (states per cm-1): eps = i*dE from the zero-point level for a stable molecule, eps = i*dE - Vf
// + Vdiff (= i*dE - Vlow) for a transition state, with Vdiff = Vf - Vr when Vf > Vr, else 0.
// The driver passes the grains its table sums over. The values are bit for bit those of the
// tables; rows whose weights overflow keep the infinite or undefined values as they come.
std::vector<ThermoRow> thermo_table(std::span<const double> density, double dE, double Vf, double Vr, SpeciesKind kind);

// ---- Writers ----------------------------------------------------------------------------------

// "<stem>.states.csv" (one row per grain from E = 0 up), "<stem>.thermo.csv" (the rows of
// run.thermo) and, when run.windows holds any window, "<stem>.windows.csv" (one row per window
// and stage: the window's bounds and grains, steps to flatness, seconds). Numbers in the shortest text that
// reads back to the same double, "inf", "-inf", "nan" for the non-finite ones; a "#" header
// block (program, version, title, energy zero, units, symmetry numbers) above the column names.
// With replicas, the states and thermo files gain per row the mean, standard deviation and
// standard error of ln x over the replicas and the geometric mean of each quantity.
ExportResult export_csv(const ExportRun& run);

// "<stem>.mess.dat" (bare "energy value" pairs: the ground line "0 0", then a stable molecule's
// density as one step per grain centred on its energy, or a transition state's N(E) per grain)
// and "<stem>.mess.inp" (the Read block that takes it, with the mass). Non-finite or negative
// values are an error (the reader would stop at them).
ExportResult export_mess(const ExportRun& run);

// "<stem>.mesmer.xml", well-formed XML: a stable molecule's molecule element with its states
// (DefinedDensityOfStates, per grain or per 1 cm-1 cell), or a transition state's molecule
// element and the DefinedSumOfStates method for its reaction (N(E) on every 1 cm-1 cell from a
// chosen zero), with comments on where each goes and what the reader does to them.
ExportResult export_mesmer(const ExportRun& run);

// ---- The selected formats ---------------------------------------------------------------------

// The files of every selected format, in the order csv, mess, mesmer; the first error stops it.
ExportResult export_formats(const ExportRun& run, const ExportFormats& formats);

// What keeps a run of this title stem (the title without its trailing blanks) from giving the
// files that --export and --plot ask for, or "": a stem that is empty or holds a '/' or a
// control character, or (for MESS, whose File keyword reads one word) a blank.
std::string export_title_problem(std::string_view stem, const ExportFormats& formats, bool plot);

// ---- Helpers shared by the writers (exposed for their tests) ----------------------------------

// The shortest text that reads back (strtod, from_chars) to the same double; "inf", "-inf",
// "nan" for the non-finite values. Locale-free.
std::string real_text(double v);

// The smallest bin width b (in grains) such that, when grains 0..n-1 are cut into bins
// [0, b), [b, 2b), ... (the last one possibly shorter), every bin from the one holding the first
// non-empty grain up holds states. A grain is empty when its value (a count or a density) is
// below kNegligibleCount, negative or not finite. 0 when no grain holds states.
inline constexpr double kNegligibleCount = 1e-280;
int smallest_full_bin(std::span<const double> counts);

// Bin averages of `values` over bins of `width` grains (the last one possibly shorter): sums in
// grain order divided by the number of grains of the bin.
std::vector<double> bin_means(std::span<const double> values, int width);

}  // namespace tq
