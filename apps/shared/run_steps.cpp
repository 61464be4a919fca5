#include "run_steps.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/banner.h"
#include "common/interrupt.h"
#include "common/job.h"
#include "common/output_names.h"
#include "common/text.h"
#include "common/timestamp.h"
#include "export_steps.h"
#include "input/reader.h"
#include "input/summary.h"
#include "modes/energy.h"
#include "modes/tunnelling.h"
#include "results/replicas.h"
#include "separable/convolution.h"
#include "walk/window_loop.h"

namespace tq {

namespace {

// A file of the run that could not be created or written: this rank stops with the file's name
// and the reason on its console and, while it is open, the report.
[[noreturn]] void file_failure(const RunContext& ctx, const std::string& what, const std::string& problem) {
  stop_this_rank(ctx, {Channel::console, Channel::report}, {{"FATAL: " + what + " " + problem}});
}

void open_file(const RunContext& ctx, OutputFile& file, const std::string& name, OutputMode mode) {
  const std::string problem = file.open(name, mode);
  if (!problem.empty()) file_failure(ctx, "cannot create the file", problem);
}

// A file that failed is given up before the message is written: a temporary that filled the
// disk leaves room for the message in the report.
void check_file(const RunContext& ctx, OutputFile& file) {
  const std::string problem = file.check();
  if (problem.empty()) return;
  file.abandon();
  file_failure(ctx, "cannot write the file", problem);
}

void close_file(const RunContext& ctx, OutputFile& file) {
  const std::string problem = file.close();
  if (!problem.empty()) file_failure(ctx, "cannot write the file", problem);
}

// Where the header and the input summary end: what rank 0 has written so far reached its files.
void check_rank0_files(const RunContext& ctx, RunFiles& files) {
  for (OutputFile* f : {&files.windows_info, &files.states_table, &files.report, &files.thermo_table})
    check_file(ctx, *f);
}

// The windows asked for on the command line against the grid of the input, before any file is
// written. An input that cannot be read is left to the run, which reports it.
void check_window_count(const RunContext& ctx) {
  InputFile file;
  std::string reason;
  if (!load_input_file(file, std::string(ctx.program().input_file), reason)) return;
  const std::optional<RunInput> in = read_quietly(ctx, file);
  if (!in) return;
  const RunContext quiet = quiet_context(ctx);
  std::string problem;
  try {
    problem =
        window_layout_problem(set_up_windows(quiet, in->walk, size_grain_grid(quiet, in->grid)), in->walk.overlap);
  } catch (const RunStop&) {
    return;
  }
  if (!problem.empty())
    stop_every_rank(ctx, {Channel::console},
                    {{std::string(ctx.program().name) + ": --windows " + std::to_string(ctx.nwind) + ": " + problem}});
}

constexpr const char* kResumeOfARestart =
    "FATAL: --resume goes on with a walk, but the input restarts from the checkpoint file (CHEKSTART), which walks "
    "nothing";

// The input file, read by every rank. One that cannot be read stops every rank before any file
// is created, its reason said once: by rank 0, or, when rank 0 could read it and some other rank
// could not (a node that does not see the directory), by each of those, naming its rank.
void open_input_file(const RunContext& ctx, InputFile& file) {
  const std::string path(ctx.program().input_file);
  std::string reason;
  const bool failed = !load_input_file(file, path, reason);
  const bool root_failed = any_rank(ctx.rank == 0 && failed);
  if (!any_rank(failed)) return;
  if (failed && (ctx.rank == 0 || !root_failed))
    write_records(ctx, Channel::console,
                  {{path + ": the input file " + reason +
                    (ctx.rank == 0 ? std::string() : " (on rank " + std::to_string(ctx.rank) + ")")}});
  stop_every_rank(ctx, {}, {});
}

// The context of a check made before any file of the job is open: its messages go to the console
// alone.
RunContext console_only(const RunContext& ctx) {
  RunContext c = ctx;
  for (Channel ch :
       {Channel::rank_log, Channel::windows_info, Channel::states_table, Channel::report, Channel::thermo_table})
    c.attach(ch, nullptr);
  return c;
}

// The whole read sequence on a copy of the file, with the messages of `c`.
RunInput read_whole_input(const RunContext& c, const InputFile& file) {
  InputFile f = file;
  f.consumed = 0;
  RunInput in;
  read_title(c, f, in.text);
  read_comments(c, f, in.text);
  read_coupled_modes(c, f, in.modes);
  read_separable(c, f, in.modes.n, in.separable);
  read_run_parameters(c, f, in);
  derive_input_values(in);
  return in;
}

// Rank 0 reads the chekpoint files of a restart: one that cannot be used stops every rank with
// its message on the console. The layout is the run's own, made without a word.
// The chekpoint files of a restart, the walk's own and then its replicas', each of which must
// belong to the walk in the walk's own file.
JoinedCurves read_restart_chekpoints(const RunContext& ctx, const RunInput& in, const WindowLayout& layout) {
  JoinedCurves curves;
  std::uint64_t walk_records = 0;
  curves.push_back(read_checkpoint(ctx, checkpoint_header(in, 1), layout, &walk_records));
  for (int r = 2; r <= ctx.replicas; ++r)
    curves.push_back(read_checkpoint(ctx, checkpoint_header(in, r, walk_records), layout));
  return curves;
}

void check_restart_chekpoints(const RunContext& ctx, const RunInput& in) {
  bool refused = false;
  if (ctx.rank == 0) {
    const RunContext quiet = quiet_context(ctx);
    auto read_all = [&](const RunContext& c) {
      const WindowLayout layout = set_up_windows(quiet, in.walk, size_grain_grid(quiet, in.grid));
      (void)read_restart_chekpoints(c, in, layout);
    };
    try {
      read_all(quiet);
    } catch (const RunStop&) {
      refused = true;
    }
    if (refused) {
      try {
        read_all(console_only(ctx));
      } catch (const RunStop&) {}
    }
  }
  if (any_rank(refused)) stop_every_rank(ctx, {}, {});
}

// Everything that can refuse the job before it walks, checked before any file of the job is
// opened, so that a refused job leaves the directory as it was: the report, the rank logs and the
// window layout of a finished run are not cut to a header. The input and its checks, the VPT
// order, the chekpoint name and what stands at it, and for a restart the chekpoint files
// themselves. Each check is made quietly; one that refuses is made again with its messages on
// the console, where they are the messages the run would have met.
void refuse_before_any_file(const RunContext& ctx, const InputFile& file, const CommandLine& options) {
  const RunContext console = console_only(ctx);
  std::optional<RunInput> in = read_quietly(ctx, file);
  if (!in) in = read_whole_input(console, file);  // stops with the reader's messages
  if (ctx.program().reaction_coordinate) {
    bool refused = false;
    try {
      (void)apply_vpt_order(quiet_context(ctx), in->reaction);
    } catch (const RunStop&) {
      refused = true;
    }
    if (refused) (void)apply_vpt_order(console, in->reaction);
  }
  if (restart_requested(in->restart)) {
    if (options.resume) stop_every_rank(console, {Channel::console}, {{kResumeOfARestart}});
    check_restart_chekpoints(ctx, *in);
  } else {
    check_checkpoint_name(console, in->restart);
  }
}

}  // namespace

namespace {

// About how many bytes this rank holds while it walks its windows: each walker's state and the
// copy the walk keeps of it at its last point to go on from (and the bytes of the state file made
// from that), each window's figures, and the buffers of the reductions.
double walk_bytes(const RunContext& ctx, const RunInput& in, const WindowLayout& layout, int rank) {
  const bool ts = ctx.program().reaction_coordinate;
  const double n = in.modes.n, np = (in.modes.n + 7) / 8 * 8, NW = in.walk.nwalkers;
  double bytes = 0.0;
  for (const WalkUnit& u : walked_units(layout, ctx.replicas, rank, ctx.nprocs)) {
    const double npw = layout.window(u.w).ngrains_per_wind;
    double walker = 8.0 * n + 8.0 * (n + 1 + np) + 12.0 * npw + (ts ? 16.0 * npw : 0.0);
    // The sparse step's values of the state and of a proposal: v, three sets of derivatives and
    // the moved modes.
    if (in.walk.step == StepKind::Sparse) walker += 8.0 * (n + 1) + 8.0 * (3.0 * np + 2.0) + 8.0 * n;
    const double window = 8.0 * npw + (ts ? 16.0 * npw : 0.0);
    bytes += 3.0 * (NW * walker + window);
  }
  const double G = layout.ngrains_per_wind_max, W = layout.nwind();
  return bytes + (ts ? 6.0 : 2.0) * 8.0 * G * W;
}

// About how many bytes rank 0 holds after the walk: the joined curves of every replica, the
// tunnelling step, the convolution and the tables of each, and a torsion's matrices.
double after_walk_bytes(const RunContext& ctx, const RunInput& in, const WindowLayout& layout) {
  const double L = layout.joined_grains(), R = ctx.replicas;
  bool torsion = false, rotor = false;
  for (const SeparableDof& d : in.separable.dofs) {
    torsion = torsion || std::holds_alternative<SymmetricTorsion>(d.model) ||
              std::holds_alternative<NonRigidTorsion>(d.model);
    rotor = rotor || std::holds_alternative<ClassicalRotor>(d.model);
  }
  return R * (3.0 + 2.0) * 8.0 * L + 6.0 * 8.0 * L + (rotor ? 8.0 * L : 0.0) +
         (torsion ? 8.0 * (501.0 * 501.0 + 20.0 * 501.0) : 0.0);
}

std::string megabytes(double bytes) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f MB", bytes / 1048576.0);
  return b;
}

// The memory a process started here can have, and what sets it: the machine's physical memory,
// or less where this process's address-space limit (ulimit -v) or the memory limit of its control
// group (a batch job's) is lower. Zero bytes when none of them can be learnt.
struct MemoryLimit {
  double bytes = 0.0;
  std::string what;
};

MemoryLimit memory_limit() {
  MemoryLimit m;
  auto lower = [&m](double bytes, const char* what) {
    if (bytes > 0.0 && (m.bytes == 0.0 || bytes < m.bytes)) m = {bytes, what};
  };
  const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && page > 0)
    lower(static_cast<double>(pages) * static_cast<double>(page), "the memory of this machine");
  struct rlimit rl {};
  if (::getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
    lower(static_cast<double>(rl.rlim_cur), "the address-space limit of this process (ulimit -v)");
  // cgroup v2: the line "0::<path>" of /proc/self/cgroup names the group under /sys/fs/cgroup.
  std::ifstream groups("/proc/self/cgroup");
  for (std::string line; std::getline(groups, line);) {
    if (line.rfind("0::", 0) != 0) continue;
    std::ifstream max("/sys/fs/cgroup" + line.substr(3) + "/memory.max");
    std::string value;
    if (max >> value && value != "max") lower(std::strtod(value.c_str(), nullptr), "the memory limit of this job");
  }
  return m;
}

// --check: a warning for every figure of memory that the limit cannot hold.
void warn_of_memory(std::ostream& out, const std::vector<std::pair<std::string, double>>& needs) {
  const MemoryLimit limit = memory_limit();
  if (limit.bytes <= 0.0) return;
  for (const auto& [who, bytes] : needs) {
    if (bytes <= limit.bytes) continue;
    write_list(out, {"WARNING: " + who + " about " + megabytes(bytes) + ", more than the " + megabytes(limit.bytes) +
                     " of " + limit.what +
                     ": the run would stop with \"*** Not enough memory ...***\", or be "
                     "ended by the system. Fewer walkers (nwalkers) or fewer grains (a larger dE) need less."});
  }
}

}  // namespace

