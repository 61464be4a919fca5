#pragma once
// The input file an import writes (tallimor.dat for a transition state, quorvelant.dat for a
// stable molecule) and what the import tells the user on the console.
//
// The file is complete and in the programs' own layout: the title, two comment lines naming the
// source, the coupled modes (harmonic frequencies, Wtype We, the upper triangle of the x matrix,
// one row per mode with the source's number of the mode beside it), an empty separable section,
// the grain grid, the restart record, for a transition state the VPT order, the barriers, the
// reaction coordinate and the couplings, and the walk records. Notes after the last record (lines
// of comments, which the programs do not read) list the modes, the check, what was not written
// and what the user must still supply.
//
// Energy grid: dE 10 cm-1 unless given; Emax2 from --emax, else 20000 cm-1 above the zero-point
// level of the species (for a transition state, whose energies start at the reactants' zero-point
// level, 20000 cm-1 + min(Vf, Vr) when the barriers are given), raised to a whole 1000 cm-1. The
// result rows: fine rows 0 ... 5000 cm-1 in steps of dE (fewer when the grid is shorter), then
// 201 coarse rows from 0 to Emax2.
#include <optional>
#include <string>
#include <string_view>

#include "vpt2/imported.h"
#include "vpt2/vpt2_block.h"

namespace tq::vpt2 {

// The word written in place of the barriers when they are not given; the programs' reader
// refuses it with a message that names it.
inline constexpr const char* kMissingBarrier = "MISSING";

struct Barriers {
  double Vf = 0.0, Vr = 0.0;
  std::string units;  // KCAL, KJOU or CM
};

struct WriteSettings {
  std::string title;
  double dE = 10.0;
  std::optional<double> emax;
  std::optional<Barriers> barriers;
  std::string tool_version;  // of tq, for the notes
};

struct GridChoice {
  double dE = 10.0, Emax2 = 20000.0;
  int imax1 = 501, Isize = 702;
  std::string rule;  // where Emax2 comes from
};

// The grid for the settings; a grain or top the programs would refuse is a ToolError naming the
// option.
GridChoice choose_grid(const WriteSettings& s, bool transition_state);

// The default title: the file's stem as one word the title record takes (letters, digits and
// _ + - ., other characters replaced by _), at most 10 characters; "vpt2" for an empty stem.
std::string title_from_stem(std::string_view stem);
// "" when `title` can be the title, else what is wrong with it.
std::string title_problem(std::string_view title);

// The input file's name: "tallimor.dat" or "quorvelant.dat".
const char* input_name(const ImportedModes& m);

std::string input_text(const Vpt2Block& b, const ImportedModes& m, const ImportCheck& c, const WriteSettings& s,
                       const GridChoice& g);

// The console's account of the import: the source, the modes with their source numbers and the
// check, the reaction coordinate and its effective barrier frequency, the zero-point energy,
// and what the user must still supply.
std::string import_report(const Vpt2Block& b, const ImportedModes& m, const ImportCheck& c, const WriteSettings& s,
                          const GridChoice& g);

}  // namespace tq::vpt2
