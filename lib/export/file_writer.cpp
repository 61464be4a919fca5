// The exported files through the run's checked output files, renamed into place.
#include "export/file_writer.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "common/output_file.h"

namespace tq {

namespace {

// A name that can stand in a directory: not empty, no '/', not "." or "..".
bool plain_name(const std::string& name) {
  // "." and ".." are refused because they name directories, and ".." would lead out of the working
  // directory.
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

// What keeps `name` from being a directory of the working directory that files can go into
// (a link in its place is not followed), or "".
std::string directory_problem(const std::string& name) {
  struct stat st;
  if (::lstat(name.c_str(), &st) != 0) return name + ": the directory cannot be used: " + std::strerror(errno);
  // lstat describes a link itself, so a link to a directory ends here as well.
  if (!S_ISDIR(st.st_mode)) return name + ": is there and is not a directory; it is left as it is";
  return "";
}

}  // namespace

std::string write_file_atomically(const std::string& path, const std::string& text) {
  // Splitting at the last slash lets plain_name refuse deeper and absolute paths: "a/b/c" leaves
  // the directory "a/b", which holds a slash, and "/c" leaves an empty one.
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!plain_name(name) || (slash != std::string::npos && !plain_name(dir)))
    return path + ": not a file of the working directory or of one of its directories";
  if (slash != std::string::npos) {
    if (std::string p = directory_problem(dir); !p.empty()) return p;
  }
  // The file is opened by its bare name with the directory apart, so the directory is put back in
  // front of the reason.
  const std::string where = slash == std::string::npos ? "" : dir + "/";
  OutputFile file;
  if (std::string p = file.open(name, OutputMode::Atomic, dir); !p.empty()) return where + p;
  file.stream() << text;
  // The insertion above is not tested on its own; success is reported only once close has returned
  // no reason.
  if (std::string p = file.close(); !p.empty()) return where + p;
  return "";
}

std::string make_output_directory(const std::string& name) {
  if (!plain_name(name)) return name + ": not a directory name of the working directory";
  // Creating first and looking only on failure leaves no gap between a test and the creation.
  if (::mkdir(name.c_str(), 0777) == 0) return "";
  // Kept at once, because later calls may change errno.
  const int err = errno;
  if (err != EEXIST) return name + ": the directory cannot be created: " + std::strerror(err);
  // EEXIST also comes for a file or a link of that name, so what is there must still be checked.
  return directory_problem(name);
}

std::vector<std::string> write_export_files(const std::vector<ExportFile>& files, std::vector<std::string>* written) {
  std::vector<std::string> problems;
  // Each directory is tried once. If it fails, its reason is given once and its other files are
  // skipped without one of their own.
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
    if (!p.empty())
      problems.push_back(p);
    else if (written != nullptr)
      written->push_back(f.name);
  }
  return problems;
}

std::vector<std::string> remove_stale_plot_files(const PlotFiles& plots) {
  std::vector<std::string> problems;
  if (!plain_name(plots.directory)) return problems;
  struct stat st;
  if (lstat(plots.directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return problems;
  std::set<std::string> kept;
  // A name without a slash is kept whole, since npos + 1 wraps to 0.
  for (const ExportFile& f : plots.files) kept.insert(f.name.substr(f.name.rfind('/') + 1));
  // The pictures are not among the files written here, so their names are added or they would
  // count as stale.
  for (const std::string& p : plots.pictures) kept.insert(p);
  DIR* d = ::opendir(plots.directory.c_str());
  if (d == nullptr) return problems;
  // The names are gathered first and removed after the directory is closed, so that the listing
  // does not change while it is read.
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (kept.count(name) || !plot_file_name(name)) continue;
    const std::string path = plots.directory + "/" + name;
    // Looked at with lstat so that a link is judged as a link and stays, whatever it points to.
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) stale.push_back(path);
  }
  ::closedir(d);
  for (const std::string& path : stale)
    if (::unlink(path.c_str()) != 0)
      problems.push_back(path + ": a file of a run before cannot be removed: " + std::strerror(errno));
  return problems;
}

}  // namespace tq