namespace {
std::string saved_walk_note(const RunContext& ctx, const InputFile& file, const CommandLine& options);
}  // namespace

void check_input_only(RunContext& ctx, const CommandLine& options) {
  const ProgramProfile& program = ctx.program();
  if (options.windows > 0) check_window_count(ctx);
  // Every message goes to the console, as a run writes it there; no file is open.
  RunContext c = ctx;
  for (Channel ch :
       {Channel::rank_log, Channel::windows_info, Channel::states_table, Channel::report, Channel::thermo_table})
    c.attach(ch, nullptr);
  RunInput in;
  InputFile file;
  open_input_file(c, file);
  read_title(c, file, in.text);
  check_export_title(c, title_stem(in.text), options);
  read_comments(c, file, in.text);
  read_coupled_modes(c, file, in.modes);
  read_separable(c, file, in.modes.n, in.separable);
  read_run_parameters(c, file, in);
  const std::string saved_walk = saved_walk_note(ctx, file, options);
  close_input(file);
  derive_input_values(in);
  // What a run checks after its summary and before its walk.
  if (program.reaction_coordinate) (void)apply_vpt_order(c, in.reaction);
  if (restart_requested(in.restart)) {
    if (options.resume) stop_every_rank(c, {Channel::console}, {{kResumeOfARestart}});
  } else {
    check_checkpoint_name(c, in.restart);
    // Windows that one per rank gives and that cannot be joined: the run finds it only after
    // its walk (with --windows the layout is checked before any run).
    if (options.windows == 0) {
      const RunContext quiet = quiet_context(ctx);
      const std::string problem =
          window_layout_problem(set_up_windows(quiet, in.walk, size_grain_grid(quiet, in.grid)), in.walk.overlap);
      if (!problem.empty())
        stop_every_rank(
            c, {Channel::console},
            {{"FATAL: the run would walk and then stop with \"*** Try with wider overlap ***\": " + problem}});
    }
  }
  if (ctx.rank != 0) return;

  // The summary as the report shows it, then the grid and the layout as the run writes them.
  RunContext show = c;
  show.attach(Channel::report, &ctx.out(Channel::console));
  write_input_summary(show, in);
  show.attach(Channel::report, nullptr);
  show.attach(Channel::windows_info, &ctx.out(Channel::console));
  const WindowLayout layout = set_up_windows(show, in.walk, size_grain_grid(show, in.grid));

  std::ostream& out = ctx.out(Channel::console);
  const GrainGrid& g = layout.grid;
  const int W = layout.nwind();
  const std::string rule(30, '-');
  write_list(out, {});
  write_list(out, {rule});
  write_list(out, {"What the run would do:"});
  write_list(out, {rule});
  write_list(out,
             {"Grain grid:", g.ngrains, "grains of", show_real(g.dE), "cm-1 from 0 to", show_real(g.Emax), "cm-1"});
  std::string how = std::to_string(W) + " windows (balance " + trimmed(in.walk.windows_balance) + ", overlap " +
                    show_real(in.walk.overlap) + " %) walked by " + std::to_string(ctx.nprocs) + " rank" +
                    (ctx.nprocs > 1 ? "s" : "") + " of " + std::to_string(ctx.threads) + " thread" +
                    (ctx.threads > 1 ? "s" : "");
  if (ctx.replicas > 1) how += ", each window in " + std::to_string(ctx.replicas) + " replicas";
  write_list(out, {how});
  char line[200];
  std::snprintf(line, sizeof line, "%8s %14s %14s %10s %10s %6s\n", "window", "lowbound", "upbound", "grains",
                "overlap", "rank");
  out << line;
  for (int w = 1; w <= W; ++w) {
    const EnergyWindow& e = layout.window(w);
    std::snprintf(line, sizeof line, "%8d %14.2f %14.2f %10d %10d %6d\n", w, e.lowbound, e.upbound, e.ngrains_per_wind,
                  e.ngrains_to_add, walking_rank(layout, {1, w}, ctx.nprocs));
    out << line;
  }
  if (restart_requested(in.restart)) {
    write_list(
        out, {"The run restarts from the checkpoint file " + checkpoint_file_name(in.restart) + " and walks nothing."});
  } else {
    std::vector<std::pair<std::string, double>> needs;
    double all_ranks = 0.0;
    for (int r = 0; r < ctx.nprocs; ++r) {
      const double bytes = walk_bytes(ctx, in, layout, r);
      write_list(out, {"Memory of rank", r, "while it walks: about " + megabytes(bytes)});
      needs.emplace_back("rank " + std::to_string(r) + " would hold while it walks", bytes);
      all_ranks += bytes;
    }
    // Ranks that share one machine share its memory.
    if (ctx.nprocs > 1)
      needs.emplace_back(
          "the " + std::to_string(ctx.nprocs) + " ranks, when they share one machine, would hold while they walk",
          all_ranks);
    warn_of_memory(out, needs);
    const long long least = static_cast<long long>(kStages) * in.walk.nwalkers * kFlatnessInterval * W * ctx.replicas;
    write_list(out, {"Walk steps: at least", static_cast<std::int64_t>(least),
                     "(" + std::to_string(kStages) + " stages x " + std::to_string(in.walk.nwalkers) + " walkers x " +
                         std::to_string(kFlatnessInterval) + " steps x " + std::to_string(W) + " windows" +
                         (ctx.replicas > 1 ? " x " + std::to_string(ctx.replicas) + " replicas" : std::string()) +
                         "; each stage walks until flat)"});
  }
  write_list(out, {"Memory of rank 0 after the walk: about " + megabytes(after_walk_bytes(ctx, in, layout))});
  warn_of_memory(out, {{"rank 0 would hold after the walk", after_walk_bytes(ctx, in, layout)}});
  if (!saved_walk.empty()) write_list(out, {saved_walk});
  write_list(out, {"The input is valid. Nothing was walked and no file was written."});
  out.flush();
}

