#include "common/job_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace tq {

namespace {

// Another job may remove the lock file between this job's open and its lock; the name is then
// opened anew. A few rounds are plenty: each one needs a whole job to end in between.
constexpr int kAttempts = 16;

std::string absolute_path(const std::string& directory) {
  char resolved[PATH_MAX];
  if (::realpath(directory.c_str(), resolved) != nullptr) return resolved;
  return directory;
}

std::string host_name() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return "";
  return host;
}

// What the holder wrote into the lock file, reduced to one line of printable text.
std::string holder_of(int fd) {
  char text[256];
  ssize_t n;
  do n = ::pread(fd, text, sizeof text, 0);
  while (n < 0 && errno == EINTR);
  std::string out;
  for (ssize_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c == '\n') break;
    if (c >= ' ' && c <= '~') out += c;
  }
  return out;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

void close_quietly(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace

JobLock::~JobLock() { release(); }

JobLock::JobLock(JobLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), dir_(std::exchange(other.dir_, -1)), warning_(std::move(other.warning_)) {}

JobLock& JobLock::operator=(JobLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    dir_ = std::exchange(other.dir_, -1);
    warning_ = std::move(other.warning_);
  }
  return *this;
}

std::string JobLock::acquire(const std::string& directory, const std::string& program) {
  release();
  warning_.clear();
  const std::string where = absolute_path(directory);
  const std::string lock_name = kJobLockName;
  const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return "the working directory " + where + " cannot be opened: " + std::strerror(errno);

  auto fail = [&](const std::string& what) {
    close_quietly(dir);
    return where + ": " + what;
  };
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    bool writable = true;
    int fd = ::openat(dir, lock_name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EACCES) {  // a lock file of another user: locking needs no write access
      writable = false;
      fd = ::openat(dir, lock_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    }
    if (fd < 0) {
      const int err = errno;
      if (err == ENOENT) continue;  // removed by its holder in between
      if (err == ELOOP) return fail("the lock file " + lock_name + " is a symbolic link; it is left alone");
      return fail("the lock file " + lock_name + " cannot be opened: " + std::strerror(err));
    }
    struct stat mine {};
    if (::fstat(fd, &mine) != 0 || !S_ISREG(mine.st_mode)) {
      close_quietly(fd);
      return fail("the lock file " + lock_name + " is not a regular file; it is left alone");
    }
    // A file of other names too: the job's note would be written into a file of the user's.
    if (mine.st_nlink > 1) {
      close_quietly(fd);
      return fail("the lock file " + lock_name + " is a hard link (the file has " + std::to_string(mine.st_nlink) +
                  " names); it is left alone");
    }
    int rc;
    do rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      const int err = errno;
      if (err == EWOULDBLOCK) {
        const std::string holder = holder_of(fd);
        close_quietly(fd);
        return fail("another job is running in this directory (it holds the lock file " + lock_name +
                    (holder.empty() ? std::string() : ": " + holder) +
                    "); one job per directory, start this one in a directory of its own");
      }
      if (err == ENOLCK || err == ENOSYS || err == EOPNOTSUPP) {
        close_quietly(fd);
        close_quietly(dir);
        warning_ = where + ": the file system offers no file locks (" + std::string(std::strerror(err)) +
                   "); this job cannot make sure that no other job writes into the directory";
        return "";
      }
      close_quietly(fd);
      return fail("the lock file " + lock_name + " cannot be locked: " + std::strerror(err));
    }
    // The lock counts only while the name still leads to the locked file: its last holder
    // may have removed it after this job opened it.
    struct stat named {};
    if (::fstatat(dir, lock_name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(mine, named)) {
      close_quietly(fd);
      continue;
    }
    if (writable) {
      // Who holds the directory, for the message of a second job; only informative, so a
      // failure to note it does not stop the job.
      const std::string note = program + ", process " + std::to_string(::getpid()) + " on " + host_name() + "\n";
      if (::ftruncate(fd, 0) == 0) {
        ssize_t n;
        do n = ::pwrite(fd, note.data(), note.size(), 0);
        while (n < 0 && errno == EINTR);
      }
    }
    fd_ = fd;
    dir_ = dir;
    return "";
  }
  return fail("the lock file " + lock_name + " keeps being replaced by other jobs");
}

void JobLock::release() {
  if (fd_ >= 0) {
    // Removed while still locked, and only when the name still leads to this job's file: a job
    // that opens the name after this removal finds it gone, or finds a new file, and retries.
    struct stat mine {
    }, named{};
    if (::fstat(fd_, &mine) == 0 && ::fstatat(dir_, kJobLockName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        same_file(mine, named))
      ::unlinkat(dir_, kJobLockName, 0);
    close_quietly(fd_);
    fd_ = -1;
  }
  close_quietly(dir_);
  dir_ = -1;
}

}  // namespace tq
