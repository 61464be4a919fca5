#pragma once
// The starting state of a walker: a climb from the zero-point state by single quanta on randomly
// chosen modes until a bound state inside the window is met.
#include "common/context.h"
#include "common/records.h"
#include "modes/energy.h"
#include "modes/random.h"
#include "walk/walker.h"

namespace tq {

inline constexpr int kStartAttempts = 100000000;

// Finds the starting state of walker k in window ww.w from the already seeded stream: sets
// modes.nv and modes.nvold to it and nold to its grain, writes the "Starting point selection
// time:" record (and, when addwrite is 1, the state's records) to the rank log, and returns its
// energy. A state inside [lowbound, upbound] whose grain would lie beyond the window's
// ngrains_per_wind grains counts as an overshoot. Without success after 100000000 attempts
// (at once when there is no mode to excite) it writes "Starting point not found" to the console
// and stops this rank.
double find_start_state(RunContext& ctx, const WindowWalk& ww, EnergyModel& em, CoupledModeSet& modes,
                        RandomStream& rng, int k, int& nold, int max_attempts = kStartAttempts);

}  // namespace tq
