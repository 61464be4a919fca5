// Allocation of the walker, window and joined arrays, once per run after the window set-up.
#include "walk/walk_arrays.h"

#include <new>
#include <stdexcept>

namespace tq {

namespace {

// Runs one allocation; a request the allocator cannot meet (or one beyond any array's size
// limit) stops the run with that array's message.
template <class F>
void allocate(RunContext& ctx, const char* name, F&& f) {
  try {
    f();
  } catch (const std::bad_alloc&) {
    stop_not_enough_memory(ctx, name);
  } catch (const std::length_error&) {
    stop_not_enough_memory(ctx, name);
  }
}

}  // namespace

void allocate_walk_arrays(RunContext& ctx, int ngrains, int ngrains_to_add_max, int ngrains_per_wind_max, int nwalkers,
                          int nwind, int n, WalkArrays& arr) {
  const int G = ngrains_per_wind_max;
  const int NW = nwalkers;
  // The joined arrays cover the run's grains plus the most that may be added, so 1000 grains and
  // 20 to add give T = 1020. Arrays over one window are sized by G instead, the largest window's
  // grain count, so a smaller window leaves its upper rows at zero.
  const int T = ngrains + ngrains_to_add_max;
  arr.G = G;
  arr.NW = NW;
  arr.nwind = nwind;
  arr.T = T;
  arr.n = n;
  // The lambda captures arr by reference and works in the caller's struct, so arrays allocated
  // before a failing one are already in place.
  allocate(ctx, "nvold_cache", [&] { arr.nvold_cache.assign(n, NW, 0); });
  allocate(ctx, "g_ave", [&] { arr.g_ave.assign(G, 0.0); });
  allocate(ctx, "ref", [&] { arr.ref.assign(nwind, 0); });
  allocate(ctx, "Tw", [&] { arr.Tw.assign(G, nwind, 0.0); });
  allocate(ctx, "ref_red", [&] { arr.ref_red.assign(nwind, 0); });
  allocate(ctx, "Tw_red", [&] { arr.Tw_red.assign(G, nwind, 0.0); });
  allocate(ctx, "Ttot", [&] { arr.Ttot.assign(T, 0.0); });
  allocate(ctx, "AT", [&] { arr.AT.assign(T, 0.0); });
  allocate(ctx, "DS", [&] { arr.DS.assign(T, 0.0); });
  allocate(ctx, "SS", [&] { arr.SS.assign(T, 0.0); });
  // The largest requests are those over grain, walker and window together: G = 100, NW = 4 and
  // nwind = 10 make 4000 elements. The trailing blank belongs to the name handed to the stop.
  allocate(ctx, "H ", [&] { arr.H.assign(G, NW, nwind, 0); });
  allocate(ctx, "g ", [&] { arr.g.assign(G, NW, nwind, 0.0); });
  allocate(ctx, "idum_cache", [&] { arr.idum_cache.assign(NW, 0); });
  allocate(ctx, "iy_cache", [&] { arr.iy_cache.assign(NW, 0); });
  // Each walker gets 32 entries, the count that walker_fits checks in a stream's iv table.
  allocate(ctx, "iv_cache", [&] { arr.iv_cache.assign(32, NW, 0); });
  allocate(ctx, "nold_cache", [&] { arr.nold_cache.assign(NW, 0); });
  allocate(ctx, "TTF", [&] { arr.TTF.assign(G, NW, nwind, 0.0); });
  allocate(ctx, "TTFtot", [&] { arr.TTFtot.assign(T, 0.0); });
  allocate(ctx, "TTF_red", [&] { arr.TTF_red.assign(G, nwind, 0.0); });
  allocate(ctx, "TTF_ave", [&] { arr.TTF_ave.assign(G, nwind, 0.0); });
  allocate(ctx, "EV_red", [&] { arr.EV_red.assign(G, nwind, 0.0); });
  allocate(ctx, "Ev", [&] { arr.Ev.assign(G, NW, nwind, 0.0); });
  allocate(ctx, "EV_ave", [&] { arr.EV_ave.assign(G, nwind, 0.0); });
  allocate(ctx, "EVtot", [&] { arr.EVtot.assign(T, 0.0); });
  allocate(ctx, "H_check", [&] { arr.H_check.assign(G, 0); });
}

}  // namespace tq
