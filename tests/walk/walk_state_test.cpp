// A walk stopped at a step boundary and continued from its saved state, through the bytes of its
// state file, gives every bit of the walk that was never stopped; a state file that is damaged,
// cut short or of another job is refused with the reason.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "walk/walk_state.h"
#include "walk/walk_test_support.h"

namespace {

using namespace tq;
using namespace tq::testing_walk;

struct TwoWindows {
  std::unique_ptr<WalkSetup> setup;
  std::vector<WindowWalk> walks;
  std::ostringstream log2;
};

// Two windows of three anharmonic modes with the stage-1 means of a transition state and every
// progress record on.
std::unique_ptr<TwoWindows> two_windows(StepKind step = StepKind::Full) {
  auto t = std::make_unique<TwoWindows>();
  SetupParams p{
      {1000.0, 1500.0, 700.0}, {{1, 1, -10.0}, {1, 2, -4.0}, {2, 2, -6.0}, {3, 3, -3.0}}, 0.0, 2400.0, 100.0, 24};
  p.nwalkers = 3;
  p.addwrite = 1;
  t->setup = make_setup(p);
  t->setup->walk.step = step;
  WindowWalk w1 = t->setup->window();
  w1.prologue = " the first window's first record\n";
  WindowWalk w2 = w1;
  w2.w = 2;
  w2.lowbound = 2000.0;
  w2.upbound = 4400.0;
  w2.log = &t->log2;
  w2.log_rank = 0;
  w2.prologue = " the second window's first record\n";
  t->walks = {w1, w2};
  return t;
}

WalkIdentity identity() { return {"tallimor", 42, "TITLE", 2, 1, 1, 0, 3, 0, {1, 2}, {24, 24}}; }

std::string without_times(const std::string& log) {
  std::istringstream in(log);
  std::string line, out;
  while (std::getline(in, line))
    if (line.find("selection time") == std::string::npos) out += line + '\n';
  return out;
}

template <class T>
bool same_bits(const Array1<T>& a, const Array1<T>& b) {
  return a.size() == b.size() && std::memcmp(a.data1(), b.data1(), sizeof(T) * static_cast<std::size_t>(a.size())) == 0;
}

void expect_same(const std::vector<WindowWalkOutput>& got, const std::vector<WindowWalkOutput>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t w = 0; w < got.size(); ++w) {
    EXPECT_TRUE(same_bits(got[w].lng, want[w].lng)) << "ln g of window " << w + 1;
    EXPECT_TRUE(same_bits(got[w].visits, want[w].visits)) << "visits of window " << w + 1;
    EXPECT_TRUE(same_bits(got[w].mean_frequency, want[w].mean_frequency)) << "mean frequency of window " << w + 1;
    EXPECT_TRUE(same_bits(got[w].mean_energy, want[w].mean_energy)) << "mean energy of window " << w + 1;
    ASSERT_EQ(got[w].stages.size(), want[w].stages.size());
    for (std::size_t s = 0; s < got[w].stages.size(); ++s) EXPECT_EQ(got[w].stages[s].steps, want[w].stages[s].steps);
  }
}

std::atomic<bool> g_stop{false};
int g_stop_stage = 0;
// Stops the walk when walker 2 of window 2 starts the chosen stage (the others are then
// walking, waiting or finished in their own stage).
void stop_at_chosen_stage(int w, int k, int stage) {
  if (w == 2 && k == 2 && stage == g_stop_stage) g_stop.store(true);
}

// With either step: the sparse step's updated values are not saved; a walker stopped inside its
// stage takes them from scratch.
TEST(WalkState, ContinuedWalkGivesTheBitsOfTheWalkNeverStopped) {
  for (StepKind step : {StepKind::Full, StepKind::Sparse}) {
    auto ref = two_windows(step);
    const std::vector<WindowWalkOutput> whole = walk_windows(ref->setup->ctx, ref->walks, 2);
    const std::string log1 = ref->setup->log.str(), log2 = ref->log2.str();

    for (int stop_stage : {1, 9, 20}) {
      for (int threads : {1, 3}) {
        SCOPED_TRACE(::testing::Message() << "STEP " << step_kind_word(step) << ", stopped in stage " << stop_stage
                                          << " on " << threads << " threads");
        auto first = two_windows(step);
        for (WindowWalk& ww : first->walks) ww.before_stage = stop_at_chosen_stage;
        g_stop.store(false);
        g_stop_stage = stop_stage;
        std::string bytes;
        int saves = 0;
        WalkControl control;
        control.interrupt = &g_stop;
        control.save = [&](const std::vector<const WindowProgress*>& all) {
          bytes = encode_walk_state(identity(), all);
          ++saves;
        };
        EXPECT_THROW(walk_windows(first->setup->ctx, first->walks, threads, &control), WalkInterrupted);
        // Saved at the start, after every stage of either window, and when stopped.
        EXPECT_GE(saves, 2);

        auto second = two_windows(step);
        std::vector<WindowProgress> progress;
        ASSERT_EQ(decode_walk_state(second->setup->ctx, bytes, identity(), second->walks, progress), "");
        WalkControl go_on;
        go_on.resume = &progress;
        expect_same(walk_windows(second->setup->ctx, second->walks, threads, &go_on), whole);
        // The continued walk's logs hold every record of the walk never stopped.
        EXPECT_EQ(without_times(second->setup->log.str()), without_times(log1));
        EXPECT_EQ(without_times(second->log2.str()), without_times(log2));
      }
    }
  }
}

