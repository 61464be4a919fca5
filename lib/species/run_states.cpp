/*
 * Reads a finished run's states table into a RunStates. For a directory, read_run_states tells the
 * kind of job from its input file, derives the table's name from the title there and tests the
 * job's lock; a path to a file is taken as the table itself. parse_run_states then takes the
 * header, checks that it is complete, and holds each row against the grid it announces. Refusals
 * leave as a ToolError through fail, so a caller gets a whole run or none. The helpers pass views
 * into the text, which must stay alive and unchanged while it is parsed.
 */
#include "species/run_states.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

#include "common/job_lock.h"
#include "common/run_text.h"
#include "common/text.h"
#include "common/tool_error.h"

namespace tq {

namespace {

[[noreturn]] void fail(const std::string& where, const std::string& what) { throw ToolError(where + ": " + what); }

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// A number of the table: the shortest round-trip text of the exports, or inf/nan (refused later).
bool parse_number(std::string_view s, double& v) {
  // These words count as parsed, so a true result does not mean a finite value: parse_run_states
  // tests the grain size, the barriers it needs and the counts of the rows itself.
  if (s == "inf") return v = HUGE_VAL, true;
  if (s == "-inf") return v = -HUGE_VAL, true;
  if (s == "nan") return v = std::nan(""), true;
  // std::from_chars takes no leading plus sign, so one is dropped first.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // The number must fill the whole text: "1.5x" stops before the x and is refused, as is a value
  // out of the range of a double.
  return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Empty pieces are kept, so "a,,b" gives three and an empty text gives one. The row check relies
// on this: a value left out still takes its place. The pieces are views into s and own nothing.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

// The carriage return goes only at the end, where a line of a CRLF file carries it.
std::string_view strip(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// "5 classical rotor sigma=2, 6 K-rotor sigma=1", or "none".
bool parse_rotors(std::string_view text, std::vector<RunRotor>& rotors) {
  text = strip(text);
  // The word "none" succeeds with an empty list, which keeps a run without rotors apart from a
  // header that does not list them.
  if (text == "none") return true;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t at = text.find(", ", start);
    const std::string_view item = strip(text.substr(start, at == std::string_view::npos ? text.npos : at - start));
    // In "5 classical rotor sigma=2" the first blank is at 1 and " sigma=" at 17, so the number is
    // "5", the type is the 15 characters from 2 on, and the symmetry number starts at 24. The type
    // may hold blanks itself, hence the search from both ends.
    const std::size_t first = item.find(' '), last = item.rfind(" sigma=");
    if (first == std::string_view::npos || last == std::string_view::npos || last <= first) return false;
    RunRotor r;
    const std::string_view dof = item.substr(0, first), sigma = item.substr(last + 7);
    if (std::from_chars(dof.data(), dof.data() + dof.size(), r.dof).ec != std::errc() ||
        std::from_chars(sigma.data(), sigma.data() + sigma.size(), r.sigma).ec != std::errc())
      return false;
    r.type = std::string(strip(item.substr(first + 1, last - first - 1)));
    rotors.push_back(r);
    if (at == std::string_view::npos) break;
    start = at + 2;
  }
  return true;
}

// The title of a job's input: the first value of its first record (a word ended by a blank, a
// comma or a slash, or a quoted string), cut to the 10 bytes of the field and without its
// trailing blanks, as the programs name their files.
std::string input_title(const std::string& text) {
  std::string_view s = text;
  // A UTF-8 byte order mark would otherwise become the first bytes of the title.
  if (starts_with(s, "\xEF\xBB\xBF")) s.remove_prefix(3);
  std::string value;
  bool found = false;
  for (std::string_view line : split(s, '\n')) {
    std::size_t p = 0;
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t' || line[p] == '\r')) ++p;
    // Blank lines before the first record are passed over.
    if (p == line.size()) continue;
    const char c = line[p];
    if (c == '\'' || c == '"') {
      for (std::size_t k = p + 1; k < line.size(); ++k) {
        if (line[k] == c) {
          // A doubled quote inside the string stands for one quote: 'a''b' gives a'b. A single one
          // ends the string, and so does the end of the line.
          if (k + 1 < line.size() && line[k + 1] == c) {
            value += c;
            ++k;
            continue;
          }
          break;
        }
        value += line[k];
      }
    } else {
      while (p < line.size() && line[p] != ' ' && line[p] != '\t' && line[p] != ',' && line[p] != '/' &&
             line[p] != '\r')
        value += line[p++];
    }
    // The search ends at the first line that is not blank, even if its first value is empty; later
    // lines are never tried.
    found = true;
    break;
  }
  if (!found) return "";
  RunText t;
  t.title = fixed_field(value, 10);
  return title_stem(t);
}

// stat follows symbolic links, so a link to a regular file counts as one; a path that cannot be
// examined gives false.
bool is_regular(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Binary mode keeps the bytes as they are, and text is assigned only once the read has succeeded.
bool read_whole(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return false;
  text = s.str();
  return true;
}

// Whether a job holds the lock of the directory: the lock file is there and cannot be shared.
bool job_running(const std::string& dir) {
  const std::string lock = dir + "/" + kJobLockName;
  // A lock file that cannot be opened counts as no running job. O_NOFOLLOW makes the open fail
  // when the last part of the path is a symbolic link.
  const int fd = open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = false;
  // LOCK_NB returns at once instead of waiting for the job to end. A shared lock is asked for so
  // that two readers probing together do not take each other for a job; only EWOULDBLOCK means
  // that it is held, and other errors count as free.
  if (flock(fd, LOCK_SH | LOCK_NB) != 0)
    held = errno == EWOULDBLOCK;
  else
    flock(fd, LOCK_UN);
  close(fd);
  return held;
}

}  // namespace

// The comparison is exact, so a type with any other spelling counts as no rotation. The answer
// reaches SpeciesBlock through holds_rotation, where it decides whether the run supplies the
// rotation of the species.
bool RunRotor::rotation() const {
  return type == "classical rotor" || type == "quantized rotor" || type == "K-rotor" || type == "symmetric top";
}

bool RunStates::holds_rotation() const {
  for (const RunRotor& r : rotors)
    if (r.rotation()) return true;
  return false;
}

RunStates parse_run_states(const std::string& text, const std::string& file, const std::string& where) {
  RunStates run;
  run.file = file;
  const std::string rerun =
      "; write it again with a restart of the job from its checkpoint (CHEKSTART) with --export csv";
  auto bad = [&](int line, const std::string& what) {
    fail(where, file + (line > 0 ? ", line " + std::to_string(line) : std::string()) + ": " + what);
  };
  bool have_program = false, have_species = false, have_grid = false, have_barriers = false, have_rotors = false;
  std::size_t grains = 0;
  std::vector<std::string_view> lines = split(text, '\n');
  // The newline that ends the last row leaves an empty piece after it, which would be refused as a
  // row with one value. Only one is dropped.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::size_t k = 0;
  // Header lines may come in any order and unknown ones are passed over; the flags record what was
  // found and are tested after the loop. The first line without "#" ends the header and must hold
  // the column names.
  for (; k < lines.size() && starts_with(lines[k], "#"); ++k) {
    std::string_view l = strip(lines[k].substr(1));
    if (starts_with(l, "program: ")) {
      std::string_view p = l.substr(9);
      run.program = std::string(p.substr(0, p.find(' ')));
      have_program = true;
    } else if (starts_with(l, "title: ")) {
      run.title = std::string(l.substr(7));
    } else if (starts_with(l, "species: ")) {
      run.transition_state = starts_with(l.substr(9), "transition state");
      have_species = run.transition_state || starts_with(l.substr(9), "stable molecule");
    } else if (starts_with(l, "threshold: ")) {
      const std::size_t f = l.find("(Vf = "), r = l.find(", Vr = "), e = l.find(" cm-1)");
      // The three marks must follow one another before the text between them is cut out, or the
      // lengths would wrap below zero. From "(Vf = 12.5, Vr = 30 cm-1)" this takes 12.5 and 30.
      have_barriers = f != l.npos && r != l.npos && e != l.npos && f < r && r < e &&
                      parse_number(l.substr(f + 6, r - f - 6), run.Vf) &&
                      parse_number(l.substr(r + 7, e - r - 7), run.Vr);
    } else if (starts_with(l, "grain size: ")) {
      const std::size_t u = l.find(" cm-1; grains: ");
      double n = 0.0;
      // The count is read as a real number and must be whole, at least 1 and below 1e9 before it
      // is converted. It is compared with the rows at the end.
      have_grid = u != l.npos && parse_number(l.substr(12, u - 12), run.dE) && parse_number(l.substr(u + 15), n) &&
                  n >= 1.0 && n == std::floor(n) && n < 1e9;
      grains = have_grid ? static_cast<std::size_t>(n) : 0;
    } else if (starts_with(l, "zero-point energy: ")) {
      // "coupled modes <z> cm-1, all degrees of freedom <z> cm-1": a figure for messages only.
      const std::string_view all = "all degrees of freedom ";
      // The last " cm-1" is wanted, because the figure for the coupled modes carries the unit too.
      // A missing or unreadable figure leaves zero_point at 0 and refuses nothing.
      const std::size_t a = l.find(all), e = l.rfind(" cm-1");
      double z = 0.0;
      if (a != l.npos && e != l.npos && e > a && parse_number(l.substr(a + all.size(), e - a - all.size()), z) &&
          std::isfinite(z) && z >= 0.0)
        run.zero_point = z;
    } else if (starts_with(l, "symmetry numbers applied to the counts: ")) {
      have_rotors = parse_rotors(l.substr(40), run.rotors);
    }
  }
  if (!have_program || (run.program != "tallimor" && run.program != "quorvelant") || !have_species)
    bad(0, "is not the states table of a tallimor or quorvelant run (its header names no program and species)" + rerun);
  if (!have_grid || !(std::isfinite(run.dE) && run.dE > 0.0))
    bad(0, "its header gives no grain size and number of grains" + rerun);
  if (run.transition_state && (!have_barriers || !std::isfinite(run.Vf) || !std::isfinite(run.Vr)))
    bad(0, "its header gives no barriers Vf and Vr of the transition state" + rerun);
  if (!have_rotors) bad(0, "its header does not list the rotors of the counts (their symmetry numbers)" + rerun);
  // The two programs write one kind of species each: a transition state goes with tallimor and a
  // stable molecule with quorvelant.
  if (run.transition_state != (run.program == "tallimor"))
    bad(0, "its header names a species the program " + run.program + " does not write");
  if (k >= lines.size()) bad(0, "holds no column names and no rows" + rerun);

  const std::vector<std::string_view> names = split(strip(lines[k]), ',');
  const char* density_name = run.transition_state ? "dN_dE_per_cm-1" : "density_per_cm-1";
  const char* sum_name = run.transition_state ? "N" : "sum_of_states";
  if (names.size() < 3 || names[0] != "energy_cm-1" || names[1] != density_name || names[2] != sum_name)
    bad(static_cast<int>(k + 1), "the columns are not those of a states table (energy_cm-1," +
                                     std::string(density_name) + "," + sum_name + ",...)");
  // This column is found by name because its place after the first three is not fixed. Index 0 can
  // mean "absent", since column 0 is the energy.
  std::size_t classical = 0;
  for (std::size_t c = 3; c < names.size(); ++c)
    if (names[c] == "N_classical") classical = c;
  if (run.transition_state && classical == 0)
    bad(static_cast<int>(k + 1), "the table has no column N_classical (N(E) without tunnelling)" + rerun);

  for (std::size_t r = k + 1; r < lines.size(); ++r) {
    const int line = static_cast<int>(r + 1);
    const std::vector<std::string_view> f = split(strip(lines[r]), ',');
    // Equal lengths keep the indices 0 to 2 and classical within the row.
    if (f.size() != names.size())
      bad(line, "the row holds " + std::to_string(f.size()) + " values, not " + std::to_string(names.size()));
    // The grains already stored give the index of this one, so density must grow by one with each
    // accepted row.
    const std::size_t i = run.density.size();
    double E = 0.0, d = 0.0, s = 0.0, n = 0.0;
    if (!parse_number(f[0], E) || !parse_number(f[1], d) || !parse_number(f[2], s) ||
        (classical > 0 && !parse_number(f[classical], n)))
      bad(line, "a value of the row is not a number");
    const double want = run.energy(i);
    // The tolerance is relative above 1 cm-1 and absolute below: with dE = 10, grain index 3 must
    // lie within 3e-8 of 30. A row missing or out of order in the middle shows up here. The
    // negated comparison also refuses NaN.
    if (!(std::fabs(E - want) <= 1e-9 * std::fmax(1.0, want)))
      bad(line, "the energy " + show_real(E) + " cm-1 is not that of grain " + std::to_string(i + 1) + " (" +
                    show_real(want) + " cm-1)");
    // Without a classical column n is still 0 and passes.
    for (double v : {d, s, n})
      if (!std::isfinite(v) || v < 0.0) bad(line, "the row holds " + show_real(v) + ", which is not a count of states");
    run.density.push_back(d);
    run.sum.push_back(s);
    if (classical > 0) run.classical.push_back(n);
  }
  // Rows lost from the end leave the remaining energies right, so only the announced count reveals
  // them.
  if (run.density.size() != grains)
    bad(0, "the table holds " + std::to_string(run.density.size()) + " grains of the " + std::to_string(grains) +
               " its header announces: it is cut short" + rerun);
  return run;
}

RunStates read_run_states(const std::string& path, const std::string& where) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) fail(where, path + " does not exist");
  std::string file = path;
  if (S_ISDIR(st.st_mode)) {
    // The input file present tells which program the job belongs to; with both there the directory
    // is ambiguous and is refused.
    const bool ts = is_regular(path + "/tallimor.dat"), mol = is_regular(path + "/quorvelant.dat");
    if (!ts && !mol)
      fail(where, path +
                      " is not the directory of a tallimor or quorvelant job: it holds no tallimor.dat "
                      "or quorvelant.dat");
    if (ts && mol) fail(where, path + " holds both tallimor.dat and quorvelant.dat; name the run's states.csv itself");
    const std::string input = ts ? "tallimor.dat" : "quorvelant.dat";
    std::string text;
    if (!read_whole(path + "/" + input, text)) fail(where, path + "/" + input + " cannot be read");
    const std::string title = input_title(text);
    if (title.empty()) fail(where, path + "/" + input + " has no title in its first record");
    // The lock is tested before the table is looked for, so that a directory whose job still holds
    // it is not read.
    if (job_running(path)) fail(where, "a job is still running in " + path + "; wait until it has finished");
    file = path + "/" + title + ".states.csv";
    if (!is_regular(file)) {
      // The program's own result table tells two cases apart: with it the job finished without the
      // export and a restart writes the file, without it there is no finished job to read.
      const std::string table = path + "/" + title + (ts ? ".crp" : ".dens");
      if (is_regular(table))
        fail(where, path + " holds the results of its job but not " + title +
                        ".states.csv, which --export csv writes: start the job again there with the restart key "
                        "CHEKSTART in its input and --export csv, which reads its checkpoint and writes the file in "
                        "seconds without walking");
      fail(where, path + " holds no finished job: neither " + title + (ts ? ".crp" : ".dens") + " nor " + title +
                      ".states.csv is there (a job that has not ended, or was stopped: go on with --resume)");
    }
  } else if (!S_ISREG(st.st_mode)) {
    fail(where, path + " is neither a directory nor a file");
  }
  std::string text;
  if (!read_whole(file, text)) fail(where, file + " cannot be read");
  RunStates run = parse_run_states(text, file, where);
  // st still describes the path as given, not the table found in it. Only a directory has an input
  // file to compare with the program in the header, which catches a table that came from the other
  // program.
  if (S_ISDIR(st.st_mode)) {
    const std::string program = is_regular(path + "/tallimor.dat") ? "tallimor" : "quorvelant";
    if (run.program != program)
      fail(where, file + " was written by " + run.program + ", but the job of " + path + " is one of " + program);
  }
  return run;
}

}  // namespace tq
