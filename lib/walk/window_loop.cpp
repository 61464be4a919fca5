#include "walk/window_loop.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "common/clock.h"
#include "common/format.h"
#include "common/job.h"
#include "common/output_names.h"
#include "common/read_file.h"

namespace tq {

int walking_rank(const WindowLayout& layout, const WalkUnit& u, int nprocs) {
  return nprocs > 0 ? unit_rank(layout, u) % nprocs : 0;
}

std::vector<int> stood_in_ranks(int nwind, int replicas, int rank, int nprocs) {
  std::vector<int> ranks;
  for (int v = rank; v < nwind * replicas; v += (nprocs > 0 ? nprocs : 1)) ranks.push_back(v);
  return ranks;
}

std::string walk_log_name(int nwind, int v) {
  const int replica = v / nwind + 1, owner = v % nwind;
  return rank_log_name(owner, replica);
}

std::vector<WalkUnit> walked_units(const WindowLayout& layout, int replicas, int rank, int nprocs) {
  std::vector<WalkUnit> us;
  for (int r = 1; r <= replicas; ++r)
    for (int w = 1; w <= layout.nwind(); ++w)
      if (walking_rank(layout, {r, w}, nprocs) == rank) us.push_back({r, w});
  return us;
}

namespace {

// The bytes of the rank's state file, or the reason they cannot be had. Only a regular file is
// read: a FIFO at the name would hold the resume for ever.
std::string read_state_bytes(const std::string& file, std::string& bytes) {
  FileBytes f = read_regular_file(file, std::numeric_limits<std::uint64_t>::max());
  switch (f.outcome) {
    case FileBytes::read:
      break;
    case FileBytes::cannot_open:
      if (f.error == ENOENT) return "there is no such file (a job resumed must have run as the same job before)";
      return std::string("it cannot be opened (") + std::strerror(f.error) + ")";
    case FileBytes::not_regular:
      return "it is " + f.kind + ", not a state file";
    case FileBytes::too_large:
    case FileBytes::cannot_read:
      return std::string("it cannot be read (") + std::strerror(f.error) + ")";
  }
  bytes = std::move(f.bytes);
  return {};
}

// The rank's saved progress, or the reason it cannot be used.
std::string read_progress(const RunContext& ctx, const WalkSaving& saving, const std::vector<WindowWalk>& walks,
                          std::vector<WindowProgress>& progress) {
  std::string bytes;
  if (std::string why = read_state_bytes(saving.file, bytes); !why.empty()) return why;
  return decode_walk_state(ctx, bytes, saving.identity, walks, progress);
}

// The windows this rank walks, each with its log (when this rank holds it) and seeds.
std::vector<WindowWalk> rank_walks(const RunContext& ctx, const WalkParameters& walk, const EnergyModel& energy,
                                   const ReactionCoordinate* reaction, const WindowLayout& layout,
                                   const std::map<int, std::ostream*>& logs, int replicas,
                                   const std::vector<std::int32_t>* replica_seeds) {
  std::vector<WindowWalk> walks;
  for (const WalkUnit& u : walked_units(layout, replicas, ctx.rank, ctx.nprocs)) {
    const int w = u.w;
    const auto log = logs.find(unit_rank(layout, u));
    std::ostream* out = log != logs.end() ? log->second : nullptr;
    WindowWalk ww = window_walk(ctx, walk, energy, reaction, layout, w, out);
    ww.replica = u.replica;
    ww.replica_seeds = replica_seeds;
    if (walk.addwrite == 1)
      ww.prologue = list_record({"I am rank number", layout.window(w).owner, "and I am computing window number ", w});
    walks.push_back(ww);
  }
  return walks;
}

// The windows and their grains in the identity of the job's state file.
void set_identity_windows(WalkIdentity& id, const std::vector<WindowWalk>& walks, const WindowLayout& layout) {
  id.windows.clear();
  id.grains.clear();
  for (const WindowWalk& ww : walks) {
    id.windows.push_back((ww.replica - 1) * layout.nwind() + ww.w);
    id.grains.push_back(ww.npw);
  }
}

}  // namespace

std::string resumable_state_problem(const RunContext& ctx, const WalkParameters& walk, const EnergyModel& energy,
                                    const ReactionCoordinate* reaction, const WindowLayout& layout,
                                    const WalkSaving& saving, int replicas) {
  const std::vector<WindowWalk> walks = rank_walks(ctx, walk, energy, reaction, layout, {}, replicas, nullptr);
  WalkSaving s = saving;
  set_identity_windows(s.identity, walks, layout);
  std::vector<WindowProgress> progress;
  return read_progress(ctx, s, walks, progress);
}

std::string state_file_identity_problem(const WalkSaving& saving) {
  std::string bytes;
  if (std::string why = read_state_bytes(saving.file, bytes); !why.empty()) return why;
  return check_walk_identity(bytes, saving.identity);
}

SavedState saved_state_of(const WalkSaving& saving) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::symlink_status(saving.file, ec);
  if (ec || !std::filesystem::exists(st)) return {};
  if (!std::filesystem::is_regular_file(st)) return {};
  std::string bytes;
  if (std::string why = read_state_bytes(saving.file, bytes); !why.empty()) return {SavedState::other, why};
  const std::string why = check_walk_identity(bytes, saving.identity);
  if (why.empty()) return {SavedState::resumable, {}};
  return {walk_state_of_input(bytes, saving.identity) ? SavedState::this_input : SavedState::other, why};
}

