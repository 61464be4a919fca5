#pragma once
// The walk's own figures for the pictures and tables of a run: each window's result as it was
// reduced onto rank 0 before the join, and the figures of every stage of every window.
#include <vector>

#include "common/context.h"
#include "walk/join.h"
#include "walk/walker.h"
#include "walk/windows.h"

namespace tq {

// The finished stages of window w, in stage order.
struct WindowStages {
  int w = 0;
  std::vector<StageFigure> stages;
};

// Rank 0: everything the walk leaves besides the joined curve.
struct WalkFigures {
  std::vector<WindowResult> windows;  // reduced, in window order
  std::vector<WindowStages> stages;   // in window order
};

// Sum-reductions onto rank 0 of every window's stage figures (the number of stages, the steps
// to flatness and the seconds since the window's walk began), after the reductions of the
// windows' results; every rank contributes its own windows and zeros elsewhere. Rank 0 receives
// every window in window order, the other ranks nothing. Nothing else is written or changed.
std::vector<WindowStages> reduce_stage_figures(const RunContext& ctx, const WindowLayout& layout,
                                               const std::vector<WindowResult>& mine);

}  // namespace tq