namespace {

// The hash of the input's text that a state file carries.
std::uint64_t input_text_hash(const InputFile& file) {
  std::string text;
  for (const std::string& line : file.lines) text += line + '\n';
  return text_hash(text);
}

// The rank's state file and what identifies the job in it (the windows are filled in by the walk).
WalkSaving walk_saving(const RunContext& ctx, const RunInput& in) {
  WalkSaving saving;
  saving.file = walk_state_name(checkpoint_file_name(in.restart), ctx.rank);
  saving.identity = {std::string(ctx.program().name),
                     in.source_hash,
                     in.text.title,
                     ctx.nwind,
                     ctx.replicas,
                     ctx.nprocs,
                     ctx.rank,
                     in.walk.nwalkers,
                     in.walk.seedmod,
                     {},
                     {}};
  saving.identity.step = in.walk.step;
  return saving;
}

// What only the layout of the windows shows of the state files (the windows a rank walks, a state
// that no walk could leave), found before any file of the job is opened too. An unknown VPT order
// is left to its own check, which refuses the job.
void check_resumable_state(const RunContext& ctx, const RunInput& in, const WalkSaving& saving) {
  const RunContext quiet = quiet_context(ctx);
  std::optional<ReactionCoordinate> reaction;
  if (ctx.program().reaction_coordinate) {
    try {
      reaction = apply_vpt_order(quiet, in.reaction);
    } catch (const RunStop&) {
      return;
    }
  }
  const WindowLayout layout = set_up_windows(quiet, in.walk, size_grain_grid(quiet, in.grid));
  const EnergyModel energy = build_energy_model(in.modes);
  stop_unless_every_rank_can_resume(
      ctx, saving.file,
      resumable_state_problem(ctx, in.walk, energy, reaction ? &*reaction : nullptr, layout, saving, ctx.replicas));
}

std::string resume_command(const RunContext& ctx, const CommandLine& options);

// The saved walk that a job started without --resume finds under its chekpoint name, judged by
// every rank from its own state file, and by rank 0 from those of ranks the job does not have (a
// collective call).
struct SavedWalk {
  bool found = false;       // some state file is there
  bool this_input = false;  // some of them hold the stopped walk of this input
  bool resumable = false;   // every rank's can be resumed by this job as it is started
  std::string files;        // their names, for messages
  std::string reason;       // why this rank's cannot be resumed ("" when it can, or has none)
};

SavedWalk find_saved_walk(const RunContext& ctx, const WalkSaving& saving, const std::string& checkpoint) {
  const SavedState own = saved_state_of(saving);
  bool extra = false, extra_this_input = false;
  if (ctx.rank == 0) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(".", ec)) {
      const std::string name = e.path().filename().string();
      const std::string head = checkpoint + ".rank";
      int r = -1;
      if (name.rfind(head, 0) != 0 || std::sscanf(name.c_str() + head.size(), "%d", &r) != 1 || r < ctx.nprocs ||
          name != walk_state_name(checkpoint, r))
        continue;
      WalkSaving other = saving;
      other.file = name;
      const SavedState s = saved_state_of(other);
      extra = extra || s.kind != SavedState::none;
      extra_this_input = extra_this_input || s.kind == SavedState::this_input;
    }
  }
  SavedWalk w;
  w.found = any_rank(own.kind != SavedState::none || extra);
  w.this_input = any_rank(own.kind == SavedState::resumable || own.kind == SavedState::this_input || extra_this_input);
  w.resumable = !any_rank(own.kind != SavedState::resumable || extra);
  w.files = walk_state_name(checkpoint, 0) +
            (ctx.nprocs > 1 ? " ... " + walk_state_name(checkpoint, ctx.nprocs - 1) : std::string());
  w.reason = own.reason;
  return w;
}

