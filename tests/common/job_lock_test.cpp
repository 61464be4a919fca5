// One job per directory: the lock between two processes, its message, a lock file left by a
// killed job, and what release removes.
#include "common/job_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "common/scratch_files.h"

namespace {

using tq::JobLock;
using namespace tq_test;

const std::string kLock = tq::kJobLockName;

ino_t inode_of(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Another process that takes the lock of a directory and holds it until it is told to go, or
// until it is killed.
struct OtherJob {
  pid_t pid = -1;
  int to_child = -1, from_child = -1;
  std::string reply;  // what acquire() gave the child

  explicit OtherJob(const std::string& dir) {
    int down[2], up[2];
    if (::pipe(down) != 0 || ::pipe(up) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::close(down[1]);
      ::close(up[0]);
      JobLock lock;
      std::string r = "[";
      r += lock.acquire(dir, "quorvelant");
      r += ']';
      if (::write(up[1], r.data(), r.size()) != static_cast<ssize_t>(r.size())) ::_exit(2);
      char c;
      while (::read(down[0], &c, 1) < 0 && errno == EINTR) {}
      lock.release();
      ::_exit(0);
    }
    ::close(down[0]);
    ::close(up[1]);
    to_child = down[1];
    from_child = up[0];
    char buf[1024];
    while (reply.empty() || reply.back() != ']') {
      const ssize_t k = ::read(from_child, buf, sizeof buf);
      if (k <= 0) break;
      reply.append(buf, static_cast<std::size_t>(k));
    }
    if (reply.size() >= 2) reply = reply.substr(1, reply.size() - 2);
  }
  // Tells the job to end normally and waits for it; its exit status.
  int finish() {
    if (pid <= 0) return -1;
    const char c = 'x';
    if (::write(to_child, &c, 1) != 1) return -1;
    return wait_for();
  }
  int kill_it() {
    ::kill(pid, SIGKILL);
    return wait_for();
  }
  int wait_for() {
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    ::close(to_child);
    ::close(from_child);
    return status;
  }
  ~OtherJob() {
    if (pid > 0) kill_it();
  }
};

TEST(JobLock, SecondJobInTheDirectoryIsRefusedWithTheDirectory) {
  ScratchDir d;
  const std::string where = fs::canonical(d.path).string();
  OtherJob first(d.str());
  ASSERT_GT(first.pid, 0);
  ASSERT_EQ(first.reply, "");
  const std::string holder = "quorvelant, process " + std::to_string(first.pid) + " on ";

  const ino_t inode_before = inode_of(d / kLock);
  JobLock second;
  const std::string message = second.acquire(d.str(), "tallimor");
  EXPECT_FALSE(second.held());
  EXPECT_EQ(
      message.rfind(
          where + ": another job is running in this directory (it holds the lock file " + kLock + ": " + holder, 0),
      0u)
      << message;
  EXPECT_NE(message.find("); one job per directory, start this one in a directory of its own"), std::string::npos)
      << message;
  // The refused job removes nothing: the holder's file is still there, and still locks.
  EXPECT_TRUE(fs::is_regular_file(d / kLock));
  EXPECT_EQ(inode_of(d / kLock), inode_before);
  JobLock third;
  EXPECT_NE(third.acquire(d.str(), "tallimor"), "");

  // The same from a path relative to the working directory: the message names it absolutely.
  const fs::path cwd = fs::current_path();
  fs::current_path(d.path);
  JobLock relative;
  const std::string relative_message = relative.acquire(".", "tallimor");
  fs::current_path(cwd);
  EXPECT_EQ(relative_message.rfind(where + ": another job", 0), 0u) << relative_message;

  // Once the first job has ended, the directory is free, and its lock file gone.
  EXPECT_EQ(first.finish(), 0);
  EXPECT_FALSE(exists_no_follow(d / kLock));
  JobLock next;
  EXPECT_EQ(next.acquire(d.str(), "tallimor"), "");
  EXPECT_TRUE(next.held());
  EXPECT_EQ(slurp(d / kLock).rfind("tallimor, process " + std::to_string(::getpid()) + " on ", 0), 0u);
  next.release();
  EXPECT_FALSE(next.held());
  EXPECT_FALSE(exists_no_follow(d / kLock));
}

TEST(JobLock, TwoLocksOfOneProcessExcludeEachOther) {
  ScratchDir d;
  JobLock a, b;
  ASSERT_EQ(a.acquire(d.str(), "quorvelant"), "");
  EXPECT_NE(b.acquire(d.str(), "quorvelant"), "");
  JobLock moved = std::move(a);  // the lock goes with the object
  EXPECT_FALSE(a.held());
  EXPECT_TRUE(moved.held());
  EXPECT_NE(b.acquire(d.str(), "quorvelant"), "");
  moved.release();
  EXPECT_EQ(b.acquire(d.str(), "quorvelant"), "");
}

TEST(JobLock, LockFileOfAKilledJobIsTakenOver) {
  ScratchDir d;
  OtherJob killed(d.str());
  ASSERT_EQ(killed.reply, "");
  const int status = killed.kill_it();
  EXPECT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(fs::is_regular_file(d / kLock));  // left behind, but no longer locked
  JobLock lock;
  EXPECT_EQ(lock.acquire(d.str(), "tallimor"), "");
  EXPECT_EQ(slurp(d / kLock).rfind("tallimor, process ", 0), 0u);
}

TEST(JobLock, ReleaseRemovesOnlyItsOwnFile) {
  ScratchDir d;
  JobLock lock;
  ASSERT_EQ(lock.acquire(d.str(), "tallimor"), "");
  // Someone puts another file at the lock's name while the job runs.
  put(d / "other", "not the job's\n");
  fs::rename(d / "other", d / kLock);
  lock.release();
  EXPECT_EQ(slurp(d / kLock), "not the job's\n");
}

TEST(JobLock, LinksAtTheLockNameAreRefusedAndLeftAlone) {
  ScratchDir d, elsewhere;
  put(elsewhere / "target", "untouched\n");
  fs::create_symlink(elsewhere / "target", d / kLock);
  JobLock lock;
  EXPECT_EQ(lock.acquire(d.str(), "tallimor"),
            fs::canonical(d.path).string() + ": the lock file " + kLock + " is a symbolic link; it is left alone");
  EXPECT_FALSE(lock.held());
  EXPECT_TRUE(is_link(d / kLock));
  EXPECT_EQ(slurp(elsewhere / "target"), "untouched\n");

  fs::remove(d / kLock);
  fs::create_directory(d / kLock);
  EXPECT_NE(lock.acquire(d.str(), "tallimor"), "");
  EXPECT_TRUE(fs::is_directory(d / kLock));

  // A hard link to a file of the user: writing the job's note into it would change that file.
  fs::remove(d / kLock);
  put(d / "precious.dat", "precious\n");
  fs::create_hard_link(d / "precious.dat", d / kLock);
  EXPECT_EQ(lock.acquire(d.str(), "tallimor"), fs::canonical(d.path).string() + ": the lock file " + kLock +
                                                   " is a hard link (the file has 2 names); it is left alone");
  EXPECT_FALSE(lock.held());
  EXPECT_EQ(slurp(d / "precious.dat"), "precious\n");
  EXPECT_EQ(fs::hard_link_count(d / kLock), 2u);
  // Once the other name is gone the file is the directory's lock file alone, and is taken over.
  fs::remove(d / "precious.dat");
  EXPECT_EQ(lock.acquire(d.str(), "tallimor"), "");
  EXPECT_TRUE(lock.held());
  lock.release();
  EXPECT_FALSE(fs::exists(d / kLock));
}

}  // namespace
