#include "common/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <streambuf>
#include <utility>
#include <vector>

namespace tq {

namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;

std::string reason_of(int err) { return std::strerror(err); }

// A stream buffer over a file descriptor. Every write(2) is checked and repeated after an
// interruption or a partial write; the first failure is kept and every later write is dropped.
class FdBuf : public std::streambuf {
 public:
  FdBuf() : buffer_(kBufferBytes) { reset_area(); }

  void attach(int fd) {
    fd_ = fd;
    error_ = 0;
    reset_area();
  }
  // Forgets the descriptor (the caller closes it); what is still buffered is dropped.
  int detach() {
    const int fd = fd_;
    fd_ = -1;
    reset_area();
    return fd;
  }
  int error() const { return error_; }

  // Writes out the buffer. False once any write has failed.
  bool drain() {
    if (fd_ < 0 || error_ != 0) return error_ == 0;
    const bool ok = write_all(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    reset_area();
    return ok;
  }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }

  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (fd_ < 0 || error_ != 0 || n <= 0) return 0;
    const auto count = static_cast<std::size_t>(n);
    if (count <= static_cast<std::size_t>(epptr() - pptr())) {
      std::memcpy(pptr(), s, count);
      pbump(static_cast<int>(count));
      return n;
    }
    if (!drain()) return 0;
    if (count < buffer_.size()) {
      std::memcpy(pptr(), s, count);
      pbump(static_cast<int>(count));
      return n;
    }
    return write_all(s, count) ? n : 0;
  }

  int sync() override { return drain() ? 0 : -1; }

 private:
  // An open file with no failure writes into the buffer; otherwise every write reaches
  // overflow(), which refuses it.
  void reset_area() {
    if (fd_ >= 0 && error_ == 0)
      setp(buffer_.data(), buffer_.data() + buffer_.size());
    else
      setp(nullptr, nullptr);
  }

  bool write_all(const char* p, std::size_t n) {
    while (n > 0) {
      const ssize_t k = ::write(fd_, p, n);
      if (k < 0) {
        if (errno == EINTR) continue;
        return fail(errno);
      }
      if (k == 0) return fail(EIO);  // no progress: never spin
      p += k;
      n -= static_cast<std::size_t>(k);
    }
    return true;
  }

  bool fail(int err) {
    if (error_ == 0) error_ = err;
    return false;
  }

  std::vector<char> buffer_;
  int fd_ = -1;
  int error_ = 0;
};

bool plain_file_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

void close_quietly(int fd) {
  if (fd >= 0) ::close(fd);
}

// The kind of object at a name, for messages; "" when it is a regular file or absent.
std::string obstacle_at(int dir, const std::string& name, bool allow_device) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return "";
  if (S_ISLNK(st.st_mode)) return "is a symbolic link; an output is never written through a link";
  if (S_ISDIR(st.st_mode)) return "is a directory";
  if (S_ISREG(st.st_mode) || (allow_device && S_ISCHR(st.st_mode))) return "";
  return "is not a regular file";
}

}  // namespace

struct OutputFile::State {
  FdBuf buf;
  std::ostream os{&buf};
  std::string name;
  std::string temp;  // atomic files: the name the data is written under
  OutputMode mode = OutputMode::InPlace;
  int dir = -1;  // atomic files: the directory, for the rename and its synchronisation
  bool open = false;

  std::string message(int err) const { return name + ": " + reason_of(err); }

  void release_dir() {
    close_quietly(dir);
    dir = -1;
  }
};

std::string temporary_name_of(const std::string& name) { return name + ".tmp"; }

OutputFile::OutputFile() : s_(std::make_unique<State>()) {}
OutputFile::~OutputFile() { abandon(); }
OutputFile::OutputFile(OutputFile&&) noexcept = default;
OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    abandon();
    s_ = std::move(other.s_);
  }
  return *this;
}

bool OutputFile::is_open() const { return s_ && s_->open; }

const std::string& OutputFile::name() const {
  static const std::string none;
  return s_ ? s_->name : none;
}

std::ostream& OutputFile::stream() {
  if (!s_) s_ = std::make_unique<State>();
  return s_->os;
}