// A job that would walk afresh over the saved walk of this very input stops before any file is
// opened, unless --fresh says that is meant: forgetting --resume would lose the walk. Every rank
// whose file could not be resumed as the job is started names it and why.
void stop_if_saved_walk_would_be_discarded(const RunContext& ctx, const InputFile& file, const CommandLine& options) {
  if (options.resume || options.fresh) return;
  std::optional<RunInput> quiet = read_quietly(ctx, file);
  if (!quiet || restart_requested(quiet->restart)) return;
  quiet->source_hash = input_text_hash(file);
  const std::string checkpoint = checkpoint_file_name(quiet->restart);
  const WalkSaving saving = walk_saving(ctx, *quiet);
  const SavedWalk saved = find_saved_walk(ctx, saving, checkpoint);
  if (!saved.this_input) return;
  if (!saved.reason.empty()) write_records(ctx, Channel::console, {{saving.file + ": " + saved.reason}});
  std::vector<Record> message = {{"FATAL: the walk of this input was stopped with its state saved (" + saved.files +
                                  "); a run without --resume would discard it."}};
  if (saved.resumable)
    message.push_back({"Resume it with: " + resume_command(ctx, options)});
  else
    message.push_back(
        {"It was saved by the job started otherwise that the lines above name: start that job again "
         "with --resume to go on with it,"});
  message.push_back({"or start a new walk, which discards it, with --fresh."});
  stop_every_rank(ctx, {Channel::console}, message);
}

