// --check: the input read and checked as a run does, what the run would do, and no file created
// or changed; and a program whose input is missing creates no file either.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "apps/job_runner.h"

namespace {

using namespace tq_test;

struct Program {
  std::string exe, input;
};
const Program kTallimor{TQ_TALLIMOR, "tallimor.dat"};
const Program kQuorvelant{TQ_QUORVELANT, "quorvelant.dat"};

TEST(Check, ExamplesAreCheckedAndNothingIsWritten) {
  struct Case {
    const Program* p;
    std::string input;
    int ranks;
    std::string args;
  };
  const std::vector<Case> cases = {
      {&kTallimor, "examples/ts-oh-ch4/tallimor.dat", 2, "--check"},
      {&kQuorvelant, "examples/water/quorvelant.dat", 0, "--check"},
      {&kQuorvelant, "examples/formaldehyde/quorvelant.dat", 2, "--check --windows 4 --threads 2"},
      {&kTallimor, "tests/apps/data/small_ts.dat", 0, "--check --replicas 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input + " " + c.args);
    const fs::path dir = scratch_dir("check");
    write_file(dir / c.p->input, read_file(source_path(c.input)));
    const auto before = contents(dir);
    const JobResult r = run_job(c.p->exe, c.ranks, dir, c.args);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(contents(dir), before) << "the directory must be left as it was";
    for (const char* part : {"Vibrational Frequencies (cm-1)", "--- END INPUT ---",
                             "What the run would do:", "Grain grid:", "Memory of rank 0 while it walks",
                             "Walk steps: at least", "The input is valid. Nothing was walked and no file was written."})
      EXPECT_NE(r.output.find(part), std::string::npos) << part << "\n" << r.output;
    EXPECT_EQ(r.output.find("stage  1/21"), std::string::npos) << "nothing is walked";
    EXPECT_EQ(r.output.find("WARNING: rank"), std::string::npos) << r.output;
  }
}

// A walk that needs more memory than the machine has is warned of by the check, which still
// finds the input valid: 100000 walkers over 50002 grains of water take some 170 GB.
TEST(Check, MemoryBeyondTheMachineIsWarnedOf) {
  std::string text = read_file(source_path("examples/water/quorvelant.dat"));
  text = replace_all(text, "\n4                        ! 19", "\n100000 ! 19");
  text = replace_all(text, "10.0 501 702 20000.0", "1.0 501 702 50000.0");
  const fs::path dir = scratch_dir("check_memory");
  write_file(dir / "quorvelant.dat", text);
  const JobResult r = run_job(TQ_QUORVELANT, 0, dir, "--check");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find(" Memory of rank 0 while it walks: about 171704.5 MB\n WARNING: rank 0 would hold while it "
                          "walks about 171704.5 MB, more than the "),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("the run would stop with \"*** Not enough memory ...***\", or be ended by the system."),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("The input is valid."), std::string::npos) << r.output;
}

// The window layout that --check shows is the one a run writes.
TEST(Check, TheLayoutShownIsTheLayoutARunWrites) {
  for (const Program* p : {&kTallimor, &kQuorvelant}) {
    const std::string fixture =
        read_file(source_path(p == &kTallimor ? "tests/apps/data/small_ts.dat" : "tests/apps/data/small_density.dat"));
    const fs::path run = scratch_dir("layout_run"), check = scratch_dir("layout_check");
    // Two small windows at the top of the grid, with room for their joins.
    const std::string text = replace_all(replace_all(fixture, "COST", "HIGH"), "\n30.0\n", "\n80.0\n");
    write_file(run / p->input, text);
    write_file(check / p->input, text);
    const JobResult walked = run_job(p->exe, 2, run);
    ASSERT_EQ(walked.status, 0) << walked.output;
    const JobResult r = run_job(p->exe, 2, check, "--check");
    ASSERT_EQ(r.status, 0) << r.output;
    std::string layout = read_file(run / "Windows_info.txt");
    // After the layout a run writes what only a walk knows: its warning on unbalanced windows
    // (which follows its timings) and the figures of the join.
    for (const std::string& after : {" " + std::string(45, '*'), std::string("\n Join of the windows")})
      layout = layout.substr(0, layout.find(after));
    EXPECT_NE(r.output.find(layout), std::string::npos) << layout << "\n---\n" << r.output;
  }
}

// A bad input stops a check with the run's own message and status, and leaves no file.
TEST(Check, BadInputsGiveTheMessageOfARunAndNoFile) {
  const std::string ts = read_file(source_path("tests/apps/data/small_ts.dat"));
  struct Case {
    std::string what, text, message;
  };
  const std::vector<Case> cases = {
      {"a number that is not one", replace_all(ts, "1500.0 -40.0", "1500.0 -4O.0"), "expected a real number"},
      {"a flatness that cannot be met", replace_all(ts, "\n0.8\n", "\n1.5\n"), "flatness"},
      {"an unknown VPT order", replace_all(ts, "VPT2", "VPT3"), "VPTx keyword not recognized"},
      {"a chekpoint named like the input", replace_all(ts, "small_ts.chk", "tallimor.dat"), "the input file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path run = scratch_dir("bad_run"), check = scratch_dir("bad_check");
    write_file(run / "tallimor.dat", c.text);
    write_file(check / "tallimor.dat", c.text);
    const JobResult a = run_job(TQ_TALLIMOR, 2, run);
    const auto before = contents(check);
    const JobResult b = run_job(TQ_TALLIMOR, 2, check, "--check");
    EXPECT_NE(a.status, 0);
    EXPECT_EQ(b.status, a.status);
    EXPECT_NE(a.output.find(c.message), std::string::npos) << a.output;
    EXPECT_NE(b.output.find(c.message), std::string::npos) << b.output;
    EXPECT_EQ(contents(check), before);
  }
}

// Windows that cannot be joined are found by a check, where a run finds them only after its walk.
TEST(Check, WindowsThatCannotBeJoinedAreFoundBeforeTheWalk) {
  const std::string text = replace_all(read_file(source_path("tests/apps/data/small_ts.dat")), "\n30.0\n", "\n0.0\n");
  const fs::path run = scratch_dir("join_run"), check = scratch_dir("join_check");
  write_file(run / "tallimor.dat", text);
  write_file(check / "tallimor.dat", text);
  const JobResult walked = run_job(TQ_TALLIMOR, 2, run);
  EXPECT_NE(walked.status, 0);
  EXPECT_NE(walked.output.find("*** Try with wider overlap ***"), std::string::npos) << walked.output;
  const auto before = contents(check);
  const JobResult r = run_job(TQ_TALLIMOR, 2, check, "--check");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("would walk and then stop with \"*** Try with wider overlap ***\": with 2 windows"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("stage  1/21"), std::string::npos);
  EXPECT_EQ(contents(check), before);
}

// A program started where its input file is missing creates no file, run or check.
TEST(Check, AMissingInputCreatesNoFile) {
  for (const Program* p : {&kTallimor, &kQuorvelant})
    for (const std::string args : {"", "--check"}) {
      const fs::path dir = scratch_dir("missing");
      const JobResult r = run_job(p->exe, 2, dir, args);
      EXPECT_NE(r.status, 0);
      EXPECT_NE(r.output.find(p->input + ": the input file cannot be opened"), std::string::npos) << r.output;
      EXPECT_TRUE(contents(dir).empty()) << p->exe << " " << args;
    }
}

}  // namespace
