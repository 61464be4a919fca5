#pragma once
// Levels of hindered and non-rigid torsions on a periodic grid, folded into the grains.
#include <vector>

#include "common/context.h"
#include "common/records.h"

namespace tq {

// Working storage of the torsion solver, allocated on first use and reused by every torsion
// of the run.
struct TorsionWorkspace {
  std::vector<double> D, H, work;
};

// Folds torsion V ("HRA", "HRB", "HRC" or "HRD") into Ttot over N grains of size dE, using AT
// (zero on entry and on exit) as scratch; sets sep.HRzpe(V) and sep.IMAX(V). Writes the
// per-rotor console line. The level count follows ctx.program.
void fold_hindered_rotor(RunContext& ctx, SeparableDofs& sep, int V, double dE, int N, Array1<double>& Ttot,
                         Array1<double>& AT, TorsionWorkspace& ws);

}  // namespace tq