// --check: what the run would do with the saved state under its chekpoint name, or "" (a
// collective call).
std::string saved_walk_note(const RunContext& ctx, const InputFile& file, const CommandLine& options) {
  if (options.resume) return "";
  std::optional<RunInput> quiet = read_quietly(ctx, file);
  if (!quiet || restart_requested(quiet->restart)) return "";
  quiet->source_hash = input_text_hash(file);
  const SavedWalk saved = find_saved_walk(ctx, walk_saving(ctx, *quiet), checkpoint_file_name(quiet->restart));
  if (!saved.found) return "";
  if (saved.this_input && !options.fresh)
    return "The run would stop: the walk of this input was stopped with its state saved (" + saved.files +
           "); give --resume to go on with it, or --fresh to walk afresh and discard it.";
  return "The run would discard the saved state under its chekpoint name (" + saved.files + ")" +
         (saved.resumable ? "; --resume would go on with it." : ", which this job cannot resume.");
}

// Rank 0, as a walk begins afresh: what it discards of a saved walk, on the console and the
// report, with the command that would have resumed it (a collective call).
void report_discarded_walk(const RunContext& ctx, const WalkSaving& saving, const std::string& checkpoint,
                           const CommandLine& options) {
  const SavedWalk saved = find_saved_walk(ctx, saving, checkpoint);
  if (!saved.found || ctx.rank != 0) return;
  std::vector<Record> note = {
      {std::string(44, '*')},
      {"Saved state of an earlier walk under this chekpoint name (" + saved.files + ") was found and is discarded:"}};
  if (saved.resumable)
    note.push_back(
        {"this run walks afresh, as --fresh asks; it would have been resumed with: " + resume_command(ctx, options)});
  else if (saved.this_input)
    note.push_back({"this run walks afresh, as --fresh asks; a job started otherwise saved it."});
  else
    note.push_back({"it cannot be resumed by this job" +
                    (saved.reason.empty() ? std::string() : " (" + saving.file + ": " + saved.reason + ")") + "."});
  note.push_back({std::string(44, '*')});
  write_records(ctx, Channel::console, note);
  write_records(ctx, Channel::report, note);
}

}  // namespace

