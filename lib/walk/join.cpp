#include "walk/join.h"

#include <mpi.h>

#include <cmath>
#include <new>
#include <string>

#include "common/format.h"

namespace tq {

namespace {

void stop_wider_overlap(RunContext& ctx) {
  if (ctx.console) {
    write_list(*ctx.console, {"*** Try with wider overlap ***"});
    ctx.console->flush();
  }
  stop_this_rank();
}

}  // namespace

void finish_window(RunContext& ctx, const RunInput& in, WindowTable& win, int w, WalkArrays& arr, double start_time) {
  const int npw = win.ngrains_per_wind(w);
  // Reference grain: the first grain the walk populated (ln g of an unvisited grain stays 0).
  int ref = 1;
  if (arr.g(1, 1, w) == 0.0) {
    for (int k = 2; k <= npw; ++k) {
      if (arr.g(k, 1, w) != 0.0) {
        ref = k;
        break;
      }
    }
  }
  arr.ref(w) = ref;
  if (in.addwrite == 1 && ctx.transition() && ctx.rank_log != nullptr) {
    write_list(*ctx.rank_log, {"wind", w, "ref", ref});
    ctx.rank_log->flush();
  }
  if (win.nwind > 1) {
    // The join scales window w by the window below at its grain ngrains_per_chunk(w-1) + ref,
    // so ref must lie inside the overlap of both windows.
    if (ref > win.ngrains_to_add(w)) stop_wider_overlap(ctx);
    if (w > 1 && ref > win.ngrains_to_add(w - 1)) stop_wider_overlap(ctx);
  }
  const double gref = arr.g(ref, 1, w);
  for (int k = 1; k <= npw; ++k) {
    const double x = arr.g(k, 1, w);
    arr.Tw(k, w) = x != 0.0 ? std::exp(x - gref) : 0.0;
  }
  win.wind_time(w) = MPI_Wtime() - start_time;
  if (in.addwrite == 1 && ctx.rank_log != nullptr) {
    write_list(*ctx.rank_log, {"wind", w, "time", win.wind_time(w)});
    ctx.rank_log->flush();
  }
}

void reduce_windows(RunContext& ctx, GrainGrid& grid, WindowTable& win, WalkArrays& arr) {
  const int nwind = win.nwind;
  MPI_Reduce(arr.ref.data1(), arr.ref_red.data1(), nwind, MPI_INT, MPI_SUM, 0, MPI_COMM_WORLD);
  const int cells = static_cast<int>(arr.Tw.a.size());
  MPI_Reduce(arr.Tw.a.data(), arr.Tw_red.a.data(), cells, MPI_DOUBLE, MPI_SUM, 0, MPI_COMM_WORLD);
  if (ctx.transition()) {
    MPI_Reduce(arr.TTF_ave.a.data(), arr.TTF_red.a.data(), cells, MPI_DOUBLE, MPI_SUM, 0, MPI_COMM_WORLD);
    MPI_Reduce(arr.EV_ave.a.data(), arr.EV_red.a.data(), cells, MPI_DOUBLE, MPI_SUM, 0, MPI_COMM_WORLD);
  }
  MPI_Reduce(win.wind_time.data1(), win.wind_time_red.data1(), nwind, MPI_DOUBLE, MPI_SUM, 0, MPI_COMM_WORLD);
  grid.Emin = win.lowbound(1);
  win.lowbound.release();
  win.upbound.release();
  arr.g_ave.release();
}

bool report_window_load(RunContext& ctx, const WindowTable& win) {
  double tmin = win.wind_time_red(1), tmax = win.wind_time_red(1);
  for (int i = 2; i <= win.nwind; ++i) {
    if (win.wind_time_red(i) < tmin) tmin = win.wind_time_red(i);
    if (win.wind_time_red(i) > tmax) tmax = win.wind_time_red(i);
  }
  if (!(tmax > 3.0 * tmin)) return false;
  std::ostream* out = ctx.transition() ? ctx.console : ctx.windows_info;
  if (out != nullptr) {
    const std::string stars(45, '*');
    const std::string blank = "***                                       ***";
    write_list(*out, {stars});
    write_list(*out, {blank});
    write_list(*out, {"*** WARNING :  WINDOWS LOAD IS UNBALANCED ***"});
    write_list(*out, {"*** for a better performance you should   ***"});
    write_list(*out, {"*** modify the keyword 'windows balance'  ***"});
    write_list(*out, {blank});
    write_list(*out, {stars});
    out->flush();
  }
  return true;
}

int switch_index(const Array2<double>& T, int w, int C, int A, double dE, int s_prev) {
  // Too narrow an overlap to compare slopes: keep the previous switch while it still lies in
  // this window's overlap, otherwise meet at the chunk boundary.
  if (A <= 1) return s_prev <= A ? s_prev : 0;
  int s = 1;
  double dmin = 0.0;
  for (int k = 1; k <= A - 1; ++k) {
    const double upper = std::log((T(C + k + 1, w) - T(C + k, w)) / dE) / dE;
    const double lower = std::log((T(k + 1, w) - T(k, w)) / dE) / dE;
    const double d = std::fabs(upper - lower);
    if (k == 1) {
      dmin = d;
      s = 1;
    } else if (d < dmin) {
      dmin = d;
      s = k;
    }
  }
  return s;
}

Array1<int> join_windows(RunContext& ctx, const GrainGrid& grid, const WindowTable& win, WalkArrays& arr) {
  const int nwind = win.nwind;
  const bool ts = ctx.transition();
  Array2<double>& T = arr.Tw_red;
  Array1<int> bookmark;

  auto copy = [&](int n, int p, int count, int w) {
    for (int k = 1; k <= count; ++k) {
      arr.Ttot(n + k) = T(p + k, w);
      if (ts) {
        arr.TTFtot(n + k) = arr.TTF_red(p + k, w);
        arr.EVtot(n + k) = arr.EV_red(p + k, w);
      }
    }
  };

  if (nwind == 1) {
    copy(0, 0, win.ngrains_per_wind(1), 1);
    return bookmark;
  }

  // Chaining: window w onto the scale of window w-1 at window w's reference grain.
  for (int w = 2; w <= nwind; ++w) {
    const int c = win.ngrains_per_chunk(w - 1) + arr.ref_red(w);
    const double factor = T(c, w - 1);
    for (int k = 1; k <= win.ngrains_per_wind(w); ++k) T(k, w) = T(k, w) * factor;
  }

  try {
    bookmark.assign(nwind - 1, 0);
  } catch (const std::bad_alloc&) {
    stop_not_enough_memory(ctx, "record_Ttot_bookmark ");
  }

  // A window contributes its grains p+1 .. C+s. When the switch grain of the window below lies
  // above C+s (an overlap wider than the chunk above it) the windows cannot be spliced without
  // repeating energy grains.
  auto check_splice = [&](int count, int w, int n) {
    if (count < 0 || n + count > arr.Ttot.size()) {
      if (ctx.console) {
        write_list(*ctx.console, {"*** Windows", w - 1, "and", w, "cannot be joined: the overlap of window", w - 1,
                                  "reaches beyond the chunk of window", w, "; try with a narrower overlap ***"});
        ctx.console->flush();
      }
      stop_this_rank();
    }
  };

  int n = 0, p = 0, s = 0;
  for (int w = 1; w <= nwind - 1; ++w) {
    const int A = win.ngrains_to_add(w);
    const int C = win.ngrains_per_chunk(w);
    s = switch_index(T, w, C, A, grid.dE, s);
    const int count = win.ngrains_per_wind(w) - A - p + s;
    if (w > 1) check_splice(count, w, n);
    if (count >= 1) {
      copy(n, p, count, w);
      n += count;
    }
    bookmark(w) = n;
    p = s;
  }
  const int count = win.ngrains_per_wind(nwind) - p;
  check_splice(count, nwind, n);
  copy(n, p, count, nwind);
  return bookmark;
}

}  // namespace tq
