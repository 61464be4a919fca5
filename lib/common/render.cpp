// Running gnuplot on the pictures' scripts: fork, chdir and exec, no shell.
#include "common/render.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/interrupt.h"
#include "common/output_file.h"

namespace tq {

namespace {

constexpr std::size_t kKeptOutput = 4000;  // characters of gnuplot's output kept for a message

// How long a child stopped for a signal to the job may take to end before it is killed.
constexpr auto kStopGrace = std::chrono::seconds(2);

struct ChildRun {
  bool started = false;
  bool timed_out = false;
  bool interrupted = false;  // a signal to the job stopped it
  int status = 0;            // the wait status
  std::string output;        // standard output and error, the first kKeptOutput characters
};

// Asks the child to end, and kills it when it has not after the grace; then reaps it.
void stop_child(pid_t pid, int& status) {
  kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid || (got < 0 && errno != EINTR)) return;
    poll(nullptr, 0, 10);
  }
  kill(pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
}

// Runs `path` with `args` in `directory`; its standard input is /dev/null. The child dies with
// this process, and a signal to the job (interrupt_flag) stops it.
ChildRun run_child(const std::string& path, const std::vector<std::string>& args, const std::string& directory,
                   int timeout_seconds) {
  ChildRun r;
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return r;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return r;
  }
  if (pid == 0) {
    // Child: only async-signal-safe calls until exec. Should the job be killed, gnuplot must not
    // go on writing into the directory of a job that is gone.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(124);
    const int null_in = open("/dev/null", O_RDONLY);
    if (null_in < 0 || dup2(null_in, 0) < 0 || dup2(fds[1], 1) < 0 || dup2(fds[1], 2) < 0) _exit(126);
    if (chdir(directory.c_str()) != 0) _exit(125);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  r.started = true;
  close(fds[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  char buf[4096];
  while (true) {
    if (interrupt_flag().load()) {
      r.interrupted = true;
      break;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      r.timed_out = true;
      break;
    }
    // Short waits, so that a signal that came just before the wait is seen soon after it.
    pollfd p{fds[0], POLLIN, 0};
    const int pr = poll(&p, 1, static_cast<int>(left.count() > 100 ? 100 : left.count()));
    if (pr < 0 && errno == EINTR) continue;
    if (pr < 0) break;
    if (pr == 0) continue;
    const ssize_t got = read(fds[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    const std::size_t room = kKeptOutput > r.output.size() ? kKeptOutput - r.output.size() : 0;
    r.output.append(buf, static_cast<std::size_t>(got) < room ? static_cast<std::size_t>(got) : room);
  }
  close(fds[0]);
  if (r.timed_out) kill(pid, SIGKILL);
  if (r.interrupted) {
    stop_child(pid, r.status);
    return r;
  }
  while (waitpid(pid, &r.status, 0) < 0 && errno == EINTR) {}
  // A signal to the job while the child ended (at a terminal, SIGINT reaches both).
  r.interrupted = interrupt_flag().load();
  return r;
}

// The directory as a shell word, for the message only (nothing here runs a shell).
std::string shell_word(const std::string& s) {
  bool plain = !s.empty();
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-' || c == '/')) plain = false;
  if (plain) return s;
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string by_hand(const std::string& directory) {
  return "draw them with: cd " + shell_word(directory) + " && for f in *.gp; do gnuplot \"$f\"; done";
}

// The suffix of the names the pictures are drawn to before they are renamed onto theirs, that of
// every output's temporary; the scripts take it from the variable "part" (empty when a user runs
// them).
const std::string kPartSuffix = temporary_name_of("");

// Why the file at `path` may not be replaced by a picture: a link or anything but a regular file
// (left as it is), or "".
std::string not_a_picture_file(const std::string& path, const std::string& name) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "";
  if (S_ISLNK(st.st_mode)) return name + " is a symbolic link, which is left as it is";
  if (!S_ISREG(st.st_mode)) return name + " is not a regular file; it is left as it is";
  return "";
}

// A fresh empty regular file at `path` for gnuplot to write into (a leftover regular file of a
// killed run is replaced); "" or the reason.
std::string fresh_file(const std::string& path, const std::string& name) {
  if (std::string p = not_a_picture_file(path, name); !p.empty()) return p;
  unlink(path.c_str());
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return name + " cannot be created: " + std::strerror(errno);
  close(fd);
  return "";
}

// Whether gnuplot finished the picture: a PNG ends with its IEND chunk, an SVG closes its root
// element. gnuplot ends with status 0 even when the disk is full under a picture.
bool whole_picture(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  std::string tail;
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_size > 0) {
    const off_t n = st.st_size < 256 ? st.st_size : 256;
    tail.resize(static_cast<std::size_t>(n));
    if (pread(fd, tail.data(), tail.size(), st.st_size - n) != static_cast<ssize_t>(tail.size())) tail.clear();
  }
  close(fd);
  const std::string png_part = ".png" + kPartSuffix;
  const bool png =
      path.size() >= png_part.size() && path.compare(path.size() - png_part.size(), png_part.size(), png_part) == 0;
  if (png) return tail.size() >= 12 && tail.compare(tail.size() - 8, 4, "IEND") == 0;
  return tail.find("</svg>") != std::string::npos;
}

// The pictures a script draws: <stem>.png and <stem>.svg.
std::vector<std::string> pictures_of(const std::string& script) {
  const std::string stem = script.size() > 3 ? script.substr(0, script.size() - 3) : script;
  return {stem + ".png", stem + ".svg"};
}

// Draws the pictures of one script to their temporary names and renames each, once whole, onto
// its name; a picture that gnuplot could not finish leaves the one drawn before. Returns "" or
// why the script's pictures were not all drawn.
std::string draw_script(const std::string& gnuplot, const std::string& directory, const std::string& script,
                        int timeout_seconds, bool& interrupted) {
  const std::vector<std::string> pictures = pictures_of(script);
  for (const std::string& pic : pictures)
    if (std::string p = not_a_picture_file(directory + "/" + pic, pic); !p.empty()) return p;
  std::vector<std::string> parts;
  auto drop_parts = [&] {
    for (const std::string& part : parts) unlink((directory + "/" + part).c_str());
  };
  for (const std::string& pic : pictures) {
    const std::string part = pic + kPartSuffix;
    if (std::string p = fresh_file(directory + "/" + part, part); !p.empty()) {
      drop_parts();
      return p;
    }
    parts.push_back(part);
  }
  const ChildRun r =
      run_child(gnuplot, {"gnuplot", "-e", "part='" + kPartSuffix + "'", script}, directory, timeout_seconds);
  std::string why;
  interrupted = r.interrupted;
  if (!r.started) {
    why = "it could not be started";
  } else if (r.interrupted) {
    why = "it was stopped, as the job was stopped by a signal";
  } else if (r.timed_out) {
    why = "it did not finish within " + std::to_string(timeout_seconds) + " s and was stopped";
  } else if (WIFEXITED(r.status) && WEXITSTATUS(r.status) == 125) {
    why = "the directory " + directory + " could not be entered";
  } else if (!WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0) {
    why = WIFEXITED(r.status) ? "exit status " + std::to_string(WEXITSTATUS(r.status))
                              : "ended by signal " + std::to_string(WTERMSIG(r.status));
    if (!r.output.empty()) why += ": " + r.output;
  }
  if (!why.empty()) {
    drop_parts();
    return why;
  }
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const std::string part = directory + "/" + parts[i], pic = directory + "/" + pictures[i];
    if (!whole_picture(part)) {
      drop_parts();
      return pictures[i] + " could not be drawn whole (is the disk full?); the picture drawn before, if any, stays";
    }
  }
  for (std::size_t i = 0; i < pictures.size(); ++i)
    if (rename((directory + "/" + parts[i]).c_str(), (directory + "/" + pictures[i]).c_str()) != 0) {
      const std::string err = std::strerror(errno);
      drop_parts();
      return pictures[i] + " cannot be put in place: " + err;
    }
  return "";
}

}  // namespace

std::string find_program(std::string_view program, std::string_view search_path) {
  if (program.empty() || program.find('/') != std::string_view::npos) return "";
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = search_path.find(':', start);
    const std::string_view dir =
        search_path.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    std::string candidate(dir.empty() ? std::string_view(".") : dir);
    candidate += '/';
    candidate += program;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string_view::npos) return "";
    start = colon + 1;
  }
}