RunInput read_run_input(RunContext& ctx, RunFiles& files, const CommandLine& options) {
  const ProgramProfile& program = ctx.program();
  const bool root = ctx.rank == 0;
  // An input file that is missing or cannot be read stops the job before any file is created.
  InputFile file;
  open_input_file(ctx, file);
  if (options.windows > 0) check_window_count(ctx);
  if (options.exports.any() || options.plot || options.resume) {
    if (std::optional<RunInput> quiet = read_quietly(ctx, file)) {
      if (options.exports.any() || options.plot) check_export_title(ctx, title_stem(quiet->text), options);
      // A resume whose state files are missing or of another job stops before the logs and the
      // report are opened, so that the files of the run before stay as they are.
      if (options.resume && !restart_requested(quiet->restart)) {
        quiet->source_hash = input_text_hash(file);
        const WalkSaving saving = walk_saving(ctx, *quiet);
        stop_unless_every_rank_can_resume(ctx, saving.file, state_file_identity_problem(saving));
        check_resumable_state(ctx, *quiet, saving);
      }
    }
  }
  refuse_before_any_file(ctx, file, options);
  stop_if_saved_walk_would_be_discarded(ctx, file, options);
  for (int v : stood_in_ranks(ctx.nwind, ctx.replicas, ctx.rank, ctx.nprocs)) {
    OutputFile& log = files.log_files.emplace_back();
    open_file(ctx, log, walk_log_name(ctx.nwind, v), OutputMode::InPlace);
    files.logs[v] = &log.stream();
  }
  ctx.attach(Channel::rank_log, files.logs.at(ctx.rank));
  if (root) {
    open_file(ctx, files.windows_info, std::string(kWindowsInfoName), OutputMode::InPlace);
    ctx.attach(Channel::windows_info, &files.windows_info.stream());
  }

  RunInput in;
  in.source_hash = input_text_hash(file);
  read_title(ctx, file, in.text);
  if (root) {
    const std::string stem = title_stem(in.text);
    // Each file takes its records as soon as it is open, so that the report has the message of a
    // file after it that cannot be made.
    open_file(ctx, files.states_table, stem + std::string(program.states_extension), OutputMode::Atomic);
    ctx.attach(Channel::states_table, &files.states_table.stream());
    open_file(ctx, files.report, std::string(program.report_file), OutputMode::InPlace);
    ctx.attach(Channel::report, &files.report.stream());
    open_file(ctx, files.thermo_table, stem + std::string(program.thermo_extension), OutputMode::Atomic);
    ctx.attach(Channel::thermo_table, &files.thermo_table.stream());
  }
  read_comments(ctx, file, in.text);
  if (root) write_report_header(ctx, in.text);
  read_coupled_modes(ctx, file, in.modes);
  read_separable(ctx, file, in.modes.n, in.separable);
  read_run_parameters(ctx, file, in);
  close_input(file);
  derive_input_values(in);
  if (root) {
    write_input_summary(ctx, in);
    check_rank0_files(ctx, files);
  }
  return in;
}

namespace {

// Seconds between two saves of the walk's state within a stage.
constexpr double kStateSaveSeconds = 300.0;

// The state files of this job's checkpoint name left by another job: each rank's own, and on
// rank 0 those of ranks this job does not have.
void remove_stale_state_files(const RunContext& ctx, const std::string& checkpoint) {
  const std::string own = walk_state_name(checkpoint, ctx.rank);
  std::remove(own.c_str());
  std::remove(temporary_name_of(own).c_str());
  if (ctx.rank != 0) return;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(".", ec)) {
    const std::string name = e.path().filename().string();
    const std::string head = checkpoint + ".rank";
    if (name.rfind(head, 0) != 0) continue;
    int r = -1;
    char tail[16] = {};
    if (std::sscanf(name.c_str() + head.size(), "%d%15s", &r, tail) != 2) continue;
    const std::string rest(tail);
    if (r >= ctx.nprocs && (rest == ".state" || rest == temporary_name_of(".state")))
      std::filesystem::remove(e.path(), ec);
  }
}

void remove_state_files(const RunContext& ctx, const std::string& checkpoint) {
  for (int r = 0; r < ctx.nprocs; ++r) {
    const std::string name = walk_state_name(checkpoint, r);
    std::remove(name.c_str());
    std::remove(temporary_name_of(name).c_str());
  }
}

// Rank 0, once a walk's chekpoint files are written: the files an earlier walk with more replicas
// left under this chekpoint name and title, which no longer go with the results: the replicas'
// chekpoint files <chk>.replica<r> and their temporaries, their logs Rank<o>.replica<r>.txt (r
// beyond this job's replicas) and, without replicas, the combined tables <title>.mean.<ext>.
void remove_stale_replica_files(const RunContext& ctx, const RunInput& in) {
  const std::string checkpoint = checkpoint_file_name(in.restart);
  const ProgramProfile& program = ctx.program();
  std::error_code ec;
  std::vector<std::filesystem::path> stale;
  for (const auto& e : std::filesystem::directory_iterator(".", ec)) {
    const std::string name = e.path().filename().string();
    int r = 0, o = 0;
    char tail[16] = {};
    const std::string head = checkpoint + ".replica";
    if (name.rfind(head, 0) == 0) {
      const std::string rest = name.substr(head.size());
      if (std::sscanf(rest.c_str(), "%d%15s", &r, tail) >= 1 && rest == std::to_string(r) + tail &&
          (std::string(tail).empty() || std::string(tail) == ".tmp") && r > ctx.replicas)
        stale.push_back(e.path());
    } else if (std::sscanf(name.c_str(), "Rank%d.replica%d%15s", &o, &r, tail) == 3 &&
               name == "Rank" + std::to_string(o) + ".replica" + std::to_string(r) + ".txt" && r > ctx.replicas) {
      stale.push_back(e.path());
    }
  }
  if (ctx.replicas == 1) {
    const std::string stem = title_stem(in.text) + ".mean";
    for (const std::string_view ext : {program.states_extension, program.thermo_extension})
      stale.push_back(stem + std::string(ext));
  }
  for (const auto& p : stale) std::filesystem::remove(p, ec);
}