std::string OutputFile::open(const std::string& name, OutputMode mode, const std::string& directory) {
  abandon();
  if (!s_) s_ = std::make_unique<State>();
  State& s = *s_;
  s.name = name;
  s.mode = mode;
  s.temp.clear();
  s.os.clear();
  if (!plain_file_name(name))
    return "\"" + name + "\": an output file needs a plain file name, without a directory part";

  const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return name + ": its directory " + directory + " cannot be opened: " + reason_of(errno);

  // What is at the name decides first, so that a link or a directory is named as such.
  const std::string obstacle = obstacle_at(dir, name, mode == OutputMode::InPlace);
  if (!obstacle.empty()) {
    close_quietly(dir);
    return name + ": " + obstacle;
  }

  int fd = -1;
  if (mode == OutputMode::InPlace) {
    // Not truncated before it is known to be a file of its own: O_NONBLOCK keeps a FIFO put at
    // the name from blocking the open.
    fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    const int err = errno;
    close_quietly(dir);
    if (fd < 0) {
      if (err == ELOOP) return name + ": is a symbolic link; an output is never written through a link";
      return name + ": cannot be created: " + reason_of(err);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const int e = errno;
      close_quietly(fd);
      return name + ": " + reason_of(e);
    }
    if (S_ISREG(st.st_mode)) {
      if (st.st_nlink > 1) {
        close_quietly(fd);
        return name + ": has other hard links; an output is never written through them";
      }
      if (::ftruncate(fd, 0) != 0) {
        const int e = errno;
        close_quietly(fd);
        return name + ": cannot be truncated: " + reason_of(e);
      }
    } else if (!S_ISCHR(st.st_mode)) {
      close_quietly(fd);
      return name + ": is not a regular file";
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      const int e = errno;
      close_quietly(fd);
      return name + ": " + reason_of(e);
    }
  } else {
    // The temporary is always a new file of this run. A regular file in its place was left by
    // a run that ended before its rename (one job per directory holds the lock, so no other job
    // writes it): it is removed. A link or anything else there is not ours and stays.
    const std::string temp = temporary_name_of(name);
    for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
      fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd >= 0) break;
      const int err = errno;
      if (err != EEXIST || attempt > 0) {
        close_quietly(dir);
        return temp + ": the temporary file of " + name + " cannot be created: " + reason_of(err);
      }
      struct stat st {};
      if (::fstatat(dir, temp.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
        close_quietly(dir);
        return temp + (S_ISLNK(st.st_mode) ? ": a symbolic link" : ": an object that is not a regular file") +
               " stands at the temporary name of " + name + "; it is left alone";
      }
      if (::unlinkat(dir, temp.c_str(), 0) != 0 && errno != ENOENT) {
        const int e = errno;
        close_quietly(dir);
        return temp + ": a stale temporary file of " + name + " cannot be removed: " + reason_of(e);
      }
    }
    s.temp = temp;
    s.dir = dir;
  }
  s.buf.attach(fd);
  s.open = true;
  return "";
}

std::string OutputFile::check() {
  if (!is_open()) return "";
  State& s = *s_;
  if (!s.buf.drain()) s.os.setstate(std::ios::badbit);
  return s.buf.error() != 0 ? s.message(s.buf.error()) : std::string();
}

std::string OutputFile::close() {
  if (!is_open()) return "";
  State& s = *s_;
  s.buf.drain();
  int err = s.buf.error();
  const int fd = s.buf.detach();
  s.open = false;
  if (err != 0) s.os.setstate(std::ios::badbit);
  if (s.mode == OutputMode::Atomic && err == 0) {
    while (::fsync(fd) != 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
  }
  // A close(2) interrupted by a signal has still released the descriptor: it is not repeated.
  if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  if (s.mode == OutputMode::InPlace) return err != 0 ? s.message(err) : std::string();

  std::string result;
  if (err != 0) {
    result = s.message(err);
  } else if (::renameat(s.dir, s.temp.c_str(), s.dir, s.name.c_str()) != 0) {
    result = s.name + ": the finished file " + s.temp + " cannot be renamed onto it: " + reason_of(errno);
  }
  if (result.empty()) {
    // Makes the rename itself durable; a file system that cannot synchronise a directory has
    // nothing to offer here, and the file is complete at its name either way.
    ::fsync(s.dir);
  } else {
    ::unlinkat(s.dir, s.temp.c_str(), 0);
  }
  s.release_dir();
  return result;
}

void OutputFile::abandon() {
  if (!is_open()) return;
  State& s = *s_;
  s.open = false;
  if (s.mode == OutputMode::InPlace) {
    // What the run wrote last (often the message of its stop) is kept.
    s.buf.drain();
    close_quietly(s.buf.detach());
    return;
  }
  close_quietly(s.buf.detach());
  ::unlinkat(s.dir, s.temp.c_str(), 0);
  s.release_dir();
}

}  // namespace tq
