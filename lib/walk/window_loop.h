#pragma once
// The loop over the windows of this rank.
#include <vector>

#include "common/context.h"
#include "modes/energy.h"
#include "modes/reaction.h"
#include "walk/join.h"
#include "walk/walk_input.h"
#include "walk/windows.h"

namespace tq {

// Walks every window this rank owns, in window order, and finishes it (finish_window). Returns
// their results, in window order.
std::vector<WindowResult> run_windows(const RunContext& ctx, const WalkParameters& walk, const EnergyModel& energy,
                                      const ReactionCoordinate* reaction, const WindowLayout& layout);

}  // namespace tq
