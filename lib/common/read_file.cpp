/*
 * Loads a whole regular file into memory and reports a failed open, stat or read as an outcome.
 * The file is opened first and checked through its descriptor, so what is checked is what is read.
 * Its size is tested before reading and again during it, because the file may grow in between.
 */
#include "common/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tq {

namespace {

std::string kind_of(mode_t mode) {
  if (S_ISREG(mode)) return "";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "something other than a regular file";
}

}  // namespace

std::string not_regular_file_kind(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "";
  return kind_of(st.st_mode);
}

FileBytes read_regular_file(const std::string& path, std::uint64_t limit) {
  FileBytes f;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Saved before not_regular_file_kind calls stat, which may overwrite errno.
    f.error = errno;
    // A socket cannot be opened at all; say what it is rather than the system's reason.
    f.kind = not_regular_file_kind(path);
    f.outcome = f.kind.empty() ? FileBytes::cannot_open : FileBytes::not_regular;
    return f;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    f.error = errno;
    f.outcome = FileBytes::cannot_read;
  } else if (!S_ISREG(st.st_mode)) {
    f.kind = kind_of(st.st_mode);
    f.outcome = FileBytes::not_regular;
  } else if (static_cast<std::uint64_t>(st.st_size) > limit) {
    f.size = static_cast<std::uint64_t>(st.st_size);
    f.outcome = FileBytes::too_large;
  } else {
    f.bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
      const ssize_t got = ::read(fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        f.error = errno;
        f.outcome = FileBytes::cannot_read;
        break;
      }
      if (got == 0) break;
      // Tested before the append, so bytes never exceeds limit. With a limit of 100000, reads of
      // 65536 and 40000 stop at 105536, which becomes size: the count so far, not necessarily the
      // file's full length.
      if (f.bytes.size() + static_cast<std::size_t>(got) > limit) {
        f.size = f.bytes.size() + static_cast<std::uint64_t>(got);
        f.outcome = FileBytes::too_large;
        break;
      }
      f.bytes.append(buf, static_cast<std::size_t>(got));
    }
    // Drops a partial read, so bytes holds data only when the outcome is read.
    if (f.outcome != FileBytes::read) f.bytes.clear();
  }
  ::close(fd);
  return f;
}

}  // namespace tq