TEST(WalkState, SavesWithinStagesLeaveEveryBit) {
  auto ref = two_windows();
  const std::vector<WindowWalkOutput> whole = walk_windows(ref->setup->ctx, ref->walks, 1);
  auto t = two_windows();
  int saves = 0;
  WalkControl control;
  control.save_every = 1e-9;  // a save at every step boundary that ends 10000 steps
  control.save = [&](const std::vector<const WindowProgress*>&) { ++saves; };
  expect_same(walk_windows(t->setup->ctx, t->walks, 3, &control), whole);
  EXPECT_GT(saves, 1 + 2 * kStages);  // more than at the start and the ends of stages
}

TEST(WalkState, DamagedShortOrForeignFilesAreRefused) {
  auto t = two_windows();
  std::string bytes;
  WalkControl control;
  g_stop.store(false);
  g_stop_stage = 3;
  for (WindowWalk& ww : t->walks) ww.before_stage = stop_at_chosen_stage;
  control.interrupt = &g_stop;
  control.save = [&](const std::vector<const WindowProgress*>& all) { bytes = encode_walk_state(identity(), all); };
  EXPECT_THROW(walk_windows(t->setup->ctx, t->walks, 1, &control), WalkInterrupted);

  auto refused = [&](const std::string& b, const WalkIdentity& id) {
    auto again = two_windows();
    std::vector<WindowProgress> progress;
    return decode_walk_state(again->setup->ctx, b, id, again->walks, progress);
  };
  EXPECT_EQ(refused(bytes, identity()), "");
  std::string flipped = bytes;
  flipped[flipped.size() / 2] ^= 0x10;
  EXPECT_EQ(refused(flipped, identity()), "its checksum is wrong (the file is damaged)");
  EXPECT_EQ(refused(bytes.substr(0, bytes.size() - 9), identity()), "it is truncated");
  EXPECT_EQ(refused(bytes.substr(0, 10), identity()), "it is truncated");
  EXPECT_EQ(refused("not a state file at all", identity()), "it is not a state file of a walk");

  struct Case {
    void (*change)(WalkIdentity&);
    std::string reason;
  };
  const std::vector<Case> cases = {
      {[](WalkIdentity& id) { id.program = "quorvelant"; }, "it was written by tallimor (this job: quorvelant)"},
      // The step before the input, whose text a changed STEP keyword changes too.
      {[](WalkIdentity& id) {
         id.step = StepKind::Sparse;
         id.input_hash = 43;
       },
       "it was walked with STEP FULL (this job: STEP SPARSE)"},
      {[](WalkIdentity& id) { id.input_hash = 43; }, "another input file"},
      {[](WalkIdentity& id) { id.nwind = 3; }, "it belongs to a job of 2 windows (this job: 3)"},
      {[](WalkIdentity& id) { id.nprocs = 2; }, "it belongs to a job of 1 ranks (this job: 2)"},
      {[](WalkIdentity& id) { id.rank = 1; }, "it is the state of rank 0 (this job: 1)"},
      {[](WalkIdentity& id) { id.nwalkers = 4; }, "its windows or walkers are not those of this job"},
  };
  for (const Case& c : cases) {
    WalkIdentity id = identity();
    c.change(id);
    EXPECT_NE(refused(bytes, id).find(c.reason), std::string::npos) << c.reason << ": " << refused(bytes, id);
  }
}

// The CRC-32 of the file's body (reflected, polynomial 0xEDB88320), written out here.
std::uint32_t crc32_of(const std::string& bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

// A state file of version 1, which held no step, was walked by the full step: it is resumed as
// such, and refused for the sparse one.
TEST(WalkState, FilesOfTheFormatBeforeTheStepAreThoseOfTheFullStep) {
  auto t = two_windows();
  std::string bytes;
  WalkControl control;
  g_stop.store(false);
  g_stop_stage = 3;
  for (WindowWalk& ww : t->walks) ww.before_stage = stop_at_chosen_stage;
  control.interrupt = &g_stop;
  control.save = [&](const std::vector<const WindowProgress*>& all) { bytes = encode_walk_state(identity(), all); };
  EXPECT_THROW(walk_windows(t->setup->ctx, t->walks, 1, &control), WalkInterrupted);
  // The file of version 1: the magic, the version, the length, the body without the step (the
  // last field of the identity) and its checksum.
  const std::size_t head = 8 + 4 + 8;
  const std::string id_only = encode_walk_state(identity(), {});
  const std::size_t step_at = id_only.size() - head - 4 - 4;  // the identity's last field, in the body
  std::string body = bytes.substr(head, bytes.size() - head - 4);
  body.erase(step_at, 4);
  std::string old(bytes.substr(0, 8));
  const std::uint32_t version = 1;
  const std::uint64_t length = body.size();
  const std::uint32_t crc = crc32_of(body);
  old.append(reinterpret_cast<const char*>(&version), 4);
  old.append(reinterpret_cast<const char*>(&length), 8);
  old += body;
  old.append(reinterpret_cast<const char*>(&crc), 4);

  auto again = two_windows();
  std::vector<WindowProgress> progress;
  ASSERT_EQ(decode_walk_state(again->setup->ctx, old, identity(), again->walks, progress), "");
  WalkIdentity sparse = identity();
  sparse.step = StepKind::Sparse;
  EXPECT_EQ(check_walk_identity(old, sparse), "it was walked with STEP FULL (this job: STEP SPARSE)");
  EXPECT_EQ(check_walk_identity(old, identity()), "");
  // The file of the present format for comparison, and one of a version to come.
  EXPECT_EQ(check_walk_identity(bytes, identity()), "");
  std::string later = bytes;
  later[8] = 3;
  EXPECT_EQ(check_walk_identity(later, identity()), "it is of format version 3, this program reads versions 1 to 2");
}

}  // namespace
