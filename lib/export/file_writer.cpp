// Checked, atomic writes of the exported files through the system's file calls.
#include "export/file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

namespace tq {

namespace {

std::string failure(const std::string& path, const std::string& what, int err) {
  return path + ": " + what + (err != 0 ? std::string(" (") + std::strerror(err) + ")" : std::string());
}

// Writes all of text to fd; false with errno set when a write fails.
bool write_all(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// A name that can stand in a directory: not empty, no '/', not "." or "..".
bool plain_name(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

}  // namespace

std::string write_file_atomically(const std::string& path, const std::string& text) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!plain_name(name) || (slash != std::string::npos && !plain_name(dir)))
    return failure(path, "not a file of the working directory or of one of its directories", 0);
  const std::string temporary = name + ".tmp";

  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) return failure(path, "cannot open its directory", errno);
  struct stat st;
  for (const std::string& n : {name, temporary}) {
    if (::fstatat(dfd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
      ::close(dfd);
      return failure(path, "\"" + n + "\" is there and is not a plain file; it is left as it is", 0);
    }
  }
  const int fd = ::openat(dfd, temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int err = errno;
    ::close(dfd);
    return failure(path, "cannot create \"" + temporary + "\"", err);
  }
  std::string problem;
  if (!write_all(fd, text))
    problem = failure(path, "cannot write", errno);
  else if (::fsync(fd) != 0)
    problem = failure(path, "cannot write to the disk", errno);
  if (::close(fd) != 0 && problem.empty()) problem = failure(path, "cannot close", errno);
  if (problem.empty() && ::renameat(dfd, temporary.c_str(), dfd, name.c_str()) != 0)
    problem = failure(path, "cannot rename \"" + temporary + "\" onto it", errno);
  if (!problem.empty()) {
    ::unlinkat(dfd, temporary.c_str(), 0);
  } else {
    ::fsync(dfd);  // the rename itself on the disk; a directory that cannot be synchronised keeps the file
  }
  ::close(dfd);
  return problem;
}

std::string make_output_directory(const std::string& name) {
  if (!plain_name(name)) return failure(name, "not a directory name of the working directory", 0);
  if (::mkdir(name.c_str(), 0777) == 0) return "";
  const int err = errno;
  struct stat st;
  if (err == EEXIST && ::lstat(name.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return "";
    return failure(name, "is there and is not a directory; it is left as it is", 0);
  }
  return failure(name, "cannot create the directory", err);
}

std::vector<std::string> write_export_files(const std::vector<ExportFile>& files) {
  std::vector<std::string> problems;
  std::set<std::string> made, failed;
  for (const ExportFile& f : files) {
    const std::size_t slash = f.name.rfind('/');
    if (slash != std::string::npos) {
      const std::string dir = f.name.substr(0, slash);
      if (failed.count(dir)) continue;
      if (!made.count(dir)) {
        const std::string p = make_output_directory(dir);
        if (!p.empty()) {
          problems.push_back(p);
          failed.insert(dir);
          continue;
        }
        made.insert(dir);
      }
    }
    const std::string p = write_file_atomically(f.name, f.text);
    if (!p.empty()) problems.push_back(p);
  }
  return problems;
}

}  // namespace tq
