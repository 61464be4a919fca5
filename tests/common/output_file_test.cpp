// Output files of the run: what reaches the disk, what a link, a full disk or an abandoned file
// leaves behind, and the messages.
#include "common/output_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "common/scratch_files.h"

namespace {

using tq::OutputFile;
using tq::OutputMode;
using namespace tq_test;

const char* mode_name(OutputMode m) { return m == OutputMode::Atomic ? "atomic" : "in place"; }

std::string rows(int count) {
  std::string s;
  for (int i = 1; i <= count; ++i) s += "  " + std::to_string(i) + "  1.2345E+02  6.789E-01\n";
  return s;
}

TEST(OutputFile, WritesWhatTheStreamIsGiven) {
  for (OutputMode mode : {OutputMode::InPlace, OutputMode::Atomic}) {
    SCOPED_TRACE(mode_name(mode));
    ScratchDir d;
    put(d / "table.crp", "an older and longer table that must go entirely\n" + rows(100));
    // Larger than the buffer, so that both the buffered and the direct writes are used.
    const std::string text = rows(5000);
    OutputFile f;
    ASSERT_EQ(f.open("table.crp", mode, d.str()), "");
    EXPECT_TRUE(f.is_open());
    f.stream() << text.substr(0, 10);
    f.stream().write(text.data() + 10, static_cast<std::streamsize>(text.size() - 10));
    EXPECT_EQ(f.check(), "");
    OutputFile moved = std::move(f);  // the stream goes with the file
    moved.stream() << "end\n";
    EXPECT_EQ(moved.close(), "");
    EXPECT_FALSE(moved.is_open());
    EXPECT_EQ(slurp(d / "table.crp"), text + "end\n");
    EXPECT_FALSE(exists_no_follow(d / "table.crp.tmp"));
    // Writes after the close are dropped, and closing again is harmless.
    moved.stream() << "late\n";
    EXPECT_EQ(moved.close(), "");
    EXPECT_EQ(slurp(d / "table.crp"), text + "end\n");
  }
}

TEST(OutputFile, AtomicFileReachesItsNameOnlyAtTheClose) {
  ScratchDir d;
  put(d / "table.crp", "old results\n");
  OutputFile f;
  ASSERT_EQ(f.open("table.crp", OutputMode::Atomic, d.str()), "");
  f.stream() << rows(20000);
  ASSERT_EQ(f.check(), "");
  EXPECT_EQ(slurp(d / "table.crp"), "old results\n");
  EXPECT_TRUE(fs::is_regular_file(d / "table.crp.tmp"));
  ASSERT_EQ(f.close(), "");
  EXPECT_EQ(slurp(d / "table.crp"), rows(20000));
}

TEST(OutputFile, AbandonedAtomicFileLeavesTheOldContents) {
  ScratchDir d;
  put(d / "table.crp", "old results\n");
  {
    OutputFile f;
    ASSERT_EQ(f.open("table.crp", OutputMode::Atomic, d.str()), "");
    f.stream() << rows(20000);
    // The run stops here: the file goes out of scope unclosed.
  }
  EXPECT_EQ(slurp(d / "table.crp"), "old results\n");
  EXPECT_FALSE(exists_no_follow(d / "table.crp.tmp"));

  OutputFile g;
  ASSERT_EQ(g.open("new.crp", OutputMode::Atomic, d.str()), "");
  g.stream() << "partial";
  g.abandon();
  EXPECT_FALSE(exists_no_follow(d / "new.crp"));
  EXPECT_FALSE(exists_no_follow(d / "new.crp.tmp"));
}

TEST(OutputFile, AbandonedInPlaceFileKeepsWhatWasWritten) {
  ScratchDir d;
  {
    OutputFile f;
    ASSERT_EQ(f.open("tallimor.out", OutputMode::InPlace, d.str()), "");
    f.stream() << " FATAL: the last words of a stopped run\n";
  }
  EXPECT_EQ(slurp(d / "tallimor.out"), " FATAL: the last words of a stopped run\n");
}

TEST(OutputFile, StaleTemporaryOfAKilledRunIsReplaced) {
  ScratchDir d;
  put(d / "small.chk", "good checkpoint\n");
  put(d / "small.chk.tmp", "half a checkpoint of a killed run");
  OutputFile f;
  ASSERT_EQ(f.open("small.chk", OutputMode::Atomic, d.str()), "");
  f.stream() << "new checkpoint\n";
  ASSERT_EQ(f.close(), "");
  EXPECT_EQ(slurp(d / "small.chk"), "new checkpoint\n");
  EXPECT_FALSE(exists_no_follow(d / "small.chk.tmp"));
}

// A link at the name, or at the temporary name of an atomic file, pointing outside the
// directory: the file is refused, the link stays, and its target is neither written nor created.
TEST(OutputFile, SymbolicLinksAreNeverFollowed) {
  struct Case {
    const char* what;
    OutputMode mode;
    const char* link_name;
    bool target_exists;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"in place, link at the name", OutputMode::InPlace, "out.txt", true,
       "out.txt: is a symbolic link; an output is never written through a link"},
      {"in place, dangling link at the name", OutputMode::InPlace, "out.txt", false,
       "out.txt: is a symbolic link; an output is never written through a link"},
      {"atomic, link at the name", OutputMode::Atomic, "out.txt", true,
       "out.txt: is a symbolic link; an output is never written through a link"},
      {"atomic, dangling link at the temporary name", OutputMode::Atomic, "out.txt.tmp", false,
       "out.txt.tmp: a symbolic link stands at the temporary name of out.txt; it is left alone"},
      {"atomic, link at the temporary name", OutputMode::Atomic, "out.txt.tmp", true,
       "out.txt.tmp: a symbolic link stands at the temporary name of out.txt; it is left alone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir d, elsewhere;
    const fs::path target = elsewhere / "precious.dat";
    if (c.target_exists) put(target, "precious\n");
    fs::create_symlink(target, d / c.link_name);
    OutputFile f;
    EXPECT_EQ(f.open("out.txt", c.mode, d.str()), c.message);
    EXPECT_FALSE(f.is_open());
    f.stream() << "dropped\n";
    EXPECT_EQ(f.close(), "");
    EXPECT_TRUE(is_link(d / c.link_name));
    if (c.target_exists)
      EXPECT_EQ(slurp(target), "precious\n");
    else
      EXPECT_FALSE(exists_no_follow(target));
    EXPECT_EQ(std::distance(fs::directory_iterator(d.path), fs::directory_iterator()), 1);
  }
}

TEST(OutputFile, NamesThatAreNoPlainFileAreRefused) {
  ScratchDir d;
  fs::create_directory(d / "sub");
  put(d / "original.out", "kept\n");
  fs::create_hard_link(d / "original.out", d / "hardlink.out");
  ::mkfifo((d / "pipe.out").c_str(), 0600);
  struct Case {
    std::string name;
    OutputMode mode;
    std::string message;
  };
  const std::string plain = "an output file needs a plain file name, without a directory part";
  const std::vector<Case> cases = {
      {"", OutputMode::InPlace, "\"\": " + plain},
      {".", OutputMode::Atomic, "\".\": " + plain},
      {"..", OutputMode::InPlace, "\"..\": " + plain},
      {"sub/x.crp", OutputMode::Atomic, "\"sub/x.crp\": " + plain},
      {"../x.crp", OutputMode::InPlace, "\"../x.crp\": " + plain},
      {"sub", OutputMode::InPlace, "sub: is a directory"},
      {"sub", OutputMode::Atomic, "sub: is a directory"},
      {"pipe.out", OutputMode::InPlace, "pipe.out: is not a regular file"},
      {"pipe.out", OutputMode::Atomic, "pipe.out: is not a regular file"},
      {"hardlink.out", OutputMode::InPlace,
       "hardlink.out: has other hard links; an output is never written through them"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + ", " + mode_name(c.mode));
    OutputFile f;
    EXPECT_EQ(f.open(c.name, c.mode, d.str()), c.message);
    EXPECT_FALSE(f.is_open());
  }
  EXPECT_EQ(slurp(d / "original.out"), "kept\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(d.path), fs::directory_iterator()), 4);
  OutputFile f;
  EXPECT_EQ(f.open("x.out", OutputMode::InPlace, (d / "missing").string()),
            "x.out: its directory " + (d / "missing").string() + " cannot be opened: No such file or directory");
}

// A device that is always full: every write fails with ENOSPC, the first failure is kept, and
// the stream turns bad.
TEST(OutputFile, FullDeviceFailsWithTheSystemsReason) {
  OutputFile f;
  ASSERT_EQ(f.open("full", OutputMode::InPlace, "/dev"), "");
  f.stream() << "a short record\n";
  EXPECT_TRUE(f.stream().good());  // still in the buffer
  EXPECT_EQ(f.check(), "full: No space left on device");
  EXPECT_TRUE(f.stream().bad());
  f.stream() << rows(10000);
  EXPECT_EQ(f.check(), "full: No space left on device");
  EXPECT_EQ(f.close(), "full: No space left on device");

  // A write larger than the buffer fails at once.
  ASSERT_EQ(f.open("full", OutputMode::InPlace, "/dev"), "");
  EXPECT_TRUE(f.stream().good());
  f.stream() << rows(10000);
  EXPECT_TRUE(f.stream().bad());
  EXPECT_EQ(f.close(), "full: No space left on device");
}

// The file-size limit of the process stands in for a full disk where no file system can be
// mounted: an atomic file that cannot be written whole fails at its close and leaves the old
// contents. The limit is set in a child process of its own.
TEST(OutputFile, AtomicFileThatCannotBeWrittenLeavesTheOldContents) {
  ScratchDir d;
  put(d / "table.qcrp", "old results\n");
  int pipe_fd[2];
  ASSERT_EQ(::pipe(pipe_fd), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fd[0]);
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{8192, 8192};
    std::string message = "setrlimit failed";
    if (::setrlimit(RLIMIT_FSIZE, &limit) == 0) {
      OutputFile f;
      message = f.open("table.qcrp", OutputMode::Atomic, d.str());
      if (message.empty()) {
        f.stream() << rows(2000);
        message = f.close();
      }
    }
    const ssize_t written = ::write(pipe_fd[1], message.data(), message.size());
    ::_exit(written == static_cast<ssize_t>(message.size()) ? 0 : 1);
  }
  ::close(pipe_fd[1]);
  std::string message;
  char buf[512];
  for (ssize_t k; (k = ::read(pipe_fd[0], buf, sizeof buf)) > 0;) message.append(buf, static_cast<std::size_t>(k));
  ::close(pipe_fd[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(message, "table.qcrp: File too large");
  EXPECT_EQ(slurp(d / "table.qcrp"), "old results\n");
  EXPECT_FALSE(exists_no_follow(d / "table.qcrp.tmp"));
}

long free_blocks(const fs::path& p) {
  struct statvfs v {};
  return ::statvfs(p.c_str(), &v) == 0 ? static_cast<long>(v.f_bfree) : -1;
}

// A real full file system, both modes: the error names the file and the system's reason, the
// results written before survive, and a failed atomic file gives its space back.
TEST(OutputFile, FullFileSystem) {
  SmallTmpfs disk;
  if (!disk.mounted) GTEST_SKIP() << "no small file system to fill: " << disk.error;
  {
    OutputFile earlier;
    ASSERT_EQ(earlier.open("WATER.dens", OutputMode::Atomic, disk.str()), "");
    earlier.stream() << rows(40);
    ASSERT_EQ(earlier.close(), "");
  }
  const std::string earlier_rows = rows(40);
  const long free_before = free_blocks(disk.dir.path);

  // A rewrite larger than the disk fails while the rows are written.
  OutputFile table;
  ASSERT_EQ(table.open("WATER.dens", OutputMode::Atomic, disk.str()), "");
  table.stream() << rows(10000);
  EXPECT_EQ(table.check(), "WATER.dens: No space left on device");
  EXPECT_EQ(table.close(), "WATER.dens: No space left on device");
  EXPECT_EQ(slurp(disk / "WATER.dens"), earlier_rows);
  EXPECT_FALSE(exists_no_follow(disk / "WATER.dens.tmp"));
  EXPECT_EQ(free_blocks(disk.dir.path), free_before);

  // With the disk filled by something else, a short table fails at its close.
  ASSERT_EQ(fill_up(disk / "filler"), ENOSPC);
  ASSERT_EQ(table.open("WATER.dens", OutputMode::Atomic, disk.str()), "");
  table.stream() << rows(3);
  EXPECT_EQ(table.check(), "WATER.dens: No space left on device");
  EXPECT_EQ(table.close(), "WATER.dens: No space left on device");
  EXPECT_EQ(slurp(disk / "WATER.dens"), earlier_rows);
  EXPECT_FALSE(exists_no_follow(disk / "WATER.dens.tmp"));

  OutputFile report;
  ASSERT_EQ(report.open("quorvelant.out", OutputMode::InPlace, disk.str()), "");
  report.stream() << " the report's header\n";
  EXPECT_EQ(report.check(), "quorvelant.out: No space left on device");
  report.stream() << rows(100);
  EXPECT_EQ(report.close(), "quorvelant.out: No space left on device");
  EXPECT_EQ(slurp(disk / "WATER.dens"), earlier_rows);

  // Space again: the same files are written whole.
  fs::remove(disk / "filler");
  ASSERT_EQ(table.open("WATER.dens", OutputMode::Atomic, disk.str()), "");
  table.stream() << rows(3);
  EXPECT_EQ(table.close(), "");
  EXPECT_EQ(slurp(disk / "WATER.dens"), rows(3));
}

}  // namespace