// The command that resumes this job.
std::string resume_command(const RunContext& ctx, const CommandLine& options) {
  std::string cmd = "mpirun -np " + std::to_string(ctx.nprocs) + " " + std::string(ctx.program().name) + " --resume";
  if (options.windows > 0) cmd += " --windows " + std::to_string(options.windows);
  if (options.threads > 1) cmd += " --threads " + std::to_string(options.threads);
  if (options.replicas > 1) cmd += " --replicas " + std::to_string(options.replicas);
  std::string formats;
  for (const auto& [asked, word] : {std::pair{options.exports.csv, "csv"}, std::pair{options.exports.mess, "mess"},
                                    std::pair{options.exports.mesmer, "mesmer"}})
    if (asked) {
      if (!formats.empty()) formats += ',';
      formats += word;
    }
  if (!formats.empty()) cmd += " --export " + formats;
  if (options.plot) cmd += " --plot";
  return cmd;
}

}  // namespace

void close_run_files(const RunContext& ctx, RunFiles& files) {
  for (OutputFile& log : files.log_files) close_file(ctx, log);
  // Every table written out first, so that a full disk is found before any result is renamed.
  check_rank0_files(ctx, files);
  close_file(ctx, files.states_table);
  close_file(ctx, files.thermo_table);
  close_file(ctx, files.windows_info);
  close_file(ctx, files.report);
}

std::optional<JoinedCurves> walk_and_join(RunContext& ctx, RunFiles& files, const RunInput& in,
                                          const ReactionCoordinate* reaction, const WindowLayout& layout,
                                          const CommandLine& options, WalkFigures* figures) {
  check_checkpoint_name(ctx, in.restart);
  const EnergyModel energy = build_energy_model(in.modes);
  const std::string checkpoint = checkpoint_file_name(in.restart);
  WalkSaving saving = walk_saving(ctx, in);
  saving.resume = options.resume;
  saving.interrupt = &interrupt_flag();
  saving.save_every = kStateSaveSeconds;
  if (!options.resume) {
    report_discarded_walk(ctx, saving, checkpoint, options);
    remove_stale_state_files(ctx, checkpoint);
  }

  const std::vector<std::int32_t> seeds = replica_seeds(in.walk.seedmod, ctx.replicas, ctx.nwind, in.walk.nwalkers);
  std::vector<WindowResult> mine;
  {
    // A signal ends the walk after the state of every window is saved, and the job with it.
    const InterruptWatch watch;
    bool interrupted = false;
    try {
      mine =
          run_windows(ctx, in.walk, energy, reaction, layout, files.logs, ctx.threads, &saving, ctx.replicas, &seeds);
    } catch (const WalkInterrupted&) {
      interrupted = true;
    }
    // The rank logs end with the rank's windows.
    ctx.attach(Channel::rank_log, nullptr);
    for (OutputFile& log : files.log_files) close_file(ctx, log);
    files.log_files.clear();
    files.logs.clear();
    const bool all_here = wait_for_every_rank(&interrupt_flag(), 10.0);
    if (interrupted || !all_here || interrupt_flag().load())
      write_records(ctx, Channel::console,
                    {{"The walk was stopped by a signal; the state of rank " + std::to_string(ctx.rank) +
                      "'s windows is saved in " + saving.file}});
    if (!all_here) stop_this_rank(ctx, {Channel::console}, {}, kInterruptedStatus);
    if (any_rank(interrupted || interrupt_flag().load()))
      stop_every_rank(ctx, {Channel::console}, {{"Resume the walk with: " + resume_command(ctx, options)}},
                      Reporter::rank0, kInterruptedStatus);
  }
  if (ctx.rank == 0) {
    write_time_stamp(ctx.out(Channel::report));
    check_file(ctx, files.report);
  }
  // Each replica's windows reduced onto rank 0, joined and kept in its checkpoint file.
  // With the exports, the walk's own stage figures follow the reductions of its windows, while
  // every rank is still there.
  const bool gather = figures != nullptr && wants_walk_figures(options);
  JoinedCurves joined;
  std::uint64_t walk_records = 0;
  for (int r = 1; r <= ctx.replicas; ++r) {
    std::vector<WindowResult> of_replica;
    for (WindowResult& w : mine)
      if (w.replica == r) of_replica.push_back(std::move(w));
    std::vector<WindowResult> windows = reduce_windows(ctx, layout, of_replica);
    if (r == 1 && gather) figures->stages = reduce_stage_figures(ctx, layout, of_replica);
    if (ctx.rank != 0) continue;
    for (WindowResult& w : windows) w.replica = r;  // for the join's messages
    if (r == 1) report_window_load(ctx, windows);
    if (r == 1 && gather) figures->windows = windows;
    joined.push_back(join_windows(ctx, layout, windows, in.options.join));
    // Each replica's file records the walk it belongs to by the grain records of the walk's own.
    const std::uint64_t records =
        write_checkpoint(ctx, checkpoint_header(in, r, walk_records), layout.grid, joined.back());
    if (r == 1) walk_records = records;
  }
  if (ctx.rank != 0) return std::nullopt;
  // The walk is in the checkpoint files now.
  remove_state_files(ctx, checkpoint);
  remove_stale_replica_files(ctx, in);
  return joined;
}