RenderReport render_plots(const std::string& directory, const std::vector<std::string>& scripts,
                          const std::string& search_path, int timeout_seconds) {
  RenderReport rep;
  const std::string gnuplot = find_program("gnuplot", search_path);
  if (gnuplot.empty()) {
    rep.message =
        "gnuplot was not found on the search path, so no picture was drawn; the data and the scripts are in " +
        directory + "/: " + by_hand(directory);
    return rep;
  }
  rep.gnuplot_found = true;
  // SIGTERM or SIGINT stops the drawing, not the process: gnuplot is stopped with the job and the
  // pictures it had not finished are removed, before the job ends and gives up its lock.
  const InterruptWatch watch;
  std::string drawn, failed, left;
  for (const std::string& script : scripts) {
    if (rep.interrupted) {
      left += (left.empty() ? "" : ", ") + script;
      continue;
    }
    std::string why = draw_script(gnuplot, directory, script, timeout_seconds, rep.interrupted);
    if (why.empty()) {
      drawn += (drawn.empty() ? "" : ", ") + script;
    } else {
      while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
      failed += "\n  gnuplot " + script + ": " + why;
    }
    if (interrupt_flag().load()) rep.interrupted = true;
  }
  if (!left.empty()) failed += "\n  not drawn, as the job was stopped by a signal: " + left;
  rep.ok = failed.empty() && !rep.interrupted;
  if (rep.ok) {
    rep.message = "pictures drawn in " + directory + "/ (PNG and SVG) by " + drawn;
  } else if (rep.interrupted) {
    rep.message = "the job was stopped by a signal while gnuplot drew the pictures; " +
                  (drawn.empty() ? std::string("none was drawn") : "drawn by " + drawn) + ":" + failed +
                  "\nthe data and the scripts stay in " + directory + "/; " + by_hand(directory);
  } else {
    rep.message = "some pictures were not drawn:" + failed + "\nthe data and the scripts stay in " + directory +
                  "/; after a fix, " + by_hand(directory);
  }
  return rep;
}

RenderReport render_plots(const std::string& directory, const std::vector<std::string>& scripts) {
  const char* path = std::getenv("PATH");
  // Without PATH, the search path that exec uses by default.
  return render_plots(directory, scripts, path ? path : "/bin:/usr/bin");
}

}  // namespace tq
