#pragma once
// One job per directory. Both programs write files of the same names into the working directory
// (the rank logs, Windows_info.txt, a checkpoint named in the input), so a job of either program
// takes the one lock of the directory for its whole run: an exclusive, non-blocking flock(2) on
// the lock file below, held by rank 0. A second job, of either program, is refused at once with
// a message naming the directory.
//
// The lock file is never written through a link: a symbolic link, a hard link (a file of more
// than one name) or anything but a regular file at its name is refused and left alone.
//
// The lock file is removed when the job releases it. A job that finds the file but cannot lock
// it removes nothing; a file left by a job that was killed holds no lock (the kernel drops it
// with the process) and is taken over by the next job.
#include <string>

namespace tq {

inline constexpr const char* kJobLockName = ".tallimor-quorvelant.lock";

class JobLock {
 public:
  JobLock() = default;
  ~JobLock();  // releases
  JobLock(JobLock&& other) noexcept;
  JobLock& operator=(JobLock&& other) noexcept;
  JobLock(const JobLock&) = delete;
  JobLock& operator=(const JobLock&) = delete;

  // Takes the lock of `directory` for a job of `program` (written into the lock file with the
  // process id and the host, for the message another job gets). Returns "" when this job holds
  // the directory, otherwise the reason it must stop, naming the directory by its absolute path.
  // A file system that offers no locks at all (some cluster file systems are mounted so) lets
  // the job run without the lock: "" is returned, held() is false and warning() says so.
  std::string acquire(const std::string& directory, const std::string& program);

  bool held() const { return fd_ >= 0; }
  const std::string& warning() const { return warning_; }

  // Removes the lock file (when it is still the one this job locked) and drops the lock.
  void release();

 private:
  int fd_ = -1;   // the locked lock file
  int dir_ = -1;  // its directory
  std::string warning_;
};

}  // namespace tq
