#pragma once
// Scratch directories and small file helpers for the tests of the file layer, and a small
// tmpfs that can be filled to the last byte.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace tq_test {

namespace fs = std::filesystem;

// A new empty directory, removed with everything in it at the end of the test.
struct ScratchDir {
  fs::path path;
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "tq-files-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string str() const { return path.string(); }
  fs::path operator/(const std::string& name) const { return path / name; }
};

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void put(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

inline bool is_link(const fs::path& p) { return fs::is_symlink(fs::symlink_status(p)); }
inline bool exists_no_follow(const fs::path& p) { return fs::symlink_status(p).type() != fs::file_type::not_found; }

// A tmpfs of `size` mounted on a directory of its own; empty `error` when it is mounted. Needs
// root (or the right to mount); the tests that use it skip themselves otherwise.
struct SmallTmpfs {
  ScratchDir dir;
  bool mounted = false;
  std::string error;
  explicit SmallTmpfs(const char* size = "size=64k") {
    if (::geteuid() != 0) {
      error = "not running as root";
      return;
    }
    if (::mount("tmpfs", dir.str().c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, size) != 0) {
      error = std::string("mount failed: ") + std::strerror(errno);
      return;
    }
    mounted = true;
  }
  ~SmallTmpfs() {
    if (mounted && ::umount2(dir.str().c_str(), 0) != 0) ::umount2(dir.str().c_str(), MNT_DETACH);
  }
  std::string str() const { return dir.str(); }
  fs::path operator/(const std::string& name) const { return dir / name; }
};

// Writes into `p` until the file system is full; the errno that stopped it (ENOSPC expected).
inline int fill_up(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  const std::string block(4096, 'x');
  int err = 0;
  for (long total = 0; err == 0 && total < (1L << 30);) {
    const ssize_t k = ::write(fd, block.data(), block.size());
    if (k <= 0)
      err = k < 0 ? errno : EIO;
    else
      total += k;
  }
  ::close(fd);
  return err;
}

}  // namespace tq_test