void write_join_figures(const RunContext& ctx, RunFiles& files, const RunInput& in, const WindowLayout& layout,
                        const JoinedCurve& joined) {
  if (ctx.rank != 0) return;
  // The tables are written out first: a disk that they fill is reported before these records.
  check_rank0_files(ctx, files);
  const ChainResult& chain = joined.chain;
  std::ostream& report = ctx.out(Channel::report);
  for (const std::string& text : join_warning_message(chain, layout)) write_list(report, {text});
  for (Channel c : {Channel::windows_info, Channel::report}) {
    if (!ctx.has(c)) continue;
    if (chain.windows > 0)
      write_join_errors(ctx.out(c), chain);
    else
      write_no_join(ctx.out(c), in.restart.chekpoint_file);
  }
}

std::optional<JoinedCurves> restore_joined_curves(const RunContext& ctx, const RunInput& in, const WindowLayout& layout,
                                                  const CommandLine& options) {
  if (options.resume) stop_every_rank(ctx, {Channel::console, Channel::report}, {{kResumeOfARestart}});
  if (ctx.rank != 0) return std::nullopt;
  return read_restart_chekpoints(ctx, in, layout);
}

std::vector<StateTables> write_replica_results(const RunContext& ctx, const RunInput& in,
                                               const ReactionCoordinate* reaction, const GrainGrid& grid,
                                               const JoinedCurves& joined, const StateTables& first, double total_zpe) {
  const RunContext quiet = quiet_context(ctx);
  const bool ts = reaction != nullptr;
  // The partition functions sum over the grains the thermo table sums; the microcanonical tables
  // hold one grain fewer than the grid.
  const int thermo_grains = ts ? grid.ngrains : grid.ngrains - 1;
  const double Vf = ts ? reaction->Vf : 0.0, Vdiff = ts ? reaction->Vdiff : 0.0;
  std::vector<StateTables> tables{first};
  for (std::size_t r = 1; r < joined.size(); ++r) {
    const JoinedCurve& c = joined[r];
    // The replica's folds, quietly; one that stops (its counts beyond the range of a double where
    // the walk's were not) is done again aloud, after the replica is named, for its message.
    auto fold = [&](const RunContext& with) {
      Array1<double> counts = c.counts;
      if (ts)
        counts = accumulate_crp(with, *reaction, grid.dE, grid.ngrains, c.counts, c.mean_frequency, c.mean_energy)
                     .increments;
      return convolve_separable(with, in.separable, in.modes.zpe, grid.dE, grid.ngrains, std::move(counts));
    };
    ConvolvedCounts convolved;
    try {
      convolved = fold(quiet);
    } catch (const RunStop&) {
      RunContext aloud = ctx;
      for (Channel ch : {Channel::states_table, Channel::thermo_table, Channel::windows_info})
        aloud.attach(ch, nullptr);
      write_records(aloud, Channel::console, {{" Replica " + std::to_string(r + 1) + " of the walk:"}});
      write_records(aloud, Channel::report, {{" Replica " + std::to_string(r + 1) + " of the walk:"}});
      convolved = fold(aloud);
    }
    tables.push_back(state_tables(ctx, grid.dE, grid.ngrains, convolved.counts));
  }
  std::vector<std::vector<ThermalFunctions>> thermo;
  for (const StateTables& t : tables) thermo.push_back(thermal_rows(t, thermo_grains, grid.dE, Vf, Vdiff));
  const ReplicaStatistics stats = replica_statistics(tables, grid.ngrains - 1, thermo);
  write_replica_statistics(ctx.out(Channel::report), stats, grid);

  // The combined curve as result tables of their own.
  const ProgramProfile& program = ctx.program();
  const std::string stem = title_stem(in.text) + ".mean";
  OutputFile states, thermo_table;
  open_file(ctx, states, stem + std::string(program.states_extension), OutputMode::Atomic);
  open_file(ctx, thermo_table, stem + std::string(program.thermo_extension), OutputMode::Atomic);
  RunContext mean = ctx;
  mean.attach(Channel::states_table, &states.stream());
  mean.attach(Channel::thermo_table, &thermo_table.stream());
  mean.attach(Channel::report, nullptr);
  write_report_header(mean, in.text);
  for (Channel c : {Channel::states_table, Channel::thermo_table})
    write_list(mean.out(c), {"GEOMETRIC MEAN OVER", stats.replicas,
                             "INDEPENDENT REPLICAS OF THE WALK; THE RESULT FILES HOLD THE FIRST"});
  write_total_zpe(mean, total_zpe);
  write_results(mean, result_context(in, reaction, total_zpe), grid, combined_tables(tables));
  close_file(ctx, states);
  close_file(ctx, thermo_table);
  return tables;
}

CheckpointHeader checkpoint_header(const RunInput& in, int replica, std::uint64_t walk_records) {
  CheckpointHeader h;
  h.text = &in.text;
  h.grid = &in.grid;
  h.restart = &in.restart;
  h.file = replica_checkpoint_name(in.restart, replica);
  h.announce = replica == 1;
  h.replica = replica;
  h.walk_file = replica_checkpoint_name(in.restart, 1);
  h.walk_records = walk_records;
  return h;
}

ResultContext result_context(const RunInput& in, const ReactionCoordinate* reaction, double total_zpe) {
  return {&in.text, &in.grid, &in.modes, reaction, total_zpe};
}

}  // namespace tq
