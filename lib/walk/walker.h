#pragma once
// The Wang-Landau walkers of one energy window.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/arrays.h"
#include "common/context.h"
#include "modes/energy.h"
#include "modes/incremental_energy.h"
#include "modes/move_sampler.h"
#include "modes/random.h"
#include "modes/reaction.h"
#include "walk/walk_input.h"
#include "walk/windows.h"

namespace tq {

inline constexpr int kStages = 21;                     // stages per window, ln f halved after each
inline constexpr int kFlatnessInterval = 10000;        // steps between flatness tests
inline constexpr std::int32_t kStepWrap = 2000000000;  // the step counter restarts here

// A stage of a window that runs longer than this many seconds gets a progress line on the
// console, and another after each further interval, until it ends.
inline constexpr double kProgressInterval = 30.0;

// What the walkers of a window show of the stage they walk, for its progress lines: each
// walker's steps so far and the flatness of its histogram at its last flatness test, written by
// the walker at every test. Nothing the walk computes reads it.
struct StageProgress {
  struct Slot {
    std::atomic<std::int64_t> steps{0};
    std::atomic<double> flatness{-1.0};  // negative until the walker's first test of the stage
  };
  std::unique_ptr<Slot[]> slots;  // walker k at k - 1
  int walkers = 0;
  std::atomic<int> stage{0};       // the stage walked; 0 while the window is not walking
  std::atomic<double> began{0.0};  // wall-clock time the stage began
};

// What the walk of window w reads: the window, the walk parameters and the model of the coupled
// modes, all read-only while walkers move.
struct WindowWalk {
  int w = 0;
  // The replica of the walk this window belongs to (1: the walk itself), and the seeds of the
  // walkers of the other replicas (replica_seeds, indexed by replica, window and walker).
  int replica = 1;
  int nwind = 1;
  const std::vector<std::int32_t>* replica_seeds = nullptr;
  double lowbound = 0.0, upbound = 0.0;  // energy range, both ends inclusive
  double dE = 0.0;                       // grain size
  int npw = 0;                           // ngrains_per_wind(w): the window's own grains
  double p = 0.0;                        // move probability of one quantum number
  // How the walkers step, and the proposal of the sparse step (null with the full one).
  StepKind step = StepKind::Full;
  std::shared_ptr<const MoveSampler> moves;
  double flatness = 0.0;
  int addwrite = 0;
  int seedmod = 0;
  int nwalkers = 0;
  const EnergyModel* energy = nullptr;
  // The reaction coordinate of a transition state: the walkers sum the second-order energy and
  // the effective frequency per grain in stage 1. Null in the density program.
  const ReactionCoordinate* reaction = nullptr;
  bool integer_limit_log = false;  // the "Integer limit exceeded!" record of the rank log
  // The log of the window's records, and the rank its records name: the rank that owns the
  // window in the layout of one window per rank.
  std::ostream* log = nullptr;
  int log_rank = 0;
  // Set when the walk is to end early (another walker met a stop): the walkers look at it every
  // 10000 steps and give up their stage.
  const std::atomic<bool>* cancel = nullptr;
  // Set when the walkers are to stop at their next step boundary that ends 10000 steps (to save
  // the walk's progress, or because the job is being ended): they keep their state and can go on.
  const std::atomic<bool>* pause = nullptr;
  // The same when this is set (the job is being ended), or when the wall clock passes save_at.
  const std::atomic<bool>* interrupt = nullptr;
  const std::atomic<double>* save_at = nullptr;
  // Where the walkers show their progress (null: nowhere).
  StageProgress* progress = nullptr;
  // Records written to the window's log before its first stage.
  std::string prologue;
  // Called before each walker-stage with (window, walker, stage); lets a test change the order in
  // which the walkers of a walk finish.
  void (*before_stage)(int w, int k, int stage) = nullptr;
};

WindowWalk window_walk(const RunContext& ctx, const WalkParameters& walk, const EnergyModel& energy,
                       const ReactionCoordinate* reaction, const WindowLayout& layout, int w, std::ostream* log);

// One walker of a window. The stream, the quantum numbers, the current grain and ln g live for
// the whole walk of the window; the histogram, the counters and the stage-1 sums for one stage.
// Where a walker stands in the stage under way.
enum class WalkerPhase : std::int32_t { waiting = 0, walking = 1, finished = 2 };

// What the sparse step keeps of the state a walker stands on, besides the state itself (empty
// with the full step). The values follow `current` move by move and are recomputed from scratch
// at the start of every stage and at every flatness test: at those points, which are the
// points a walk is saved and continued at, they are a function of `current` (and of the window
// and the model) alone, so a state file need not hold them, and a walker given another state
// there (a resumed walk; an exchange of states between walkers) takes them from reset_sparse.
struct SparseStep {
  IncrementalEnergy values;  // energy and derivatives of `current`
  double coupling = 0.0;     // transition state: sum_k (q_k + 1/2) XI(k) of `current`
  // A decision whose updated value lies nearer than this to its edge (a grain edge, an end of
  // the window, the round-off guard of the energy, a zero derivative) is taken by the
  // evaluators from scratch instead, so that every decision is the full step's: 1e-8 of the
  // scale of the energies and derivatives met, far above the drift of the updated values.
  double margin = 0.0;
  double per_grain = 0.0;  // 1 / dE
  // Work space of a proposal: its moved modes and its derivatives.
  std::vector<ModeMove> moves;
  MovedDerivatives trial;
  // Figures of the walk so far, for its checks; nothing the walk computes reads them: the
  // largest difference between the updated energy and the one from scratch at a recomputation
  // (cm-1, and relative to the scale of the margin), and the proposals decided from scratch.
  double largest_drift = 0.0, largest_relative_drift = 0.0;
  std::int64_t decided_from_scratch = 0;
};

// The sparse step's updated energy had drifted beyond its margin from the value from scratch
// (which the margin makes impossible for any reasonable input): the walk cannot go on with it.
struct SparseDriftTooLarge {
  int w = 0, k = 0;
  double drift = 0.0, margin = 0.0;
};

// Walkers stand side by side in a vector and move on different threads: each starts a cache
// line of its own, so that one walker's step does not write the line of its neighbour.
struct alignas(64) Walker {
  int k = 0;  // walker number, 1..nwalkers
  WalkerPhase phase = WalkerPhase::waiting;
  RandomStream stream;
  Array1<int> trial, current;  // proposed and current (last accepted) quantum numbers
  EnergyScratch scratch;
  int grain = 0;       // the grain the walker stands on
  Array1<double> lng;  // ln g over the window's grains; common to all walkers after each stage
  // The stage.
  int stage = 1;
  double lnf = 1.0;
  Array1<std::int32_t> visits;                // histogram H of this stage
  Array1<double> frequency_sum, energy_sum;   // stage 1: sums (then means) per grain
  std::int32_t Nout = 0, Nrej = 0, Nacc = 0;  // moves out of the window or unbound, rejected, accepted
  std::int32_t nsteps = 0, nwraps = 0;
  bool flat = false;
  // Values of the current state: its energy by the selection rule, and for the stage-1 sums its
  // second-order energy and the effective frequency; they change only when a move is accepted.
  double E_current = 0.0, Ev_current = 0.0, frequency_current = 0.0;
  std::string log;  // rank-log records of this walker's stage, written in walker order
  SparseStep sparse;
};

// The steps of the walker's stage so far: its step counter and the wraps of it.
inline std::int64_t stage_steps(const Walker& wk) {
  return static_cast<std::int64_t>(wk.nsteps) + static_cast<std::int64_t>(kStepWrap) * wk.nwraps;
}

// A walker of window ww before its first stage: arrays sized to the window, zero.
Walker make_walker(const RunContext& ctx, const WindowWalk& ww, int k);

// min(0.25, 1/n), 1/n formed in single precision.
double move_probability(int n);

// Grain of energy E in a window: floor((E - lowbound)/dE) + 1, without the + 1 when E equals
// upbound exactly.
int grain_index(double E, double lowbound, double upbound, double dE);

// Histogram statistics as the flatness test takes them: the smallest visited count (starting
// from `start`), the sum of the visited counts (as a double) and their number.
struct HistogramStats {
  std::int64_t hmin = 0;
  double hsum = 0.0;
  int hcount = 0;
};
HistogramStats histogram_stats(const std::int32_t* H, int G);
HistogramStats histogram_stats(const std::int64_t* H, int G);
// Hmin / (Hsum / Hcount), the figure of the "Actual Flatness" and "H_flatness" records.
double flatness_ratio(const HistogramStats& h);

// Fills the walker's values of its current state (after the start-state search or at the start
// of a later stage): E_current and, for stage-1 sums, Ev_current and frequency_current.
void walker_current_values(const WindowWalk& ww, Walker& wk);

// The sparse step's values of the walker's current state from scratch (with the full step:
// nothing), with E_current, Ev_current and frequency_current as walker_current_values gives
// them. When `check` is set, first the drift of the updated values is measured, and a current
// state that the energy from scratch would place in another grain or outside throws
// SparseDriftTooLarge.
void reset_sparse(const WindowWalk& ww, Walker& wk, bool check = false);

// One Wang-Landau step of the walker: proposal, window, grain and unbound tests, acceptance, the
// one histogram and ln g raise of the grain stood on, the stage-1 sums, and every 10000 steps
// the flatness test and the step wrap. A state whose grain would lie beyond the window's
// ngrains_per_wind grains counts as outside. Returns whether the step ended 10000 steps (and so
// made the flatness test), the boundary at which a walker may stop and go on later. The window's
// step kind says how: the full step or the sparse one (which, every 10000 steps, also takes its
// values from scratch, and throws SparseDriftTooLarge should they have gone astray).
bool walk_step(const WindowWalk& ww, Walker& wk);

// What the walk of a window leaves for its finish.
// One finished stage of a window: the steps to flatness summed over its walkers and the
// seconds since the window's walk began.
struct StageFigure {
  int stage = 0;
  std::int64_t steps = 0;
  double seconds = 0.0;
};

struct WindowWalkOutput {
  Array1<double> lng;                          // the common ln g
  Array1<double> mean_frequency, mean_energy;  // stage-1 means over the walkers (transition state)
  Array1<std::int64_t> visits;                 // visits of every stage and walker
  std::vector<StageFigure> stages;
  double start = 0.0;  // wall-clock time the window's walk began
};

// A window's walk at a point it can be continued from: between two stages, or with walkers
// stopped at a step boundary inside a stage. Everything a walker does from there depends only on
// what is held here, so continuing gives the bits of the walk that was never stopped.
struct WindowProgress {
  int stage = 1;  // the stage under way; kStages + 1 once the window is done
  double lnf = 1.0;
  std::vector<Walker> walkers;
  WindowWalkOutput out;
  std::string log_text;  // the window's log records written so far
  int next_log = 0;      // walkers of the stage whose records have been written
  double seconds = 0.0;  // wall-clock seconds the window has walked
  bool done() const { return stage > kStages; }
};

// A window's walk before its first stage: its walkers and accumulators sized to the window, zero.
WindowProgress start_progress(const RunContext& ctx, const WindowWalk& ww);

// How a walk saves its progress and is continued.
struct WalkControl {
  // The windows' progress to continue from, one per window in the order given to walk_windows;
  // null: every window from its start.
  const std::vector<WindowProgress>* resume = nullptr;
  // Receives every window's latest point it can be continued from: when the walk starts, when a
  // window ends a stage, every save_every seconds within stages (all walkers stop at their next
  // step boundary for it) and when the walk is ended by `interrupt`.
  std::function<void(const std::vector<const WindowProgress*>&)> save;
  double save_every = 0.0;  // seconds; 0: only at the ends of stages
  // Set (by a signal) to end the walk: the walkers stop at their next step boundary, the progress
  // is saved, and walk_windows throws WalkInterrupted.
  const std::atomic<bool>* interrupt = nullptr;
  // Seconds a stage runs before its first progress line, and between its lines.
  double progress_every = kProgressInterval;
};

// The walk was ended by its control's interrupt, after its progress was saved.
struct WalkInterrupted {};

// Runs the 21 stages of every walker of each window on `threads` threads (this one among them).
// The walker-stages of all windows are shared out as they come: a window's next stage starts
// when all its walkers have finished the current one and have been combined, and a thread that
// is free takes a walker of any window. Everything a walker computes depends only on its own
// stream and state and on the window's common ln g, and the walkers are combined in walker
// order, so the results and each window's log are the same, bit for bit, for any number of
// threads, and for a walk continued from saved progress. A window's log records are written in
// walker order, each walker's as soon as those before it are written; one progress line per
// finished stage goes to the console, and a stage that runs longer than the control's
// progress_every (30 s without a control) gets a line with the steps so far and the flatness of
// its least flat walker after each such interval, from a thread of its own that only reads what
// the walkers show, so that the lines change no result. A stop met by a walker ends the walk and
// is rethrown here.
std::vector<WindowWalkOutput> walk_windows(const RunContext& ctx, const std::vector<WindowWalk>& windows, int threads,
                                           const WalkControl* control = nullptr);

// The walk of one window on this thread.
WindowWalkOutput walk_window(const RunContext& ctx, const WindowWalk& ww);

}  // namespace tq
