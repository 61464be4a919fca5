// Whole jobs whose exports and pictures meet a working directory that holds something against
// them: a chekpoint named like an export, a full file system while gnuplot draws, a link or a
// directory where a file of the exports goes, and the pictures of an earlier run. Each must
// leave the directory telling the truth: no file of the run replaced by another, no picture
// reported drawn that is not whole, nothing written outside the directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "apps/job_runner.h"
#include "common/scratch_files.h"

namespace {

using namespace tq_test;

std::string density_input(const std::string& from = "", const std::string& to = "") {
  return small_density_input(from, to);
}

bool gnuplot_on_path() {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/bin:/usr/bin";
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = p.find(':', start);
    const std::string dir = p.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!dir.empty() && ::access((dir + "/gnuplot").c_str(), X_OK) == 0) return true;
    if (colon == std::string::npos) return false;
    start = colon + 1;
  }
}

// A PNG is whole when its last chunk is IEND (with its CRC); an SVG when its root element is
// closed.
bool whole_picture(const fs::path& p) {
  const std::string s = read_file(p);
  if (p.extension() == ".png") return s.size() > 20 && s.compare(s.size() - 8, 4, "IEND") == 0;
  if (p.extension() == ".svg") return holds(s, "</svg>");
  return true;
}

// A chekpoint that bears the name of a file of --export is that file's: the export, written
// last, replaces the joined counts, the job ends with status 0, and a restart has nothing to
// start from. Either the name is refused before the walk, or the chekpoint survives the job.
TEST(ExportFiles, ChekpointNamedLikeAnExportIsNotReplacedByIt) {
  // A short title, so that the export names fit the chekpoint's 15 characters.
  const std::string input = replace_all(density_input(), "SMALLMOL ", "MOL      ");
  for (const char* name : {"MOL.mess.dat", "MOL.states.csv", "MOL.mesmer.xml"}) {
    SCOPED_TRACE(name);
    const fs::path dir = scratch_dir(std::string("chk-as-export-") + name);
    write_file(dir / "quorvelant.dat", replace_all(input, "NOSTART small_mol.chk", std::string("NOSTART ") + name));
    const JobResult r = run_job(TQ_QUORVELANT, 0, dir, "--export all");
    if (r.status != 0) {
      EXPECT_TRUE(holds(r.output, name)) << r.output;
      continue;
    }
    // The job said it succeeded: its chekpoint must carry a restart.
    write_file(dir / "quorvelant.dat", replace_all(input, "NOSTART small_mol.chk", std::string("CHEKSTART ") + name));
    const JobResult restart = run_job(TQ_QUORVELANT, 0, dir);
    EXPECT_EQ(restart.status, 0) << "the export replaced the chekpoint " << name << ":\n" << restart.output;
  }
}

