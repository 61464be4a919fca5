#pragma once
// Runs one of the built programs as an MPI job in a fresh scratch directory.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/scratch_files.h"

namespace tq_test {

namespace fs = std::filesystem;

// Whole jobs under AddressSanitizer run ten times slower; the slowest tests skip themselves there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizerBuild = true;
#else
constexpr bool kSanitizerBuild = false;
#endif
#else
constexpr bool kSanitizerBuild = false;
#endif

struct JobResult {
  int status = -1;     // exit status of mpirun (or of the program)
  std::string output;  // console, standard output and error together
};

inline std::string read_file(const fs::path& p) { return slurp(p); }

inline void write_file(const fs::path& p, const std::string& text) { put(p, text); }

// The scratch area of this test program, removed at its end when every test passed (kept after
// a failure, for a look at the jobs' files).
inline const fs::path& scratch_base() {
  struct Area {
    fs::path path = fs::temp_directory_path() / ("tq-test-" + std::to_string(getpid()));
    Area() = default;
    Area(const Area&) = delete;
    Area& operator=(const Area&) = delete;
    ~Area() {
      std::error_code ec;
      if (!::testing::UnitTest::GetInstance()->Failed()) fs::remove_all(path, ec);
    }
  };
  static const Area area;
  return area.path;
}

// A new empty directory under the build's temporary area.
inline fs::path scratch_dir(const std::string& name) {
  fs::path d = scratch_base() / name;
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// Runs `program` on `ranks` ranks in `dir` with the command-line arguments `args`; ranks = 0 runs
// it directly, without mpirun.
inline JobResult run_job(const std::string& program, int ranks, const fs::path& dir, const std::string& args = "") {
  setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 1);
  setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 1);
  // The test program itself runs as a one-rank job; the launcher's variables it inherited would
  // make the new job believe it belongs to this one.
  std::string cmd =
      "for v in $(env | sed -n 's/^\\(\\(OMPI\\|PMIX\\|OPAL\\|ORTE\\)_[A-Za-z0-9_]*\\)=.*/\\1/p' "
      "| grep -v -e ALLOW_RUN_AS_ROOT); do unset $v; done; cd '" +
      dir.string() + "' && ";
  // Ranks that run threads must not be pinned to one core each.
  if (ranks > 0) cmd += std::string(TQ_MPIEXEC) + " --oversubscribe --bind-to none -np " + std::to_string(ranks) + " ";
  cmd += "'" + program + "' " + args + " > console.txt 2>&1";
  JobResult r;
  int rc = std::system(cmd.c_str());
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : 128;
  r.output = read_file(dir / "console.txt");
  return r;
}

// A number as the record writers print it. An E format whose exponent needs three digits
// drops the letter E ("2.38886-308"), which a plain conversion would split in two.
inline bool parse_real(const std::string& tok, double& v) {
  std::string t = tok;
  for (size_t k = 1; k < t.size(); ++k)
    if ((t[k] == '-' || t[k] == '+') && std::isdigit(static_cast<unsigned char>(t[k - 1]))) {
      t.insert(t.begin() + static_cast<std::ptrdiff_t>(k), 'E');
      break;
    }
  char* end = nullptr;
  v = std::strtod(t.c_str(), &end);
  return end != t.c_str() && *end == '\0';
}

// Rows of the table that follows the line `header`: the first `ncols` numbers of each
// line, up to the first line that does not hold them.
inline std::vector<std::vector<double>> table_after(const std::string& text, const std::string& header, int ncols) {
  std::vector<std::vector<double>> rows;
  const size_t at = text.find(header);
  if (at == std::string::npos) return rows;
  std::istringstream in(text.substr(at));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::vector<double> row(ncols);
    std::string tok;
    bool ok = true;
    for (auto& v : row) ok = ok && (ls >> tok) && parse_real(tok, v);
    if (!ok) break;
    rows.push_back(row);
  }
  return rows;
}

// The names of the entries of a directory.
inline std::set<std::string> files_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// How often `word` stands in `text`.
inline int count_of(const std::string& text, const std::string& word) {
  int n = 0;
  for (std::size_t p = text.find(word); p != std::string::npos; p = text.find(word, p + 1)) ++n;
  return n;
}

// The lines of `text` for which `drop` does not hold, each with its line end.
template <class Drop>
std::string without_lines(const std::string& text, Drop drop) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!drop(line)) out += line + "\n";
  }
  return out;
}

// The records of the warning box on unbalanced windows, which follows the windows' timings.
inline bool load_warning_record(const std::string& line) {
  for (const char* r :
       {" *********************************************", " ***                                       ***",
        " *** WARNING :  WINDOWS LOAD IS UNBALANCED ***", " *** for a better performance you should   ***",
        " *** modify the keyword 'windows balance'  ***"})
    if (line == r) return true;
  return false;
}

// A file without its time stamps and timings.
inline std::string comparable(const fs::path& file) {
  return without_lines(read_file(file), [](const std::string& line) {
    return line.find("(Local Time)") != std::string::npos || line.find("CPU :") != std::string::npos ||
           line.find("Starting point selection time:") != std::string::npos ||
           (line.rfind(" wind ", 0) == 0 && line.find(" time ") != std::string::npos) || load_warning_record(line);
  });
}

// The files of a finished job, without the console (whose lines of different windows interleave).
inline std::set<std::string> files_of(const fs::path& dir) {
  std::set<std::string> names = files_in(dir);
  names.erase("console.txt");
  return names;
}

// Every file of a directory with its bytes, but the console the tests redirect to; what is not
// a regular file (a directory, a FIFO, which a read would wait on) stands with its kind alone.
inline std::map<std::string, std::string> contents(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename() == "console.txt") continue;
    std::error_code ec;
    out[e.path().filename().string()] =
        fs::is_regular_file(e.path(), ec) ? read_file(e.path()) : "<not a regular file>";
  }
  return out;
}

// The text with every `from` replaced by `to`.
inline std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
    s.replace(p, from.size(), to);
  return s;
}

inline std::string source_path(const std::string& rel) { return std::string(TQ_SOURCE_DIR) + "/" + rel; }

// The small density fixture, its text `from` (when given) replaced once by `to`.
inline std::string small_density_input(const std::string& from = "", const std::string& to = "") {
  std::string text = read_file(source_path("tests/apps/data/small_density.dat"));
  if (!from.empty()) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("not in the fixture: " + from);
    text.replace(at, from.size(), to);
  }
  return text;
}

inline bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace tq_test
