// Independent replicas of the whole walk: the first is the walk without the option, bit for bit;
// the replicas' mean against exact state counts lies within a few of its own standard errors;
// any layout of the replicas over ranks and threads gives the same files; a restart from their
// checkpoint files gives the same statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "apps/exact_states.h"
#include "apps/job_runner.h"

namespace {

using namespace tq_test;

// The per-grain rows of the report's replica statistics: grain, E, <ln rho>, sd, sem, <ln W>, sd, sem.
std::vector<std::vector<double>> replica_rows(const fs::path& report) {
  return table_after(read_file(report), "     No.        cm-1  <ln rho>", 8);
}

TEST(Replicas, TheFirstIsTheWalkAndAnyLayoutGivesTheSameFiles) {
  for (const std::string& program : {std::string(TQ_QUORVELANT), std::string(TQ_TALLIMOR)}) {
    const bool ts = program == TQ_TALLIMOR;
    const std::string input = ts ? "tallimor.dat" : "quorvelant.dat";
    const std::string fixture =
        read_file(source_path(ts ? "tests/apps/data/small_ts.dat" : "tests/apps/data/small_density.dat"));
    const std::string stem = ts ? "SMALLTS" : "SMALLMOL", chk = ts ? "small_ts.chk" : "small_mol.chk";
    const std::vector<std::string> tables =
        ts ? std::vector<std::string>{".crp", ".qcrp"} : std::vector<std::string>{".dens", ".qvib"};
    auto job = [&](const std::string& tag, int ranks, const std::string& args) {
      const fs::path dir = scratch_dir(tag + (ts ? "_ts" : "_dens"));
      write_file(dir / input, fixture);
      const JobResult r = run_job(program, ranks, dir, args);
      EXPECT_EQ(r.status, 0) << r.output;
      return dir;
    };
    const fs::path plain = job("plain", 2, "");
    const fs::path four = job("four", 2, "--replicas 4");
    // The result files and the checkpoint are those of the walk without replicas.
    for (const std::string& f : {stem + tables[0], stem + tables[1], chk})
      EXPECT_EQ(comparable(four / f), comparable(plain / f)) << f;
    for (const std::string& f :
         {stem + ".mean" + tables[0], stem + ".mean" + tables[1], chk + ".replica4", std::string("Rank1.replica3.txt")})
      EXPECT_TRUE(fs::exists(four / f)) << f;
    EXPECT_EQ(replica_rows(four / (ts ? "tallimor.out" : "quorvelant.out")).size(), 121u);
    // The same replicas on one rank of four threads.
    const fs::path threads = job("threads", 0, "--replicas 4 --windows 2 --threads 4");
    ASSERT_EQ(files_of(threads), files_of(four));
    for (const std::string& f : files_of(four)) EXPECT_EQ(comparable(threads / f), comparable(four / f)) << f;

    // A restart from the replicas' checkpoint files: the same statistics and combined curve.
    const fs::path again = scratch_dir(std::string("again") + (ts ? "_ts" : "_dens"));
    write_file(again / input, replace_all(fixture, "NOSTART", "CHEKSTART"));
    for (int r = 1; r <= 4; ++r) {
      const std::string f = r == 1 ? chk : chk + ".replica" + std::to_string(r);
      fs::copy_file(four / f, again / f);
    }
    const JobResult rr = run_job(program, 0, again, "--replicas 4");
    ASSERT_EQ(rr.status, 0) << rr.output;
    EXPECT_EQ(replica_rows(again / (ts ? "tallimor.out" : "quorvelant.out")),
              replica_rows(four / (ts ? "tallimor.out" : "quorvelant.out")));
    for (const std::string& f : {stem + ".mean" + tables[0], stem + ".mean" + tables[1]}) {
      const std::string a = comparable(again / f), b = comparable(four / f);
      // The restart says where its curves came from; everything else is the same.
      EXPECT_EQ(replace_all(a, " CALCULATED USING chekpoint FILE", ""),
                replace_all(b, " CALCULATED USING chekpoint FILE", ""))
          << f;
    }
  }
}

// A walk without --replicas after one with them removes the replicas' files of its chekpoint name
// and title, and a replica's file of an earlier walk (say, put back from a copy) is refused by a
// restart with --replicas: its record names a walk whose grain records the chekpoint file, now
// that of a walk with another frequency, no longer holds.
TEST(Replicas, FilesOfAnEarlierWalkAreRemovedOrRefused) {
  const fs::path dir = scratch_dir("stale_replicas");
  const std::string fixture = read_file(source_path("tests/apps/data/small_density.dat"));
  write_file(dir / "quorvelant.dat", fixture);
  JobResult r = run_job(TQ_QUORVELANT, 2, dir, "--replicas 3");
  ASSERT_EQ(r.status, 0) << r.output;
  const std::vector<std::string> stale = {"small_mol.chk.replica2", "small_mol.chk.replica3", "Rank0.replica2.txt",
                                          "Rank1.replica3.txt",     "SMALLMOL.mean.dens",     "SMALLMOL.mean.qvib"};
  for (const std::string& f : stale) ASSERT_TRUE(fs::exists(dir / f)) << f;
  fs::copy_file(dir / "small_mol.chk.replica2", dir / "kept.replica2");

  // Another frequency, walked without replicas.
  write_file(dir / "quorvelant.dat", replace_all(fixture, "3000.0 1600.0", "3000.0 1400.0"));
  r = run_job(TQ_QUORVELANT, 2, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  for (const std::string& f : stale) EXPECT_FALSE(fs::exists(dir / f)) << f;
  EXPECT_TRUE(fs::exists(dir / "small_mol.chk"));

  // The earlier walk's replica put back: a restart with replicas refuses it, naming it.
  fs::rename(dir / "kept.replica2", dir / "small_mol.chk.replica2");
  write_file(dir / "quorvelant.dat",
             replace_all(replace_all(fixture, "3000.0 1600.0", "3000.0 1400.0"), "NOSTART", "CHEKSTART"));
  r = run_job(TQ_QUORVELANT, 0, dir, "--replicas 2");
  EXPECT_NE(r.status, 0) << r.output;
  EXPECT_TRUE(holds(r.output,
                    "FATAL: chekpoint file small_mol.chk.replica2 belongs to another walk than the one now "
                    "in small_mol.chk"))
      << r.output;
  EXPECT_FALSE(fs::exists(dir / "SMALLMOL.mean.dens"));
}

// The mean of ln W over four replicas of a walk over four windows against the exact count of
// water's bound states, in the grains where the sum of states has grown past its first few
// states. (The error bars are the spread of the replicas, joins included; they do not hold the
// walk's own small bias, which shows where the spread is smaller than it: one window of many
// walkers estimates ln W of water about 1 % low below 5000 cm-1.)
TEST(Replicas, TheirMeanLiesWithinItsStandardErrorsOfTheExactCounts) {
  if (kSanitizerBuild) GTEST_SKIP() << "whole jobs are slow under the sanitizers";
  RunSetup setup;
  setup.emax2 = 12000.0;
  setup.walkers = 2;
  setup.overlap = 60.0;
  const Molecule m = water();
  const fs::path dir = scratch_dir("water_replicas");
  write_file(dir / "quorvelant.dat", density_input(m, setup));
  const JobResult r = run_job(TQ_QUORVELANT, 0, dir, "--replicas 4 --windows 4 --threads 8");
  ASSERT_EQ(r.status, 0) << r.output;
  const auto rows = replica_rows(dir / "quorvelant.out");
  const std::vector<double> exact =
      grain_counts(bound_state_energies(m, setup.emax2 + 2 * setup.dE), setup.dE, static_cast<int>(rows.size()));
  int checked = 0, within = 0;
  double sum = 0.0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    sum += exact[i];
    if (sum < 10.0 || !std::isfinite(rows[i][5]) || !(rows[i][7] > 0.0)) continue;
    ++checked;
    if (std::fabs(rows[i][5] - std::log(sum)) <= 3.0 * rows[i][7]) ++within;
  }
  ASSERT_GT(checked, 100);
  EXPECT_GE(within, 0.8 * checked) << within << " of " << checked << " grains";
}

}  // namespace