// gnuplot ends with status 0 when the disk fills under a picture it writes; the job must not
// report such a picture drawn, nor end with status 0 while a picture is cut short.
TEST(ExportFiles, PicturesThatDoNotFitOnTheDiskAreNotReportedDrawn) {
  if (!gnuplot_on_path()) GTEST_SKIP() << "no gnuplot";
  // The files of the job apart from its pictures, from a run on an ordinary disk.
  const fs::path probe = scratch_dir("pictures-probe");
  write_file(probe / "quorvelant.dat", density_input());
  ASSERT_EQ(run_job(TQ_QUORVELANT, 0, probe, "--plot").status, 0);
  std::uintmax_t others = 0, pictures = 0;
  for (const auto& e : fs::recursive_directory_iterator(probe)) {
    if (!e.is_regular_file()) continue;
    const std::uintmax_t blocks = (e.file_size() + 4095) / 4096 * 4096;
    const std::string ext = e.path().extension().string();
    (ext == ".png" || ext == ".svg" ? pictures : others) += blocks;
  }
  ASSERT_GT(pictures, 128u * 1024u);

  SmallTmpfs tmpfs("size=8m");
  if (!tmpfs.mounted) GTEST_SKIP() << "no small file system to fill: " << tmpfs.error;
  const fs::path dir = tmpfs.dir.path;
  write_file(dir / "quorvelant.dat", density_input());
  ASSERT_EQ(fill_up(dir / "filler"), ENOSPC);
  // Room for every file but the pictures, and a few pages of them.
  const std::uintmax_t room = others + 64 * 1024;
  ASSERT_GT(fs::file_size(dir / "filler"), room);
  fs::resize_file(dir / "filler", fs::file_size(dir / "filler") - room);
  const JobResult r = run_job(TQ_QUORVELANT, 0, dir, "--plot");

  // Every picture at its name is whole; those that did not fit are missing, and said to be.
  std::vector<std::string> cut, missing;
  for (const auto& e : fs::directory_iterator(probe / "SMALLMOL.plot")) {
    const std::string ext = e.path().extension().string();
    if (ext != ".png" && ext != ".svg") continue;
    const fs::path there = dir / "SMALLMOL.plot" / e.path().filename();
    if (!fs::exists(there))
      missing.push_back(there.filename().string());
    else if (!whole_picture(there))
      cut.push_back(there.filename().string());
  }
  EXPECT_TRUE(cut.empty()) << "a picture cut short at its name: " << cut.front();
  ASSERT_FALSE(missing.empty()) << "the disk held every picture; the test did not fill it";
  EXPECT_NE(r.status, 0) << "pictures not drawn: " << missing.front() << " ...\n" << r.output;
  EXPECT_FALSE(holds(r.output, "pictures drawn in SMALLMOL.plot/")) << r.output;
  EXPECT_TRUE(holds(r.output, "some pictures were not drawn")) << r.output;
  for (const auto& e : fs::directory_iterator(dir / "SMALLMOL.plot"))
    EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

// The data and scripts of the pictures refuse a link at their names; the pictures that gnuplot
// draws beside them must not be written through one either.
TEST(ExportFiles, PicturesAreNotWrittenThroughALink) {
  if (!gnuplot_on_path()) GTEST_SKIP() << "no gnuplot";
  const fs::path dir = scratch_dir("picture-link");
  const fs::path outside = scratch_dir("picture-link-outside");
  write_file(dir / "quorvelant.dat", density_input());
  write_file(outside / "precious", "precious\n");
  fs::create_directory(dir / "SMALLMOL.plot");
  fs::create_symlink(outside / "precious", dir / "SMALLMOL.plot" / "states.png");
  fs::create_symlink(outside / "absent.svg", dir / "SMALLMOL.plot" / "states.svg");
  const JobResult r = run_job(TQ_QUORVELANT, 0, dir, "--plot");
  EXPECT_EQ(read_file(outside / "precious"), "precious\n") << r.output;
  EXPECT_EQ(files_in(outside), std::set<std::string>{"precious"}) << r.output;
}

// The console's list of the files written holds only those that were.
TEST(ExportFiles, ConsoleNamesOnlyTheExportsThatWereWritten) {
  const fs::path dir = scratch_dir("export-dir-at-name");
  write_file(dir / "quorvelant.dat", density_input());
  fs::create_directory(dir / "SMALLMOL.states.csv");
  const JobResult r = run_job(TQ_QUORVELANT, 0, dir, "--export csv");
  EXPECT_NE(r.status, 0) << r.output;
  EXPECT_TRUE(holds(r.output, "--export: cannot write SMALLMOL.states.csv")) << r.output;
  EXPECT_FALSE(holds(r.output, "--export: wrote SMALLMOL.states.csv")) << r.output;
}

// A restart draws no picture of the walk; the walk's pictures of the run before must not stay in
// the directory beside this run's, as if they were its own.
TEST(ExportFiles, PictureDirectoryHoldsOnlyThisRunsPictures) {
  if (!gnuplot_on_path()) GTEST_SKIP() << "no gnuplot";
  const fs::path dir = scratch_dir("pictures-after-restart");
  write_file(dir / "quorvelant.dat", density_input());
  ASSERT_EQ(run_job(TQ_QUORVELANT, 0, dir, "--plot").status, 0);
  ASSERT_TRUE(fs::exists(dir / "SMALLMOL.plot" / "windows.png"));
  write_file(dir / "quorvelant.dat", density_input("NOSTART", "CHEKSTART"));
  const JobResult r = run_job(TQ_QUORVELANT, 0, dir, "--plot");
  ASSERT_EQ(r.status, 0) << r.output;
  for (const char* stale : {"windows.png", "windows.svg", "windows.gp", "stages.png", "stages.svg", "stages.gp"})
    EXPECT_FALSE(fs::exists(dir / "SMALLMOL.plot" / stale)) << stale << " of the run before";
}

// SIGTERM while gnuplot draws, as a batch system sends it at the end of the job's time: gnuplot
// is stopped with the job, the pictures it had begun are removed, the lock is released, and the
// job ends at once with status 1, saying what was not drawn. The stand-in gnuplot notes its
// process and waits long beyond the test.
TEST(ExportFiles, SignalWhileGnuplotDrawsStopsItWithTheJob) {
  const fs::path dir = scratch_dir("signal-while-drawing");
  const fs::path bin = scratch_dir("signal-while-drawing-bin");
  write_file(dir / "quorvelant.dat", density_input());
  const fs::path pid_file = bin / "gnuplot.pid";
  write_file(bin / "gnuplot", "#!/bin/sh\necho $$ > '" + pid_file.string() + ".part' && mv '" + pid_file.string() +
                                  ".part' '" + pid_file.string() + "'\nexec sleep 300\n");
  fs::permissions(bin / "gnuplot", fs::perms::owner_all);

  const std::string cmd = "cd '" + dir.string() + "' && PATH='" + bin.string() + "':\"$PATH\" exec '" +
                          std::string(TQ_QUORVELANT) + "' --plot > console.txt 2>&1";
  const auto started = std::chrono::steady_clock::now();
  const pid_t job = fork();
  ASSERT_GE(job, 0);
  if (job == 0) {
    // The job is a one-rank job of its own, not part of the test program's.
    for (const char* v : {"OMPI_COMM_WORLD_SIZE", "OMPI_COMM_WORLD_RANK", "PMIX_RANK", "PMIX_NAMESPACE",
                          "OMPI_MCA_orte_ess_num_procs", "OMPI_MCA_ess", "OMPI_MCA_pmix", "PMIX_SERVER_URI2",
                          "PMIX_SERVER_URI3", "PMIX_SERVER_URI21", "OMPI_MCA_orte_hnp_uri"})
      unsetenv(v);
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  bool drawing = false;
  for (int i = 0; i < 6000 && !drawing; ++i) {
    drawing = fs::exists(pid_file);
    if (!drawing) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!drawing) kill(job, SIGKILL);
  int st = 0;
  if (drawing) kill(job, SIGTERM);
  waitpid(job, &st, 0);
  ASSERT_TRUE(drawing) << read_file(dir / "console.txt");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const std::string console = read_file(dir / "console.txt");
  ASSERT_TRUE(WIFEXITED(st)) << "ended by signal " << WTERMSIG(st) << ":\n" << console;
  EXPECT_EQ(WEXITSTATUS(st), 1) << console;
  EXPECT_LT(seconds, 60.0) << console;
  EXPECT_TRUE(holds(console, "--plot: the job was stopped by a signal while gnuplot drew the pictures")) << console;
  EXPECT_TRUE(holds(console, "gnuplot states.gp: it was stopped, as the job was stopped by a signal")) << console;
  // gnuplot is gone with the job, which waited for it: no process of that number is left.
  const pid_t gnuplot = static_cast<pid_t>(std::stol(read_file(pid_file)));
  EXPECT_EQ(kill(gnuplot, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  // No temporary of a picture, no lock; the data and scripts stay to be drawn by hand.
  for (const auto& e : fs::directory_iterator(dir / "SMALLMOL.plot")) EXPECT_NE(e.path().extension(), ".tmp") << e;
  EXPECT_FALSE(fs::exists(dir / ".tallimor-quorvelant.lock"));
  EXPECT_TRUE(fs::exists(dir / "SMALLMOL.plot" / "states.gp"));
  EXPECT_TRUE(fs::exists(dir / "SMALLMOL.dens"));
}

}  // namespace
