// Windows, ranks and threads chosen independently: any layout of W windows over P ranks of T
// threads gives the files of the job of W ranks of one thread, byte for byte apart from the
// time stamps and timings. Also the command-line options themselves.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "apps/job_runner.h"

namespace {

using namespace tq_test;

struct Program {
  std::string name, exe, input, fixture, first, second, checkpoint;
};

const Program kTallimor{"tallimor",    TQ_TALLIMOR,    "tallimor.dat", "tests/apps/data/small_ts.dat",
                        "SMALLTS.crp", "SMALLTS.qcrp", "small_ts.chk"};
const Program kQuorvelant{"quorvelant",    TQ_QUORVELANT,   "quorvelant.dat", "tests/apps/data/small_density.dat",
                          "SMALLMOL.dens", "SMALLMOL.qvib", "small_mol.chk"};

// The fixture with the rank logs' progress records switched on, so that the logs show every
// walker of every stage.
fs::path prepare(const Program& p, const std::string& name, const std::string& restart = "NOSTART") {
  fs::path dir = scratch_dir(name);
  std::string text = read_file(source_path(p.fixture));
  text = replace_all(text, "\n0\n0\nCOST", "\n1\n0\nCOST");  // addwrite 1
  text = replace_all(text, "NOSTART", restart);
  write_file(dir / p.input, text);
  return dir;
}

void expect_same_files(const fs::path& got, const fs::path& want) {
  ASSERT_EQ(files_of(got), files_of(want));
  for (const std::string& name : files_of(want))
    EXPECT_EQ(comparable(got / name), comparable(want / name)) << name << " differs from the one of " << want;
}

// (program, (W, P, T))
using Layout = std::tuple<const Program*, std::tuple<int, int, int>>;

class Layouts : public ::testing::TestWithParam<Layout> {};

TEST_P(Layouts, GiveTheFilesOfOneWindowPerRank) {
  const auto& [p, wpt] = GetParam();
  const auto& [W, P, T] = wpt;
  if (kSanitizerBuild && W * P * T > 16) GTEST_SKIP() << "whole jobs are slow under the sanitizers";
  const std::string tag = p->name + "_w" + std::to_string(W);
  const fs::path ref = prepare(*p, tag + "_reference");
  const JobResult r0 = run_job(p->exe, W, ref);
  ASSERT_EQ(r0.status, 0) << r0.output;
  const fs::path dir = prepare(*p, tag + "_p" + std::to_string(P) + "_t" + std::to_string(T));
  const JobResult r = run_job(p->exe, P, dir, "--windows " + std::to_string(W) + " --threads " + std::to_string(T));
  ASSERT_EQ(r.status, 0) << r.output;
  expect_same_files(dir, ref);
}

std::string layout_name(const ::testing::TestParamInfo<Layout>& info) {
  const Program* p = std::get<0>(info.param);
  const auto& [W, P, T] = std::get<1>(info.param);
  return p->name + "_W" + std::to_string(W) + "_P" + std::to_string(P) + "_T" + std::to_string(T);
}

INSTANTIATE_TEST_SUITE_P(WindowsRanksThreads, Layouts,
                         ::testing::Combine(::testing::Values(&kTallimor, &kQuorvelant),
                                            ::testing::Values(std::make_tuple(4, 4, 1), std::make_tuple(4, 1, 1),
                                                              std::make_tuple(4, 1, 4), std::make_tuple(4, 2, 2),
                                                              std::make_tuple(3, 1, 8), std::make_tuple(1, 1, 4))),
                         layout_name);

// The sparse step: any layout gives the files of one window per rank too; they are not those of
// the full step (another use of the random numbers), and the summary shows the step.
TEST(Layouts, TheSparseStepGivesTheFilesOfOneWindowPerRank) {
  for (const Program* p : {&kTallimor, &kQuorvelant}) {
    if (kSanitizerBuild && p == &kTallimor) continue;  // whole jobs are slow under the sanitizers
    const auto sparse = [&](const std::string& tag) {
      const fs::path dir = prepare(*p, p->name + "_sparse_" + tag);
      write_file(dir / p->input, read_file(dir / p->input) + "OPTIONS\n  STEP SPARSE\nEND\n");
      return dir;
    };
    const fs::path ref = sparse("reference");
    const JobResult r0 = run_job(p->exe, 4, ref);
    ASSERT_EQ(r0.status, 0) << r0.output;
    EXPECT_NE(read_file(ref / p->first).find("   STEP     SPARSE   line "), std::string::npos);
    const fs::path full = prepare(*p, p->name + "_sparse_full");
    ASSERT_EQ(run_job(p->exe, 4, full).status, 0);
    EXPECT_NE(comparable(full / p->checkpoint), comparable(ref / p->checkpoint));
    for (const auto& [P, T] : {std::pair{1, 4}, std::pair{2, 2}}) {
      SCOPED_TRACE(p->name + " on " + std::to_string(P) + " ranks of " + std::to_string(T) + " threads");
      const fs::path dir = sparse("p" + std::to_string(P) + "_t" + std::to_string(T));
      const JobResult r = run_job(p->exe, P, dir, "--windows 4 --threads " + std::to_string(T));
      ASSERT_EQ(r.status, 0) << r.output;
      expect_same_files(dir, ref);
    }
  }
}

// A restart from the checkpoint with --windows W on one rank is the restart of W ranks.
TEST(Layouts, RestartWithWindowsIsTheRestartOfThatManyRanks) {
  for (const Program* p : {&kTallimor, &kQuorvelant}) {
    const fs::path ref = prepare(*p, p->name + "_restart_reference");
    ASSERT_EQ(run_job(p->exe, 3, ref).status, 0);
    const fs::path dir = prepare(*p, p->name + "_restart_windows");
    fs::copy_file(ref / p->checkpoint, dir / p->checkpoint);
    write_file(ref / p->input, replace_all(read_file(ref / p->input), "NOSTART", "CHEKSTART"));
    write_file(dir / p->input, read_file(ref / p->input));
    const JobResult r0 = run_job(p->exe, 3, ref);
    ASSERT_EQ(r0.status, 0) << r0.output;
    const JobResult r = run_job(p->exe, 0, dir, "--windows 3");
    ASSERT_EQ(r.status, 0) << r.output;
    expect_same_files(dir, ref);
  }
}

// Options that cannot be obeyed stop the job at once with a message and a non-zero status,
// before any file is written; --help and --version end it with 0.
TEST(CommandLine, BadValuesStopBeforeAnyFileIsWritten) {
  struct Case {
    std::string args;
    int ranks;
    std::string message;  // part of the console text
    bool success;
  };
  const std::vector<Case> cases = {
      {"--windows 0", 0, "--windows: the number of windows must be a whole number of at least 1", false},
      {"--windows -2", 0, "--windows", false},
      {"--windows two", 0, "found \"two\"", false},
      {"--threads 0", 0, "--threads: the number of threads must be a whole number of at least 1", false},
      {"--threads 1.5", 0, "found \"1.5\"", false},
      {"--bogus", 0, "bogus", false},
      {"--windows 2", 3, "start at most as many ranks as windows", false},
      {"--windows 41", 0, "41 windows of the grid of 123 grains, an overlap of 30 % gives window 1 no grain of overlap",
       false},
      {"--replicas 0", 0, "--replicas: the number of replicas must be a whole number from 1 to 1000", false},
      {"--replicas 1001", 0, "found \"1001\"", false},
      {"--replicas many", 0, "found \"many\"", false},
      {"--windows 1 --replicas 2", 3,
       "--windows 1 with --replicas 2 gives 2 windows to walk, fewer than the 3 ranks of the job; start at most as "
       "many ranks as windows times replicas (2)",
       false},
      {"--help", 0, "--windows", true},
      {"--version", 0, "1.0.0", true},
  };
  for (const Program* p : {&kTallimor, &kQuorvelant}) {
    for (const Case& c : cases) {
      const fs::path dir = prepare(*p, p->name + "_options");
      const JobResult r = run_job(p->exe, c.ranks, dir, c.args);
      if (c.success)
        EXPECT_EQ(r.status, 0) << p->name << " " << c.args << ": " << r.output;
      else
        EXPECT_NE(r.status, 0) << p->name << " " << c.args << ": " << r.output;
      EXPECT_NE(r.output.find(c.message), std::string::npos) << p->name << " " << c.args << ": " << r.output;
      EXPECT_EQ(files_of(dir), std::set<std::string>{p->input}) << p->name << " " << c.args;
    }
  }
}

}  // namespace
