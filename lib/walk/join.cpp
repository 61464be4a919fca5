/*
 * Turns the ln g of each walked window into one curve over the whole energy grid. On the rank that
 * walked a window, finish_window picks the reference grain and scales the counts to it.
 * reduce_windows then gathers the windows on rank 0 and must be entered by all ranks, while the
 * later steps use the gathered set. There join_windows has the chain put the counts on a common
 * scale in place and hands them to splice_windows, which takes its cut points from switch_index.
 * Windows, grains and the arrays here count from 1, but the vectors of results count from 0, hence
 * the w - 1 subscripts.
 */
#include "walk/join.h"

#include <mpi.h>

#include <cmath>
#include <cstdio>
#include <span>
#include <string>

#include "common/clock.h"
#include "common/format.h"
#include "walk/chain.h"

namespace tq {

namespace {

// The reference grain ref of window w lies beyond its lowest `limit` grains: the overlap with
// the window below (below_window), or (below_window 0) as many grains as it borrows above its
// chunk.
[[noreturn]] void stop_wider_overlap(const RunContext& ctx, const WindowLayout& layout, int w, int ref, int limit,
                                     int below_window) {
  const EnergyWindow& win = layout.window(w);
  const double dE = layout.grid.dE;
  const std::string grains = limit == 1 ? "1 grain" : std::to_string(limit) + " grains";
  const std::string what = below_window > 0 ? "the overlap with window " + std::to_string(below_window)
                                            : "as many as it borrows above its chunk";
  // The two energies are grain edges: with lowbound 1000, dE 10, ref 8 and limit 5, grain 8 is
  // reported at its lower edge 1070 and the allowed range ends at 1050, the upper edge of grain 5.
  stop_this_rank(ctx, {Channel::console},
                 {{"*** Try with wider overlap ***"},
                  {"Window " + std::to_string(w) + " spans " + energy_text(win.lowbound) + " to " +
                   energy_text(win.upbound) + " cm-1 and first populated its grain " + std::to_string(ref) + " at " +
                   energy_text(win.lowbound + static_cast<double>(ref - 1) * dE) +
                   " cm-1; the join needs that grain among its lowest " + grains + " (up to " +
                   energy_text(win.lowbound + static_cast<double>(limit) * dE) + " cm-1), " + what + "."}});
}

}  // namespace

WindowResult finish_window(const RunContext& ctx, const WalkParameters& walk, const WindowLayout& layout, int w,
                           std::ostream* log, WindowWalkOutput&& walked, double start_time) {
  const EnergyWindow& win = layout.window(w);
  const int npw = win.ngrains_per_wind;
  const Array1<double>& lng = walked.lng;
  // Reference grain: the first grain the walk populated (ln g of an unvisited grain stays 0).
  int ref = 1;
  // Exactly 0.0 serves as the mark of an unvisited grain, so the comparison needs no tolerance. If
  // no grain was visited, ref stays 1 and the counts below all come out 0.
  if (lng(1) == 0.0) {
    for (int k = 2; k <= npw; ++k) {
      if (lng(k) != 0.0) {
        ref = k;
        break;
      }
    }
  }
  WindowResult r;
  r.w = w;
  r.ref = ref;
  // Each record is flushed at once, so it is in the log even if the rank stops in the overlap
  // checks below. A null log turns the records off.
  auto log_record = [&](const Record& record) {
    if (log == nullptr) return;
    write_list(*log, record);
    log->flush();
  };
  if (walk.addwrite == 1 && ctx.program().reference_grain_log) log_record({"wind", w, "ref", ref});
  if (layout.nwind() > 1) {
    // The join scales window w by the window below at its grain ngrains_per_chunk(w-1) + ref,
    // so ref must lie inside the overlap of both windows.
    if (ref > win.ngrains_to_add) stop_wider_overlap(ctx, layout, w, ref, win.ngrains_to_add, 0);
    // The window below may borrow fewer grains than this one, so its limit is checked separately.
    // If it has 20 own grains and 5 borrowed ones, ref 6 would have the join read its grain 26 of
    // 25.
    if (w > 1 && ref > layout.window(w - 1).ngrains_to_add)
      stop_wider_overlap(ctx, layout, w, ref, layout.window(w - 1).ngrains_to_add, w - 1);
  }
  const double gref = lng(ref);
  allocate_or_stop(ctx, "Tw", [&] { r.relative_counts.assign(npw, 0.0); });
  for (int k = 1; k <= npw; ++k) {
    const double x = lng(k);
    // Subtracting before exp keeps large ln g values from overflowing and makes the reference
    // grain exactly 1. Unvisited grains need the explicit 0, as exp(0 - gref) would give them a
    // false positive count. For ln g of 0, 12, 14 the reference is grain 2 and the counts are 0, 1
    // and about 7.39.
    r.relative_counts(k) = x != 0.0 ? std::exp(x - gref) : 0.0;
  }
  r.mean_frequency = std::move(walked.mean_frequency);
  r.mean_energy = std::move(walked.mean_energy);
  r.stages = std::move(walked.stages);
  // Read after the counts are made, so the time covers this finish as well as the walk. start_time
  // has to come from wall_seconds on the same rank.
  r.seconds = wall_seconds() - start_time;
  if (walk.addwrite == 1) log_record({"wind", w, "time", r.seconds});
  return r;
}

std::vector<WindowResult> reduce_windows(const RunContext& ctx, const WindowLayout& layout,
                                         const std::vector<WindowResult>& mine) {
  const int nwind = layout.nwind();
  const int G = layout.ngrains_per_wind_max;
  const bool means = ctx.program().reaction_coordinate;
  // Every rank contributes its windows' columns and zeros elsewhere, so the sums gather them.
  Array1<int> ref, ref_red;
  Array2<double> Tw, Tw_red, TTF, TTF_red, EV, EV_red;
  Array1<double> time, time_red;
  allocate_or_stop(ctx, "ref", [&] { ref.assign(nwind, 0); });
  // Each column has the length of the widest window, which lets one reduction carry windows of
  // different sizes. The unused tail of a shorter column stays zero and is dropped when rank 0
  // unpacks it.
  allocate_or_stop(ctx, "Tw", [&] { Tw.assign(G, nwind, 0.0); });
  allocate_or_stop(ctx, "ref_red", [&] { ref_red.assign(nwind, 0); });
  allocate_or_stop(ctx, "Tw_red", [&] { Tw_red.assign(G, nwind, 0.0); });
  if (means) {
    allocate_or_stop(ctx, "TTF_red", [&] { TTF_red.assign(G, nwind, 0.0); });
    allocate_or_stop(ctx, "TTF_ave", [&] { TTF.assign(G, nwind, 0.0); });
    allocate_or_stop(ctx, "EV_red", [&] { EV_red.assign(G, nwind, 0.0); });
    allocate_or_stop(ctx, "EV_ave", [&] { EV.assign(G, nwind, 0.0); });
  }
  allocate_or_stop(ctx, "wind_time ", [&] {
    time.assign(nwind, 0.0);
    time_red.assign(nwind, 0.0);
  });
  // A window may be held by one rank only: if two ranks both brought window 3 with ref 2, the sum
  // would give ref 4 and doubled counts.
  for (const WindowResult& r : mine) {
    ref(r.w) = r.ref;
    time(r.w) = r.seconds;
    for (int k = 1; k <= r.relative_counts.size(); ++k) Tw(k, r.w) = r.relative_counts(k);
    if (means) {
      for (int k = 1; k <= r.mean_frequency.size(); ++k) TTF(k, r.w) = r.mean_frequency(k);
      for (int k = 1; k <= r.mean_energy.size(); ++k) EV(k, r.w) = r.mean_energy(k);
    }
  }
  const int cells = static_cast<int>(Tw.a.size());
  // MPI matches collective calls by their order, so all ranks must make these reductions in the
  // same sequence and agree on means. A rank that skipped one would pair its next call with the
  // wrong array or hang.
  MPI_Reduce(ref.data1(), ref_red.data1(), nwind, MPI_INT, MPI_SUM, 0, MPI_COMM_WORLD);
  MPI_Reduce(Tw.a.data(), Tw_red.a.data(), cells, MPI_DOUBLE, MPI_SUM, 0, MPI_COMM_WORLD);
  if (means) {
    MPI_Reduce(TTF.a.data(), TTF_red.a.data(), cells, MPI_DOUBLE, MPI_SUM, 0, MPI_COMM_WORLD);
    MPI_Reduce(EV.a.data(), EV_red.a.data(), cells, MPI_DOUBLE, MPI_SUM, 0, MPI_COMM_WORLD);
  }
  MPI_Reduce(time.data1(), time_red.data1(), nwind, MPI_DOUBLE, MPI_SUM, 0, MPI_COMM_WORLD);

  std::vector<WindowResult> all;
  // The other ranks may leave only here, after taking part in all the reductions.
  if (ctx.rank != 0) return all;
  all.resize(static_cast<std::size_t>(nwind));
  for (int w = 1; w <= nwind; ++w) {
    WindowResult& r = all[static_cast<std::size_t>(w - 1)];
    const int npw = layout.window(w).ngrains_per_wind;
    // The replica number is not among the reduced values, so each gathered result keeps the
    // default 1 until a caller sets it.
    r.w = w;
    r.ref = ref_red(w);
    r.seconds = time_red(w);
    allocate_or_stop(ctx, "Tw_red", [&] { r.relative_counts.assign(npw, 0.0); });
    for (int k = 1; k <= npw; ++k) r.relative_counts(k) = Tw_red(k, w);
    if (means) {
      allocate_or_stop(ctx, "TTF_red", [&] {
        r.mean_frequency.assign(npw, 0.0);
        r.mean_energy.assign(npw, 0.0);
      });
      for (int k = 1; k <= npw; ++k) {
        r.mean_frequency(k) = TTF_red(k, w);
        r.mean_energy(k) = EV_red(k, w);
      }
    }
  }
  return all;
}

bool report_window_load(const RunContext& ctx, const std::vector<WindowResult>& windows) {
  if (windows.empty()) return false;
  double tmin = windows.front().seconds, tmax = windows.front().seconds;
  for (const WindowResult& r : windows) {
    if (r.seconds < tmin) tmin = r.seconds;
    if (r.seconds > tmax) tmax = r.seconds;
  }
  // Exactly three times is still accepted: 10 s against 30 s gives no warning, 10 s against 31 s
  // does. The negated form also returns false when the comparison involves a not-a-number.
  if (!(tmax > 3.0 * tmin)) return false;
  const std::string stars(45, '*');
  const std::string blank = "***                                       ***";
  write_records(ctx, ctx.program().load_warning_to,
                {{stars},
                 {blank},
                 {"*** WARNING :  WINDOWS LOAD IS UNBALANCED ***"},
                 {"*** for a better performance you should   ***"},
                 {"*** modify the keyword 'windows balance'  ***"},
                 {blank},
                 {stars}});
  return true;
}

int switch_index(const Array1<double>& T, int C, int A, double dE, int s_prev) {
  // Too narrow an overlap to compare slopes: keep the previous switch while it still lies in
  // this window's overlap, otherwise meet at the chunk boundary.
  if (A <= 1) return s_prev <= A ? s_prev : 0;
  int s = 1;
  double dmin = 0.0;
  // Stopping at A - 1 keeps the k + 1 reads inside the window: with C = 20 and A = 5 the last pass
  // reads T(25), the window's last grain.
  for (int k = 1; k <= A - 1; ++k) {
    const double upper = std::log((T(C + k + 1) - T(C + k)) / dE) / dE;
    const double lower = std::log((T(k + 1) - T(k)) / dE) / dE;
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

JoinedCurve make_joined_curve(const RunContext& ctx, const WindowLayout& layout) {
  const int L = layout.joined_grains();
  JoinedCurve c;
  allocate_or_stop(ctx, "Ttot", [&] { c.counts.assign(L, 0.0); });
  // Both mean curves get full length even for a program without a reaction coordinate; they then
  // simply stay zero.
  allocate_or_stop(ctx, "TTFtot", [&] { c.mean_frequency.assign(L, 0.0); });
  allocate_or_stop(ctx, "EVtot", [&] { c.mean_energy.assign(L, 0.0); });
  return c;
}

JoinedCurve join_windows(const RunContext& ctx, const WindowLayout& layout, std::vector<WindowResult> windows,
                         JoinMode mode) {
  std::vector<std::span<double>> counts;
  std::vector<int> refs;
  // The spans point into the counts of the by-value windows, so what the chain does to them is
  // what splice_windows later reads. The count arrays must not be resized or moved while the spans
  // are in use.
  for (WindowResult& r : windows) {
    Array1<double>& T = r.relative_counts;
    counts.push_back(T.size() > 0 ? std::span<double>(T.data1(), static_cast<std::size_t>(T.size()))
                                  : std::span<double>());
    refs.push_back(r.ref);
  }
  ChainResult chain = chain_windows(layout, mode, counts, refs);
  std::vector<Record> records;
  for (const std::string& text : join_warning_message(chain, layout)) records.push_back({text});
  // A replica after the first says which it is.
  const int replica = windows.empty() ? 1 : windows.front().replica;
  const bool fatal = chain.fatal();
  // The heading is added only when there is something to head, so a replica without findings
  // writes no records.
  if (replica > 1 && (fatal || !records.empty()))
    records.insert(records.begin(), Record{"Replica " + std::to_string(replica) + " of the walk:"});
  for (const JoinFinding& f : chain.findings) {
    if (!f.fatal()) continue;
    // The run ends here: the warnings of the joins below go to the report with the message.
    for (const std::string& text : fatal_join_message(f, layout)) records.push_back({text});
    // The first fatal finding ends the rank, and this call carries the warnings collected so far.
    // They are therefore written once, either here or by the console write below.
    stop_this_rank(ctx, {Channel::console, Channel::report}, records);
  }
  write_records(ctx, Channel::console, records);
  JoinedCurve out = splice_windows(ctx, layout, windows);
  out.chain = std::move(chain);
  return out;
}

JoinedCurve splice_windows(const RunContext& ctx, const WindowLayout& layout,
                           const std::vector<WindowResult>& windows) {
  const int nwind = layout.nwind();
  const bool means = ctx.program().reaction_coordinate;
  JoinedCurve out = make_joined_curve(ctx, layout);
  auto T = [&](int w) -> const Array1<double>& { return windows[static_cast<std::size_t>(w - 1)].relative_counts; };

  // Copies grains p+1 .. p+count of window w to grains n+1 .. n+count of the curve. Counts and
  // means move together so that they stay on the same grain.
  auto copy = [&](int n, int p, int count, int w) {
    const WindowResult& r = windows[static_cast<std::size_t>(w - 1)];
    for (int k = 1; k <= count; ++k) {
      out.counts(n + k) = r.relative_counts(p + k);
      if (means) {
        out.mean_frequency(n + k) = r.mean_frequency(p + k);
        out.mean_energy(n + k) = r.mean_energy(p + k);
      }
    }
  };

  // A lone window has no overlap to cut, so it is copied whole and splice_ends stays unassigned.
  if (nwind == 1) {
    copy(0, 0, layout.window(1).ngrains_per_wind, 1);
    return out;
  }

  allocate_or_stop(ctx, "record_Ttot_bookmark ", [&] { out.splice_ends.assign(nwind - 1, 0); });

  // A window contributes its grains p+1 .. C+s. When the switch grain of the window below lies
  // above C+s (an overlap wider than the chunk above it) the windows cannot be spliced without
  // repeating energy grains.
  auto check_splice = [&](int count, int w, int n) {
    // A count of 0 passes: the window below already covers this one's share, and nothing is
    // copied.
    if (count < 0 || n + count > out.counts.size())
      stop_this_rank(ctx, {Channel::console},
                     {{"*** Windows", w - 1, "and", w, "cannot be joined: the overlap of window", w - 1,
                       "reaches beyond the chunk of window", w, "; try with a narrower overlap ***"}});
  };

  // n is the number of curve grains filled so far, p the number of grains at the bottom of the
  // current window already supplied from below, and s the latest switch index.
  int n = 0, p = 0, s = 0;
  for (int w = 1; w <= nwind - 1; ++w) {
    const EnergyWindow& win = layout.window(w);
    const int A = win.ngrains_to_add;
    const int C = win.ngrains_per_chunk;
    s = switch_index(T(w), C, A, layout.grid.dE, s);
    // Take three windows of 25 grains, 5 of them borrowed, with switches 3 and 2. Window 1 gives
    // 25 - 5 - 0 + 3 = 23 grains; window 2 skips its first 3 and gives 25 - 5 - 3 + 2 = 19, so n
    // reaches 42.
    const int count = win.ngrains_per_wind - A - p + s;
    if (w > 1) check_splice(count, w, n);
    if (count >= 1) {
      copy(n, p, count, w);
      n += count;
    }
    out.splice_ends(w) = n;
    // The s grains taken past this window's chunk are the first s grains of the next window, which
    // must skip them or those energies would appear twice.
    p = s;
  }
  // The last window has no successor, so it keeps its borrowed grains too. In the example above it
  // gives 25 - 2 = 23 grains and the curve ends at 65, three chunks of 20 plus 5.
  const int count = layout.window(nwind).ngrains_per_wind - p;
  check_splice(count, nwind, n);
  copy(n, p, count, nwind);
  return out;
}

}  // namespace tq
