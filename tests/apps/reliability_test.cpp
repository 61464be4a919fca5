// Whole jobs meeting what a working directory can hold against them: a full file system, names
// that would replace the input or lead through a link, a second job, a chekpoint that no walk
// of this program wrote, and values that make nonsense of a run. Each stops with a message and a
// non-zero exit, and destroys nothing that was on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "apps/job_runner.h"
#include "common/job_lock.h"
#include "common/scratch_files.h"

namespace {

using namespace tq_test;

std::string density_input(const std::string& from = "", const std::string& to = "") {
  return small_density_input(from, to);
}

void mkfifo_or_throw(const fs::path& p) {
  if (::mkfifo(p.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + p.string());
}

// No temporary of an output is left in the directory.
void expect_no_temporaries(const fs::path& dir) {
  for (const std::string& name : files_in(dir))
    EXPECT_FALSE(name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) << name;
}

// A restart whose result tables do not fit on the file system: the job stops naming the table
// and the reason, and the tables of the run before are there as they were.
TEST(Reliability, FullFileSystemKeepsTheEarlierResults) {
  SmallTmpfs tmpfs("size=1m");
  if (!tmpfs.mounted) GTEST_SKIP() << "no small file system to fill: " << tmpfs.error;
  const fs::path dir = tmpfs.dir.path;
  // 3000 rows make the states table far larger than the few pages left below.
  const std::string grid = "50.0 51 3000 6000.0";
  write_file(dir / "quorvelant.dat", density_input("50.0 51 102 6000.0", grid));
  JobResult r = run_job(TQ_QUORVELANT, 0, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string dens = read_file(dir / "SMALLMOL.dens"), qvib = read_file(dir / "SMALLMOL.qvib");
  ASSERT_GT(dens.size(), 100000u);

  // The restart writes no chekpoint; what it writes beyond the files it rewrites in place is the
  // two tables, beside their names.
  write_file(dir / "quorvelant.dat", density_input("50.0 51 102 6000.0\nNOSTART", grid + "\nCHEKSTART"));
  ASSERT_EQ(fill_up(dir / "filler"), ENOSPC);
  fs::resize_file(dir / "filler", fs::file_size(dir / "filler") - 16384);
  r = run_job(TQ_QUORVELANT, 0, dir);
  EXPECT_NE(r.status, 0) << r.output;
  const std::string message = "FATAL: cannot write the file SMALLMOL.dens: No space left on device";
  EXPECT_TRUE(holds(r.output, message)) << r.output;
  EXPECT_TRUE(holds(read_file(dir / "quorvelant.out"), message));
  EXPECT_EQ(read_file(dir / "SMALLMOL.dens"), dens);
  EXPECT_EQ(read_file(dir / "SMALLMOL.qvib"), qvib);
  expect_no_temporaries(dir);
}

// A walk that runs out of memory stops with the documented message naming the array it could not
// have, wherever it runs out (the walkers' arrays, the copy the walk can go on from, the state
// file): water with 20000 walkers takes about 0.5 GB for each. The limits that leave the
// message-passing layer too little to start, as a check under them shows, are passed over. The
// sanitizer's shadow memory does not live under an address-space limit.
TEST(Reliability, RunningOutOfMemoryNamesTheArray) {
  if (kSanitizerBuild) GTEST_SKIP() << "no address-space limit under the sanitizer";
  std::string text = replace_all(read_file(source_path("examples/water/quorvelant.dat")),
                                 "\n4                        ! 19", "\n20000 ! 19");
  int tried = 0;
  for (const char* limit : {"700000", "1000000", "1300000"}) {
    SCOPED_TRACE(std::string("ulimit -v ") + limit);
    const fs::path dir = scratch_dir("memory");
    write_file(dir / "quorvelant.dat", text);
    auto limited = [&](const std::string& args) {
      return run_job("/bin/sh", 0, dir,
                     std::string("-c 'ulimit -v ") + limit + "; exec timeout 120 " + TQ_QUORVELANT + " " + args + "'");
    };
    if (limited("--check").status != 0) continue;
    ++tried;
    const JobResult r = limited("");
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_TRUE(holds(r.output, " *** Not enough memory ")) << r.output;
    EXPECT_FALSE(holds(r.output, "bad_alloc")) << r.output;
    EXPECT_FALSE(fs::exists(dir / "water.dens"));
  }
  if (tried == 0) GTEST_SKIP() << "the message-passing layer does not start under these limits";
}

// The values a bound lets through at its edge give tables that are finite wherever their physics
// is: the states and the thermo rows of a stable molecule everywhere, a transition state's from
// 10 K up (below, the grains under its threshold weigh without bound). Among them torsions whose
// zero-point level lies above the top of the grid, which once left every grain empty and every
// thermo row NaN.
TEST(Reliability, ValuesAtTheBoundsGiveFiniteTables) {
  struct Case {
    const char* what;
    bool ts;
    std::string from, to;
  };
  const Case cases[] = {
      {"a torsion of barrier 1e6 above the grid", true, "7 HRC 1.2 300.0 3", "7 HRC 0.5 1.0e6 3"},
      {"a torsion of fold 250", true, "7 HRC 1.2 300.0 3", "7 HRC 1.2 1.0e6 250"},
      {"a rotor of B 0.0001 and a vibration of 1 cm-1", false, "5 QRO 14.0 2 2\n6 BOX 20.0 0.0 1",
       "5 ROT 168576 1 2\n6 VIB 1.0 0.0 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = scratch_dir("bounds");
    const std::string fixture = c.ts ? "tests/apps/data/small_ts.dat" : "tests/apps/data/small_density.dat";
    write_file(dir / (c.ts ? "tallimor.dat" : "quorvelant.dat"),
               replace_all(read_file(source_path(fixture)), c.from, c.to));
    const JobResult r = run_job(c.ts ? TQ_TALLIMOR : TQ_QUORVELANT, 0, dir);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string stem = c.ts ? "SMALLTS" : "SMALLMOL";
    const std::string states = read_file(dir / (stem + (c.ts ? ".crp" : ".dens")));
    const auto rows = table_after(states, "       No.     (cm-1)", 4);
    ASSERT_GT(rows.size(), 100u);
    for (const auto& row : rows)
      for (double v : row) ASSERT_TRUE(std::isfinite(v)) << row[0];
    EXPECT_GT(rows.front()[3], 0.0) << "the ground state is counted";
    const auto thermo = table_after(read_file(dir / (stem + (c.ts ? ".qcrp" : ".qvib"))), "   INDEX     T(K)", 6);
    ASSERT_EQ(thermo.size(), 150u);
    for (const auto& row : thermo) {
      if (c.ts && row[1] < 10.0) continue;
      for (double v : row) ASSERT_TRUE(std::isfinite(v)) << "T = " << row[1];
    }
  }
}

// Numbers of states beyond the range of a double stop the run, naming where they overflow:
// water with 97 two-dimensional rotors of 100 amu A^2, whose counts overflow in the convolution
// on a grid to 12000 cm-1 and whose sum of states does on one to 10000 cm-1.
TEST(Reliability, StatesBeyondTheRangeOfADoubleStopTheRun) {
  std::string rotors;
  for (int k = 4; k <= 100; ++k) rotors += "\n" + std::to_string(k) + " ROT 100.0 1 2";
  const std::string water = replace_all(read_file(source_path("examples/water/quorvelant.dat")),
                                        "0 AMUA                   ! 10: nsep VROTIN", "97 AMUA" + rotors);
  const struct {
    std::string top, message;
  } cases[] = {
      {"12000.0",
       "is folded in, the count of grain 1146 (E = 11450 cm-1) is inf: the number of states exceeds the "
       "range of a double (about 1.8e308); a lower maximum energy (Emax2) keeps the grid below it"},
      {"10000.0",
       "FATAL: the sum of states of grain 985 (E = 9840 cm-1) is inf: the numbers exceed the range of a "
       "double (about 1.8e308); a lower maximum energy (Emax2) keeps the grid below them"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.top);
    const fs::path dir = scratch_dir("overflow");
    write_file(dir / "quorvelant.dat", replace_all(water, "10.0 501 702 20000.0", "10.0 501 702 " + c.top));
    const JobResult r = run_job(TQ_QUORVELANT, 0, dir);
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_TRUE(holds(r.output, c.message)) << r.output;
    EXPECT_TRUE(holds(read_file(dir / "quorvelant.out"), c.message));
    EXPECT_FALSE(fs::exists(dir / "water.dens"));
    EXPECT_FALSE(fs::exists(dir / "water.qvib"));
    expect_no_temporaries(dir);
  }
}

// A job refused before it walks, on its input, its VPT order, its chekpoint name or the chekpoint
// of a restart, stops with the message on the console and exit status 1, and leaves the
// directory of the finished run before it byte for byte: the report, the rank logs, the window
// layout, the tables and the chekpoint, and no lock file or temporary.
TEST(Reliability, RefusedJobLeavesTheDirectoryAsItWas) {
  struct Case {
    const char* what;
    std::string input;
    std::string args;
    std::string message;
    int ranks = 0;  // 0: the program alone, without the launcher
  };
  auto finished = [](const std::string& name, const std::string& exe, const std::string& input_name,
                     const std::string& input) {
    const fs::path dir = scratch_dir(name);
    write_file(dir / input_name, input);
    const JobResult r = run_job(exe, 2, dir, "--replicas 2");
    EXPECT_EQ(r.status, 0) << r.output;
    mkfifo_or_throw(dir / "fifo.chk");
    return dir;
  };
  auto check = [](const fs::path& dir, const std::string& exe, const std::string& input_name, const Case& c) {
    SCOPED_TRACE(c.what);
    const std::string kept = read_file(dir / input_name);
    write_file(dir / input_name, c.input);
    const auto before = contents(dir);
    const JobResult r = run_job(exe, c.ranks, dir, c.args);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(holds(r.output, c.message)) << r.output;
    EXPECT_FALSE(holds(r.output, "steps to flatness")) << r.output;
    const auto after = contents(dir);
    for (const auto& [name, bytes] : before)
      EXPECT_TRUE(after.count(name) && after.at(name) == bytes) << name << " changed";
    for (const auto& [name, bytes] : after) EXPECT_TRUE(before.count(name)) << name << " was made";
    write_file(dir / input_name, kept);
  };

  const fs::path dir = finished("refused-density", TQ_QUORVELANT, "quorvelant.dat", density_input());
  const std::string restart = "NOSTART small_mol.chk";
  const Case cases[] = {
      {"nwalkers 0", density_input("---- parallel parameters ----\n2\n", "---- parallel parameters ----\n0\n"), "",
       "FATAL: the number of walkers (nwalkers) must be at least 1, found nwalkers = 0", 2},
      {"nwalkers not an integer",
       density_input("---- parallel parameters ----\n2\n", "---- parallel parameters ----\n2.0\n"), "",
       "quorvelant.dat, line 18: walkers, field nwalkers: expected an integer, found \"2.0\"", 2},
      {"flatness 1", density_input("0.8\n", "1.0\n"), "",
       "FATAL: the flatness criterion (flatness) must be greater than 0 and less than 1, found flatness = 1"},
      {"absurd Isize", density_input("50.0 51 102 6000.0", "50.0 51 2147483647 6000.0"), "",
       "FATAL: the number of rows of the result tables (Isize) must be at most 100000, found Isize = 2147483647"},
      {"top of symmetry 0", density_input("7 TOP 10.0 2.5 3", "7 TOP 10.0 2.5 0"), "",
       "FATAL: d.o.f. # 7 (TOP): the symmetry number (NG) must be at least 1, found 0"},
      {"blank title", density_input("SMALLMOL ", "'' "), "", "FATAL: the title (title) is blank"},
      {"chekpoint named like the input", density_input(restart, "NOSTART quorvelant.dat"), "",
       "FATAL: the chekpoint file name (chekpoint_file) \"quorvelant.dat\" is the name of the input file "
       "quorvelant.dat; the chekpoint file needs a name of its own"},
      {"chekpoint named like the other program's report", density_input(restart, "NOSTART tallimor.out"), "",
       "is the name of the report tallimor.out of tallimor"},
      {"chekpoint name of a directory", density_input(restart, "NOSTART ."), "",
       "FATAL: chekpoint file name '.' names a directory", 2},
      {"restart on another grid", density_input("50.0 51 102 6000.0\nNOSTART", "50.0 51 102 6050.0\nCHEKSTART"), "",
       "FATAL: chekpoint PARAMETERS DO NOT MATCH"},
      {"restart of a replica that never ran", density_input(restart, "CHEKSTART small_mol.chk"), "--replicas 3",
       "small_mol.chk.replica3: No such file or directory", 2},
      {"restart from a missing chekpoint", density_input(restart, "CHEKSTART missing.chk"), "",
       "FATAL: problem opening chekpoint file"},
      {"restart from a FIFO", density_input(restart, "CHEKSTART fifo.chk"), "",
       "fifo.chk: it is a FIFO (named pipe), not a chekpoint file"},
      {"--resume of a restart", density_input(restart, "CHEKSTART small_mol.chk"), "--resume",
       "FATAL: --resume goes on with a walk, but the input restarts from the checkpoint file (CHEKSTART)"},
  };
  for (const Case& c : cases) check(dir, TQ_QUORVELANT, "quorvelant.dat", c);

  // The VPT order of the transition state is checked after the input is read, before any file.
  const std::string ts = read_file(source_path("tests/apps/data/small_ts.dat"));
  const fs::path tdir = finished("refused-ts", TQ_TALLIMOR, "tallimor.dat", ts);
  const Case ts_cases[] = {
      {"unknown VPT order", replace_all(ts, "\nVPT2\n", "\nVPT3\n"), "",
       "VPTx keyword not recognized or not implemented"},
      {"VPT4A with |xFF| > wF", replace_all(replace_all(ts, "\nVPT2\n", "\nVPT4A\n"), "1500.0 -40.0", "1500.0 -1600.0"),
       "", "FATAL: VPT4A needs |xFF| <= wF"},
  };
  for (const Case& c : ts_cases) check(tdir, TQ_TALLIMOR, "tallimor.dat", c);
}

// A job refused in a fresh directory creates no file there.
TEST(Reliability, RefusedJobInAFreshDirectoryCreatesNoFile) {
  const fs::path dir = scratch_dir("refused-fresh");
  const std::string input = density_input("0.8\n", "1.0\n");
  write_file(dir / "quorvelant.dat", input);
  const JobResult r = run_job(TQ_QUORVELANT, 2, dir);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(count_of(r.output, "FATAL: the flatness criterion (flatness)"), 1) << r.output;
  EXPECT_EQ(files_in(dir), (std::set<std::string>{"quorvelant.dat", "console.txt"}));
  EXPECT_EQ(read_file(dir / "quorvelant.dat"), input);
}

// A chekpoint name that stands for a directory is refused before any walker moves.
TEST(Reliability, ChekpointNameOfADirectoryStopsBeforeTheWalk) {
  const fs::path dir = scratch_dir("chekpoint-directory");
  write_file(dir / "quorvelant.dat", density_input());
  fs::create_directory(dir / "small_mol.chk");
  const JobResult r = run_job(TQ_QUORVELANT, 2, dir);
  EXPECT_NE(r.status, 0) << r.output;
  EXPECT_TRUE(holds(r.output, "FATAL: chekpoint file name 'small_mol.chk' names a directory")) << r.output;
  EXPECT_FALSE(holds(r.output, "steps to flatness")) << r.output;
  EXPECT_TRUE(fs::is_directory(dir / "small_mol.chk"));

  // So is the name of a replica's chekpoint file.
  fs::remove(dir / "small_mol.chk");
  fs::create_directory(dir / "small_mol.chk.replica2");
  const JobResult rr = run_job(TQ_QUORVELANT, 2, dir, "--replicas 2");
  EXPECT_NE(rr.status, 0) << rr.output;
  EXPECT_TRUE(holds(rr.output, "FATAL: chekpoint file name 'small_mol.chk.replica2' names a directory")) << rr.output;
  EXPECT_FALSE(holds(rr.output, "steps to flatness")) << rr.output;
}

// A symbolic link at the name of an output is refused and left as it is; the file it points
// to, outside the working directory, is neither written nor created.
TEST(Reliability, LinksAtOutputNamesAreNotFollowed) {
  const char* names[] = {"Rank0.txt",     "Rank1.txt",         "Windows_info.txt", "quorvelant.out",
                         "SMALLMOL.dens", "SMALLMOL.qvib.tmp", "small_mol.chk",    "small_mol.chk.tmp"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const fs::path dir = scratch_dir(std::string("link-") + name);
    const fs::path outside = scratch_dir(std::string("outside-") + name);
    write_file(dir / "quorvelant.dat", density_input());
    write_file(outside / "precious", "precious\n");
    fs::create_symlink(outside / "precious", dir / name);
    fs::create_symlink(outside / "absent", dir / (std::string(name) + ".dangling"));
    const JobResult r = run_job(TQ_QUORVELANT, 2, dir);
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_TRUE(holds(r.output, name)) << r.output;
    EXPECT_TRUE(holds(r.output, "symbolic link")) << r.output;
    EXPECT_EQ(read_file(outside / "precious"), "precious\n");
    EXPECT_TRUE(is_link(dir / name));
    EXPECT_EQ(files_in(outside), std::set<std::string>{"precious"});
    // A report made before the refused name has the message too, when the name is rank 0's to
    // open (rank 1's log fails on rank 1, whose messages go to the console).
    const bool rank0_opens = std::string(name) != "Rank1.txt";
    // Rank 0's names are refused before it walks (rank 1's failure aborts the job).
    if (rank0_opens) {
      EXPECT_FALSE(holds(r.output, "steps to flatness")) << "refused before the walk: " << r.output;
    }
    if (rank0_opens && fs::exists(dir / "quorvelant.out") && !is_link(dir / "quorvelant.out")) {
      EXPECT_TRUE(holds(read_file(dir / "quorvelant.out"), name)) << read_file(dir / "quorvelant.out");
    }
  }
}

// A directory that another job holds, of either program, is refused before any file is made.
TEST(Reliability, SecondJobInTheSameDirectoryStops) {
  const fs::path dir = scratch_dir("second-job");
  const std::string input = density_input();
  write_file(dir / "quorvelant.dat", input);
  {
    tq::JobLock first;
    ASSERT_EQ(first.acquire(dir.string(), "tallimor"), "");
    const JobResult r = run_job(TQ_QUORVELANT, 2, dir);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(holds(r.output, "another job is running in this directory")) << r.output;
    EXPECT_TRUE(holds(r.output, fs::canonical(dir).string())) << r.output;
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"quorvelant.dat", "console.txt", tq::kJobLockName}));
  }
  // Once the directory is free the same job runs, and takes its lock file away at the end.
  const JobResult r = run_job(TQ_QUORVELANT, 2, dir);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(fs::exists(dir / tq::kJobLockName));
  EXPECT_EQ(read_file(dir / "quorvelant.dat"), input);
}

// A restart from a chekpoint whose curve no walk of this program gives is refused, and the
// results of the run before stay.
TEST(Reliability, ChekpointsThatCannotBeUsedAreRefused) {
  const fs::path dir = scratch_dir("chekpoint-values");
  write_file(dir / "quorvelant.dat", density_input());
  JobResult r = run_job(TQ_QUORVELANT, 2, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string dens = read_file(dir / "SMALLMOL.dens");

  // A count of grain 5 that is not a number.
  std::string chk = read_file(dir / "small_mol.chk");
  const std::size_t table = chk.find("        I      (cm-1)   T(I)\n");
  ASSERT_NE(table, std::string::npos);
  std::size_t at = table;
  for (int k = 0; k < 5; ++k) at = chk.find('\n', at) + 1;
  const std::size_t end = chk.find('\n', at);
  chk.replace(at, end - at, " 5 200.0 NaN");
  write_file(dir / "small_mol.chk", chk);
  write_file(dir / "quorvelant.dat", density_input("NOSTART", "CHEKSTART"));
  r = run_job(TQ_QUORVELANT, 2, dir);
  EXPECT_NE(r.status, 0) << r.output;
  EXPECT_TRUE(holds(r.output, "FATAL: chekpoint file small_mol.chk: the count of grain 5 is nan")) << r.output;
  EXPECT_EQ(read_file(dir / "SMALLMOL.dens"), dens);
  expect_no_temporaries(dir);

  // The transition-state program of the same title, grid and chekpoint name, restarted from a
  // good file of the density program.
  write_file(dir / "quorvelant.dat", density_input());
  ASSERT_EQ(run_job(TQ_QUORVELANT, 2, dir).status, 0);
  const fs::path ts = scratch_dir("chekpoint-other-program");
  fs::copy_file(dir / "small_mol.chk", ts / "small_mol.chk");
  std::string tin = read_file(source_path("tests/apps/data/small_ts.dat"));
  tin.replace(tin.find("SMALLTS "), 8, "SMALLMOL");
  tin.replace(tin.find("NOSTART small_ts.chk"), 20, "CHEKSTART small_mol.chk");
  write_file(ts / "tallimor.dat", tin);
  r = run_job(TQ_TALLIMOR, 1, ts);
  EXPECT_NE(r.status, 0) << r.output;
  EXPECT_TRUE(holds(r.output, "FATAL: chekpoint file small_mol.chk was written by quorvelant;")) << r.output;
  EXPECT_TRUE(holds(r.output, "tallimor cannot restart from it")) << r.output;
}

}  // namespace
