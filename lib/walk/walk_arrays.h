#pragma once
#include "common/context.h"
#include "common/records.h"

namespace tq {

// Allocates (and zeroes) every walker, window and joined array, in the documented order; a
// failure stops the run with that array's "*** Not enough memory ...***" message.
void allocate_walk_arrays(RunContext& ctx, int ngrains, int ngrains_to_add_max, int ngrains_per_wind_max, int nwalkers,
                          int nwind, int n, WalkArrays& arr);

}  // namespace tq
