// Walks ended on purpose part way (SIGTERM to the launcher, SIGKILL to one rank, a kill inside the
// write of a state file) and resumed with --resume leave the files of a walk never stopped, byte
// for byte apart from time stamps and timings; a resume from state files that do not belong to
// the job, are damaged or missing is refused before anything is walked.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "apps/job_runner.h"

namespace {

using namespace tq_test;

struct Program {
  std::string name, exe, input, fixture, checkpoint;
};

const Program kTallimor{"tallimor", TQ_TALLIMOR, "tallimor.dat", "tests/apps/data/small_ts.dat", "small_ts.chk"};
const Program kQuorvelant{"quorvelant", TQ_QUORVELANT, "quorvelant.dat", "tests/apps/data/small_density.dat",
                          "small_mol.chk"};

// The options block that chooses the sparse step.
const std::string kSparseStep = "OPTIONS\n  STEP SPARSE\nEND\n";

// The fixture on a finer grid, so that its walk lasts seconds, with every progress record on, and
// with the sparse step when asked.
fs::path prepare(const Program& p, const std::string& name, bool sparse = false) {
  fs::path dir = scratch_dir(name);
  std::string text = read_file(source_path(p.fixture));
  text = replace_all(text, "50.0 51 102 6000.0", "10.0 301 402 16000.0");
  text = replace_all(text, "\n0\n0\nCOST", "\n1\n0\nCOST");
  if (sparse) text += kSparseStep;
  write_file(dir / p.input, text);
  return dir;
}

// A job started in the background: mpirun (or the program itself for ranks = 0) in `dir`.
struct Background {
  pid_t pid = -1;
  int wait() {
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
};

Background start_job(const Program& p, int ranks, const fs::path& dir, const std::string& args,
                     const std::string& env = "") {
  std::string cmd = "cd '" + dir.string() + "' && exec env " + (env.empty() ? "" : env + " ");
  if (ranks > 0) cmd += std::string(TQ_MPIEXEC) + " --oversubscribe --bind-to none -np " + std::to_string(ranks) + " ";
  cmd += "'" + p.exe + "' " + args + " > console.txt 2>&1";
  setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 1);
  setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 1);
  Background b;
  b.pid = fork();
  if (b.pid == 0) {
    // Not part of the test program's own one-rank job.
    for (const char* v : {"OMPI_COMM_WORLD_SIZE", "OMPI_COMM_WORLD_RANK", "PMIX_RANK", "PMIX_NAMESPACE",
                          "OMPI_MCA_orte_ess_num_procs", "OMPI_MCA_ess", "OMPI_MCA_pmix", "PMIX_SERVER_URI2",
                          "PMIX_SERVER_URI3", "PMIX_SERVER_URI21", "OMPI_MCA_orte_hnp_uri"})
      unsetenv(v);
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return b;
}

// Waits until the console holds `text` (false after 60 s).
bool wait_for_console(const fs::path& dir, const std::string& text) {
  for (int i = 0; i < 6000; ++i) {
    if (read_file(dir / "console.txt").find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The processes of the program running in `dir`.
std::vector<pid_t> ranks_in(const Program& p, const fs::path& dir) {
  std::vector<pid_t> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    if (fs::read_symlink(e.path() / "cwd", ec) != fs::canonical(dir) || ec) continue;
    std::string comm = read_file(e.path() / "comm");
    while (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (comm == p.name) out.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return out;
}

// The CRC-32 (of zlib and PNG) that closes a state file.
std::uint32_t crc32_of(const std::string& bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

// A state file whose first window is said to hold `grains` grains, its checksum made right. The
// file: 8 bytes of magic, a 4-byte version, an 8-byte body length, the body, the checksum; the
// body opens with the job's identity: the program and the title as 8-byte lengths and their
// bytes around an 8-byte input hash, six 4-byte numbers, the number of windows and then each
// window with its grains.
std::string with_first_window_grains(std::string file, std::int32_t grains) {
  const std::size_t body = 20;
  std::uint64_t length = 0, text = 0;
  std::memcpy(&length, file.data() + 12, sizeof length);
  std::size_t at = body;
  std::memcpy(&text, file.data() + at, sizeof text);
  at += 8 + text + 8;
  std::memcpy(&text, file.data() + at, sizeof text);
  at += 8 + text + 6 * 4 + 4 + 4;
  std::memcpy(file.data() + at, &grains, sizeof grains);
  const std::uint32_t crc = crc32_of(file.substr(body, length));
  std::memcpy(file.data() + body + length, &crc, sizeof crc);
  return file;
}

std::vector<std::string> state_files(const fs::path& dir) {
  std::vector<std::string> out;
  for (const std::string& n : files_of(dir))
    if (n.find(".state") != std::string::npos) out.push_back(n);
  return out;
}

enum class Stop { term_launcher, kill_one_rank, kill_in_state_write };

struct Case {
  const Program* program;
  int ranks;
  std::string args;
  Stop stop;
  std::string name;
  bool sparse = false;  // STEP SPARSE
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.program->name << " " << c.name; }

class Resume : public ::testing::TestWithParam<Case> {};

TEST_P(Resume, GivesTheFilesOfTheWalkNeverStopped) {
  if (kSanitizerBuild) GTEST_SKIP() << "whole jobs are slow under the sanitizers";
  const Case& c = GetParam();
  const Program& p = *c.program;
  const fs::path ref = prepare(p, p.name + "_" + c.name + "_reference", c.sparse);
  const JobResult r0 = run_job(p.exe, c.ranks, ref, c.args);
  ASSERT_EQ(r0.status, 0) << r0.output;
  EXPECT_TRUE(state_files(ref).empty()) << "state files are removed after the join";

  const fs::path dir = prepare(p, p.name + "_" + c.name, c.sparse);
  if (c.stop == Stop::kill_in_state_write) {
    // The fifth write of a state file dies halfway: its temporary stays, the file before it stands.
    Background b = start_job(p, c.ranks, dir, c.args, "TQ_TEST_KILL_IN_STATE_WRITE=5");
    EXPECT_NE(b.wait(), 0);
  } else {
    Background b = start_job(p, c.ranks, dir, c.args);
    ASSERT_TRUE(wait_for_console(dir, "stage  4/21")) << read_file(dir / "console.txt");
    if (c.stop == Stop::term_launcher) {
      kill(b.pid, SIGTERM);
    } else {
      std::vector<pid_t> pids;
      for (int i = 0; i < 100 && pids.size() < static_cast<std::size_t>(std::max(c.ranks, 1)); ++i) {
        pids = ranks_in(p, dir);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ASSERT_FALSE(pids.empty());
      kill(pids.back(), SIGKILL);
    }
    const int status = b.wait();
    EXPECT_NE(status, 0);
    if (c.stop == Stop::term_launcher && c.ranks == 0) {
      EXPECT_EQ(status, 75);
    }
  }
  const std::string stopped = read_file(dir / "console.txt");
  ASSERT_FALSE(fs::exists(dir / p.checkpoint)) << "the walk must have been stopped part way: " << stopped;
  ASSERT_FALSE(state_files(dir).empty());
  // A signalled job says how to resume it; the options of that command are the ones that resume.
  std::string resume_args = c.args + " --resume";
  if (c.stop == Stop::term_launcher) {
    const std::string lead = "Resume the walk with: ";
    const std::size_t at = stopped.find(lead);
    ASSERT_NE(at, std::string::npos) << stopped;
    const std::string line = stopped.substr(at + lead.size(), stopped.find('\n', at) - at - lead.size());
    const std::size_t options = line.find(" --resume");
    ASSERT_NE(options, std::string::npos) << line;
    resume_args = line.substr(options);
  }

  const JobResult r = run_job(p.exe, c.ranks, dir, resume_args);
  ASSERT_EQ(r.status, 0) << r.output;
  ASSERT_EQ(files_of(dir), files_of(ref));
  for (const std::string& name : files_of(ref)) EXPECT_EQ(comparable(dir / name), comparable(ref / name)) << name;
}

std::vector<Case> cases() {
  std::vector<Case> out;
  for (const Program* p : {&kTallimor, &kQuorvelant}) {
    out.push_back({p, 0, "", Stop::term_launcher, "one_rank_term"});
    out.push_back({p, 3, "", Stop::term_launcher, "three_ranks_term"});
    out.push_back({p, 3, "", Stop::kill_one_rank, "three_ranks_kill"});
    out.push_back({p, 0, "--windows 3 --threads 3", Stop::term_launcher, "threads_term"});
    out.push_back({p, 2, "--windows 3 --threads 2", Stop::kill_in_state_write, "threads_kill_in_write"});
    out.push_back({p, 2, "--windows 2 --replicas 2 --threads 2", Stop::term_launcher, "replicas_term"});
    // The sparse step keeps no more than the full one in its state files: its updated values are
    // taken from scratch where a walk stops.
    out.push_back({p, 2, "--windows 3 --replicas 2 --threads 2", Stop::term_launcher, "sparse_term", true});
    out.push_back({p, 3, "", Stop::kill_one_rank, "sparse_kill", true});
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(StoppedWalks, Resume, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.program->name + "_" + info.param.name; });

// A resume whose state files cannot be used stops every rank before a step is walked, naming the
// file and what is wrong with it.
TEST(Resume, StateFilesThatDoNotBelongAreRefusedBeforeWalking) {
  if (kSanitizerBuild) GTEST_SKIP() << "whole jobs are slow under the sanitizers (the decoding is tested on its own)";
  for (const Program* pp : {&kTallimor, &kQuorvelant}) {
    const Program& p = *pp;
    const fs::path dir = prepare(p, p.name + "_refusals");
    // State files of a job of 2 ranks and 3 windows, stopped early.
    Background b = start_job(p, 2, dir, "--windows 3", "TQ_TEST_KILL_IN_STATE_WRITE=3");
    b.wait();
    const std::string s0 = p.checkpoint + ".rank0.state", s1 = p.checkpoint + ".rank1.state";
    ASSERT_TRUE(fs::exists(dir / s0) && fs::exists(dir / s1)) << read_file(dir / "console.txt");
    const std::string input = read_file(dir / p.input), state0 = read_file(dir / s0);

    struct Refusal {
      std::string what;
      int ranks;
      std::string args;
      void (*prepare)(const fs::path& dir, const std::string& file);
      std::string message;
    };
    const std::vector<Refusal> refusals = {
        {"a changed input", 2, "--windows 3", nullptr, "another input file"},
        {"another step", 2, "--windows 3", nullptr, "it was walked with STEP FULL (this job: STEP SPARSE)"},
        {"another number of windows", 2, "--windows 2", nullptr, "it belongs to a job of 3 windows (this job: 2)"},
        {"another number of ranks", 3, "--windows 3", nullptr, "of 2 ranks (this job: 3)"},
        {"a damaged file", 2, "--windows 3",
         [](const fs::path& d, const std::string& f) {
           std::string b = read_file(d / f);
           b[b.size() / 2] ^= 0x01;
           write_file(d / f, b);
         },
         "its checksum is wrong"},
        {"a file cut short", 2, "--windows 3",
         [](const fs::path& d, const std::string& f) {
           const std::string b = read_file(d / f);
           write_file(d / f, b.substr(0, b.size() / 3));
         },
         "it is truncated"},
        {"a missing file", 2, "--windows 3", [](const fs::path& d, const std::string& f) { fs::remove(d / f); },
         "there is no such file"},
        // What only the layout of the windows shows: the file of a walk whose windows have
        // other grains, its checksum made right.
        {"a window of other grains", 2, "--windows 3",
         [](const fs::path& d, const std::string& f) {
           write_file(d / f, with_first_window_grains(read_file(d / f), 7));
         },
         "its windows or walkers are not those of this job"},
        {"a directory", 2, "--windows 3",
         [](const fs::path& d, const std::string& f) {
           fs::remove(d / f);
           fs::create_directory(d / f);
         },
         "it is a directory, not a state file"},
        // Opened for reading, a FIFO would wait for a writer for ever.
        {"a FIFO", 2, "--windows 3",
         [](const fs::path& d, const std::string& f) {
           fs::remove(d / f);
           ASSERT_EQ(mkfifo((d / f).c_str(), 0600), 0);
         },
         "it is a FIFO (named pipe), not a state file"},
    };
    for (const Refusal& rf : refusals) {
      SCOPED_TRACE(p.name + ", " + rf.what);
      write_file(dir / p.input, input);
      write_file(dir / s0, state0);
      if (rf.what == "a changed input")
        write_file(dir / p.input, replace_all(input, "\n30.0\n", "\n31.0\n"));
      else if (rf.what == "another step")
        write_file(dir / p.input, input + kSparseStep);
      else if (rf.prepare != nullptr)
        rf.prepare(dir, s0);
      auto before = contents(dir);
      const JobResult r = run_job(p.exe, rf.ranks, dir, rf.args + " --resume");
      EXPECT_NE(r.status, 0) << r.output;
      // Refused before any file is opened: the logs and the report of the job before stay (the
      // lock, which the job takes first, names the job that holds it).
      auto after = contents(dir);
      for (auto* c : {&before, &after}) c->erase(".tallimor-quorvelant.lock");
      for (const auto& [name, bytes] : before)
        EXPECT_TRUE(after.count(name) && after.at(name) == bytes) << name << " changed";
      for (const auto& [name, bytes] : after) EXPECT_TRUE(before.count(name)) << name << " was made";
      EXPECT_NE(r.output.find("cannot be resumed from " + s0 + ": "), std::string::npos) << r.output;
      EXPECT_NE(r.output.find(rf.message), std::string::npos) << r.output;
      EXPECT_EQ(r.output.find(" stage "), std::string::npos) << "nothing is walked: " << r.output;
      if (!fs::is_regular_file(fs::symlink_status(dir / s0))) fs::remove_all(dir / s0);
    }
  }
}

// A job started without --resume over the saved walk of its own input stops before it opens any
// file, with the command that resumes it, unless --fresh asks for a new walk; then, as when the
// saved state is of another input and could never be resumed, the walk says on the console and
// in the report what it found and discards.
TEST(Resume, ForgettingResumeKeepsTheSavedWalk) {
  if (kSanitizerBuild) GTEST_SKIP() << "whole jobs are slow under the sanitizers";
  const Program& p = kQuorvelant;
  const fs::path dir = prepare(p, "forgotten");
  Background b = start_job(p, 2, dir, "--windows 3", "TQ_TEST_KILL_IN_STATE_WRITE=3");
  b.wait();
  const std::string s0 = p.checkpoint + ".rank0.state", s1 = p.checkpoint + ".rank1.state";
  ASSERT_TRUE(fs::exists(dir / s0) && fs::exists(dir / s1)) << read_file(dir / "console.txt");
  const std::string input = read_file(dir / p.input);
  auto unchanged_since = [&](const std::map<std::string, std::string>& before) {
    auto after = contents(dir);
    after.erase(".tallimor-quorvelant.lock");
    for (const auto& [name, bytes] : before)
      if (name != ".tallimor-quorvelant.lock") EXPECT_TRUE(after.count(name) && after.at(name) == bytes) << name;
    for (const auto& [name, bytes] : after) EXPECT_TRUE(before.count(name)) << name << " was made";
  };
  const std::string refused = "FATAL: the walk of this input was stopped with its state saved (" + s0 + " ... " + s1 +
                              "); a run without --resume would discard it.";
  {
    SCOPED_TRACE("the same job without --resume");
    const auto before = contents(dir);
    const JobResult r = run_job(p.exe, 2, dir, "--windows 3");
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_TRUE(holds(r.output, refused)) << r.output;
    EXPECT_TRUE(holds(r.output, "Resume it with: mpirun -np 2 quorvelant --resume --windows 3\n")) << r.output;
    EXPECT_TRUE(holds(r.output, "or start a new walk, which discards it, with --fresh.")) << r.output;
    EXPECT_FALSE(holds(r.output, " stage ")) << r.output;
    unchanged_since(before);
    // A check says so, and changes nothing either.
    const JobResult c = run_job(p.exe, 2, dir, "--windows 3 --check");
    EXPECT_EQ(c.status, 0) << c.output;
    EXPECT_TRUE(holds(c.output, "The run would stop: the walk of this input was stopped with its state saved (" + s0 +
                                    " ... " + s1 + "); give --resume to go on with it, or --fresh"))
        << c.output;
    unchanged_since(before);
  }
  {
    SCOPED_TRACE("another layout of the same input without --resume");
    const auto before = contents(dir);
    const JobResult r = run_job(p.exe, 2, dir, "--windows 2");
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_TRUE(holds(r.output, refused)) << r.output;
    EXPECT_TRUE(holds(r.output, s0 + ": it belongs to a job of 3 windows (this job: 2)")) << r.output;
    EXPECT_TRUE(holds(r.output, "It was saved by the job started otherwise that the lines above name")) << r.output;
    unchanged_since(before);
  }
  {
    SCOPED_TRACE("--fresh");
    const JobResult r = run_job(p.exe, 2, dir, "--windows 3 --fresh");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string note =
        "this run walks afresh, as --fresh asks; it would have been resumed with: mpirun -np 2 "
        "quorvelant --resume --windows 3";
    EXPECT_TRUE(holds(r.output, note)) << r.output;
    EXPECT_TRUE(holds(read_file(dir / "quorvelant.out"), note));
    EXPECT_TRUE(state_files(dir).empty());
  }
  {
    SCOPED_TRACE("the saved walk of another input");
    Background again = start_job(p, 2, dir, "--windows 3", "TQ_TEST_KILL_IN_STATE_WRITE=3");
    again.wait();
    ASSERT_FALSE(state_files(dir).empty());
    write_file(dir / p.input, replace_all(input, "\n30.0\n", "\n31.0\n"));
    const JobResult r = run_job(p.exe, 2, dir, "--windows 3");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string note = "it cannot be resumed by this job (" + s0 + ": it belongs to another input file";
    EXPECT_TRUE(holds(r.output, note)) << r.output;
    EXPECT_TRUE(holds(read_file(dir / "quorvelant.out"), note));
    EXPECT_TRUE(state_files(dir).empty());
  }
}

// Without --resume a job reads no state file and removes the stale ones of its checkpoint name.
TEST(Resume, AJobWithoutResumeRemovesStaleStateFiles) {
  const Program& p = kQuorvelant;
  fs::path dir = scratch_dir("stale");
  std::string text = read_file(source_path(p.fixture));
  write_file(dir / p.input, text);
  for (const std::string& n : {p.checkpoint + ".rank0.state", p.checkpoint + ".rank7.state",
                               p.checkpoint + ".rank7.state.tmp", std::string("other.chk.rank0.state")})
    write_file(dir / n, "stale");
  const JobResult r = run_job(p.exe, 2, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  const std::set<std::string> left = files_of(dir);
  EXPECT_EQ(left.count(p.checkpoint + ".rank0.state"), 0u);
  EXPECT_EQ(left.count(p.checkpoint + ".rank7.state"), 0u);
  EXPECT_EQ(left.count(p.checkpoint + ".rank7.state.tmp"), 0u);
  EXPECT_EQ(left.count("other.chk.rank0.state"), 1u) << "another checkpoint name's state is not touched";
}

}  // namespace

// A state file that cannot be written (a directory stands at its name) is reported once and the
// walk goes on to the results of a walk that saved every state.
TEST(Resume, AStateFileThatCannotBeWrittenIsReportedAndTheWalkGoesOn) {
  const Program& p = kQuorvelant;
  const fs::path ref = scratch_dir("unsaved_reference"), dir = scratch_dir("unsaved");
  for (const fs::path& d : {ref, dir}) write_file(d / p.input, read_file(source_path(p.fixture)));
  fs::create_directories(dir / (p.checkpoint + ".rank1.state") / "in the way");
  const JobResult r0 = run_job(p.exe, 2, ref);
  ASSERT_EQ(r0.status, 0) << r0.output;
  const JobResult r = run_job(p.exe, 2, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(count_of(r.output, "WARNING: problem writing the state file " + p.checkpoint + ".rank1.state"), 1)
      << r.output;
  EXPECT_EQ(count_of(r.output, "WARNING: problem writing the state file"), 1) << r.output;
  for (const std::string& f : {std::string("SMALLMOL.dens"), std::string("SMALLMOL.qvib"), p.checkpoint})
    EXPECT_EQ(comparable(dir / f), comparable(ref / f)) << f;
}