void stop_unless_every_rank_can_resume(const RunContext& ctx, const std::string& file, const std::string& why) {
  if (!why.empty())
    write_records(ctx, Channel::console, {{"FATAL: the walk cannot be resumed from " + file + ": " + why}});
  if (any_rank(!why.empty()))
    stop_every_rank(ctx, {Channel::console}, {{"FATAL: a state file of this job cannot be used; nothing was walked"}});
}

std::vector<WindowResult> run_windows(const RunContext& ctx, const WalkParameters& walk, const EnergyModel& energy,
                                      const ReactionCoordinate* reaction, const WindowLayout& layout,
                                      const std::map<int, std::ostream*>& logs, int threads, WalkSaving* saving,
                                      int replicas, const std::vector<std::int32_t>* replica_seeds) {
  std::vector<WindowWalk> walks = rank_walks(ctx, walk, energy, reaction, layout, logs, replicas, replica_seeds);

  WalkControl control;
  std::vector<WindowProgress> progress;
  bool save_failed = false;  // a save of the state file has failed (and been reported) before
  if (saving != nullptr) {
    set_identity_windows(saving->identity, walks, layout);
    if (saving->resume) {
      stop_unless_every_rank_can_resume(ctx, saving->file, read_progress(ctx, *saving, walks, progress));
      control.resume = &progress;
    }
    control.interrupt = saving->interrupt;
    control.save_every = saving->save_every;
    // The state file is written to a temporary and renamed over the last one, so a save that
    // fails leaves the last good state in place. While the walk goes on that only costs the
    // walk done since, should the job be stopped later: the walk is not given up for it, and the
    // console says so once. A save for a signal that is ending the walk must succeed.
    control.save = [&ctx, saving, &save_failed](const std::vector<const WindowProgress*>& all) {
      std::string bytes;
      allocate_or_stop(ctx, "state_file", [&] { bytes = encode_walk_state(saving->identity, all); });
      const std::string failed = write_state_file(saving->file, bytes);
      if (failed.empty()) return;
      if (saving->interrupt != nullptr && saving->interrupt->load())
        stop_this_rank(ctx, {Channel::console},
                       {{"FATAL: problem writing the state file " + failed},
                        {"The walk was stopped by a signal; a resume goes on from the state saved before, if any."}});
      if (!save_failed)
        write_records(ctx, Channel::console,
                      {{"WARNING: problem writing the state file " + failed},
                       {"The walk goes on; should it be stopped, a resume goes on from the state saved before, if "
                        "any. Later failures of this rank's saves are not reported."}});
      save_failed = true;
    };
  }
  std::vector<WindowWalkOutput> walked = walk_windows(ctx, walks, threads, saving != nullptr ? &control : nullptr);
  std::vector<WindowResult> results;
  for (std::size_t i = 0; i < walks.size(); ++i) {
    const double start = walked[i].start;
    results.push_back(finish_window(ctx, walk, layout, walks[i].w, walks[i].log, std::move(walked[i]), start));
    results.back().replica = walks[i].replica;
  }
  return results;
}

}  // namespace tq
