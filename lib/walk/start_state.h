#pragma once
// The starting state of a walker: a climb from the zero-point state by single quanta on randomly
// chosen modes until a bound state inside the window is met.
#include "common/context.h"
#include "walk/walker.h"

namespace tq {

inline constexpr int kStartAttempts = 100000000;

// Finds the starting state of the walker from its already seeded stream: sets its trial and
// current quantum numbers to it and its grain, appends the "Starting point selection time:"
// record (and, when addwrite is 1, the state's records) to the walker's log, and returns the
// state's energy. A state inside [lowbound, upbound] whose grain would lie beyond the window's
// ngrains_per_wind grains counts as an overshoot. Without success after max_attempts attempts
// (at once when there is no mode to excite) it writes "Starting point not found" to the console,
// then the window, its energy range and the walker, and what can be done, and stops this rank.
double find_start_state(const RunContext& ctx, const WindowWalk& ww, Walker& wk, int max_attempts = kStartAttempts);

}  // namespace tq
