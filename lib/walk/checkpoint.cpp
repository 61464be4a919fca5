#include "walk/checkpoint.h"

#include <mpi.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/banner.h"
#include "common/format.h"
#include "common/output_file.h"
#include "common/read_file.h"
#include "common/text.h"
#include "common/timestamp.h"

namespace tq {

namespace {

const std::string kFrame(44, '*');

// The record before the summary line that names the program that wrote the file (a reader that
// skips the records before the summary line passes over it).
const std::string kWrittenBy = "Chekpoint file written by ";

std::string field(const std::string& s, int width) { return fixed_field(s, width); }

// A failure of this rank, framed, on the console and the report.
[[noreturn]] void fatal_framed(const RunContext& ctx, const std::vector<Record>& body) {
  std::vector<Record> records;
  records.push_back({kFrame});
  for (const auto& r : body) records.push_back(r);
  records.push_back({kFrame});
  stop_this_rank(ctx, {Channel::console, Channel::report}, records);
}

// Empty when the name can be used, otherwise the reason.
std::string name_problem(const std::string& name) {
  if (name.empty()) return "FATAL: chekpoint file name is blank";
  if (name.find('/') != std::string::npos)
    return "FATAL: chekpoint file name '" + name + "' holds a '/'; it must name a file in the working directory";
  if (name == "." || name == "..")
    return "FATAL: chekpoint file name '" + name + "' names a directory; it must name a file in the working directory";
  return std::string();
}

// Empty when what stands at the name (if anything) can be replaced by the file, otherwise why
// not. The file is renamed onto its name, which never writes through a link; a link is refused
// all the same, as its owner may take it for the file.
std::string obstacle_problem(const std::string& name) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0) return std::string();
  const std::string head = "FATAL: chekpoint file name '" + name + "' ";
  if (S_ISDIR(st.st_mode)) return head + "names a directory; it must name a file in the working directory";
  if (S_ISLNK(st.st_mode)) return head + "names a symbolic link; the chekpoint file is never written through a link";
  if (!S_ISREG(st.st_mode)) return head + "names something that is not a regular file";
  return std::string();
}

// ---- list-directed reading -------------------------------------------------------------

// Sequential records of the file, with end-of-file.
struct RecordReader {
  std::ifstream in;
  long number = 0;  // records read so far
  bool next(std::string& line) {
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++number;
    return true;
  }
};

bool blank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

// The values of one record: separated by blanks or commas, ended by a slash.
std::vector<std::string> tokens_of(const std::string& line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == ',') {
      ++i;
      continue;
    }
    if (c == '/') break;
    if (c == '\'' || c == '"') {  // delimited text, a doubled delimiter standing for itself
      std::string t;
      ++i;
      while (i < line.size()) {
        if (line[i] == c) {
          if (i + 1 < line.size() && line[i + 1] == c) {
            t += c;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        t += line[i++];
      }
      out.push_back(t);
      continue;
    }
    std::size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != ',' && line[j] != '/') ++j;
    out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

bool parse_real(std::string t, double& v) {
  for (char& c : t)
    if (c == 'd' || c == 'D') c = 'E';
  // A decimal number: the conversion would also take hexadecimal ones, which no writer of the
  // file gives.
  if (t.empty() || t.find_first_of("xX") != std::string::npos) return false;
  errno = 0;
  char* end = nullptr;
  v = std::strtod(t.c_str(), &end);
  return end == t.c_str() + t.size();
}

bool parse_int(const std::string& t, int& v) {
  if (t.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long x = std::strtol(t.c_str(), &end, 10);
  if (end != t.c_str() + t.size() || errno == ERANGE || x < -2147483647L - 1 || x > 2147483647L) return false;
  v = static_cast<int>(x);
  return true;
}

// The values of the next non-blank records until at least `want` have been gathered (a
// list-directed read; the rest of its last record is dropped). False at end of file.
bool read_values(RecordReader& rd, std::size_t want, std::vector<std::string>& vals) {
  vals.clear();
  std::string line;
  while (vals.size() < want) {
    if (!rd.next(line)) return false;
    if (blank(line)) continue;
    for (auto& t : tokens_of(line)) vals.push_back(t);
  }
  return true;
}

[[noreturn]] void fatal_reading(const RunContext& ctx, const std::string& name, long record) {
  fatal_framed(ctx, {{"FATAL: problem reading chekpoint file " + name + " at record"}, {static_cast<long>(record)}});
}

[[noreturn]] void fatal_grain_table(const RunContext& ctx, const std::string& what) {
  fatal_framed(ctx, {{what},
                     {"A restart needs the same number of ranks (windows), overlap and windows balance"},
                     {"as the run that wrote the chekpoint file."}});
}

// The program named by the record before the summary line, or "" when that record names none.
std::string writing_program(const std::string& record) {
  const std::size_t at = record.find(kWrittenBy);
  if (at == std::string::npos || record.find_first_not_of(' ') != at) return "";
  return trimmed(record.substr(at + kWrittenBy.size()));
}

// A value of the curve that no walk gives (not a number, infinite, or a negative count) is
// refused with its grain, before any of the curve is used. The grain means of the effective
// frequency and of the energy may be negative (high states of a strongly coupled mode).
void check_grain_value(const RunContext& ctx, const std::string& name, int I, const char* what, double v,
                       bool negative_allowed = false) {
  if (std::isfinite(v) && (negative_allowed || v >= 0.0)) return;
  fatal_framed(ctx, {{"FATAL: chekpoint file " + name + ": the " + what + " of grain " + std::to_string(I) + " is " +
                      show_real(v) + "; a chekpoint holds finite values that are not negative"}});
}

// A grain record as the file's writer gives it: the grain, its energy and its count, and in the
// transition-state program's files the two grain means after them; a record with other words
// after those, or a grain that already had its record, is refused. `first_record` holds, per
// grain, the record that gave it (0: none yet).
void check_grain_record(const RunContext& ctx, const std::string& name, long record, std::size_t values, int I,
                        std::vector<long>& first_record) {
  const std::string where = "FATAL: chekpoint file " + name + ", record " + std::to_string(record) + ": ";
  if (values != 3 && values != 5)
    fatal_framed(
        ctx, {{where + "the record of grain " + std::to_string(I) + " holds " + std::to_string(values) + " values;"},
              {"a grain record holds 3 (the grain, its energy and its count) or 5 (with the grain's mean"},
              {"effective frequency and mean energy)"}});
  long& first = first_record[static_cast<std::size_t>(I)];
  if (first != 0)
    fatal_framed(ctx, {{where + "grain " + std::to_string(I) + " has a second record (the first is record " +
                        std::to_string(first) + ")"}});
  first = record;
}

// What stands at the name, when it is no regular file: reading a directory finds no line, and
// reading a FIFO waits for a writer for ever.
void check_checkpoint_kind(const RunContext& ctx, const std::string& name) {
  const std::string kind = not_regular_file_kind(name);
  if (!kind.empty())
    stop_this_rank(ctx, {Channel::console, Channel::report},
                   {{kFrame},
                    {"FATAL: problem opening chekpoint file"},
                    {kFrame},
                    {name + ": it is " + kind + ", not a chekpoint file"}});
}

}  // namespace

bool restart_requested(const RestartChoice& restart) { return field(restart.restart_key, 9) == "CHEKSTART"; }

std::string checkpoint_file_name(const RestartChoice& restart) {
  const std::string f = field(restart.chekpoint_file, 15);
  return f.substr(0, static_cast<std::size_t>(lentrim(f, 15)));
}

void check_checkpoint_name(const RunContext& ctx, const RestartChoice& restart) {
  const std::string name = checkpoint_file_name(restart);
  const std::string problem = name_problem(name);
  if (!problem.empty()) stop_every_rank(ctx, {Channel::console, Channel::report}, {{kFrame}, {problem}, {kFrame}});
  // What stands at the names is rank 0's to look at, as rank 0 writes the files (one per
  // replica); every rank learns its finding, so that no rank starts to walk. Each file is written
  // beside its name first: what stands there must be replaceable too.
  std::string obstacle;
  for (int r = 1; ctx.rank == 0 && obstacle.empty() && r <= ctx.replicas; ++r) {
    const std::string file = replica_checkpoint_name(restart, r);
    obstacle = obstacle_problem(file);
    if (obstacle.empty()) obstacle = obstacle_problem(temporary_name_of(file));
  }
  int refused = obstacle.empty() ? 0 : 1;
  MPI_Bcast(&refused, 1, MPI_INT, 0, MPI_COMM_WORLD);
  if (refused != 0) stop_every_rank(ctx, {Channel::console, Channel::report}, {{kFrame}, {obstacle}, {kFrame}});
}

std::string replica_checkpoint_name(const RestartChoice& restart, int replica) {
  const std::string name = checkpoint_file_name(restart);
  return replica == 1 ? name : name + ".replica" + std::to_string(replica);
}

int checkpoint_itest(const std::string& title, double dE, int imax1, double Emax2, int Isize, const RunText& text,
                     const GridInput& grid) {
  int itest = 0;
  if (field(title, 10) != field(text.title, 10)) itest += 1;
  if (dE != grid.dE) itest += 10;
  if (imax1 != grid.imax1) itest += 100;
  if (Emax2 != grid.Emax2) itest += 1000;
  if (Isize != grid.Isize) itest += 10000;
  return itest;
}

std::string replica_record(int replica, std::uint64_t walk_records, const std::string& walk_file) {
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(walk_records));
  return "Replica " + std::to_string(replica) + " of the walk whose grain records hash to " + std::string(hash) +
         " in chekpoint file " + walk_file;
}

std::uint64_t write_checkpoint(const RunContext& ctx, const CheckpointHeader& header, const GrainGrid& grid,
                               const JoinedCurve& curve) {
  const RunText& text = *header.text;
  const GridInput& gi = *header.grid;
  const std::string& name = header.file;
  const std::string problem = name_problem(name);
  if (!problem.empty()) fatal_framed(ctx, {{problem}});
  // Hours of walking are in this file: it is written beside its name and moved into place only
  // when it is complete, so that an interrupted write never replaces a good file.
  const int L = curve.counts.size();
  const bool means = ctx.program().reaction_coordinate;
  OutputFile file;
  const std::string opened = file.open(name, OutputMode::Atomic);
  if (!opened.empty()) fatal_framed(ctx, {{"FATAL: problem writing chekpoint file " + name}, {opened}});
  std::ostream& out = file.stream();
  write_banner(out, ctx.program());
  write_citations(out, ctx.program());
  write_formatted(out, "(A100)", {field(text.comment1, 100)});
  write_formatted(out, "(A100)", {field(text.comment2, 100)});
  write_time_stamp(out);
  write_formatted(out, "(/)", {});
  if (header.replica > 1) write_list(out, {replica_record(header.replica, header.walk_records, header.walk_file)});
  write_list(out, {kWrittenBy + std::string(ctx.program().name)});
  write_formatted(out, "(A46)", {kSummaryLine});
  write_formatted(out, "(/, A10)", {field(text.title, 10)});
  write_formatted(out, "(1X, F10.1, 1X, I10, 1X, F10.1, 1X, I10, 1X, F10.1, 1X, F10.2)",
                  {gi.dE, gi.imax1, gi.Emax2, gi.Isize});
  write_formatted(out, "(/, \"T(I) array for coupled degrees of freedom:\", /, \"        I      (cm-1)   T(I)\")", {});
  // The transition-state program carries the grain means of the tunnelling step as two more
  // columns, so that a restart computes the same N(E).
  // The text of the grid's own grain records (those a restart of any layout reads), hashed as a
  // restart reads it back, each record without its end.
  std::string records;
  for (int I = 1; I <= L; ++I) {
    const double E = static_cast<double>(I - 1) * grid.dE + grid.Emin;
    const std::string record = means
                                   ? list_record({I, E, curve.counts(I), curve.mean_frequency(I), curve.mean_energy(I)})
                                   : list_record({I, E, curve.counts(I)});
    out << record;
    if (I > grid.ngrains) continue;
    records.append(record, 0, record.size() - 1);
    records += '\n';
  }
  const std::string closed = file.close();
  if (!closed.empty()) fatal_framed(ctx, {{"FATAL: problem writing chekpoint file " + name}, {closed}});
  return text_hash(records);
}

namespace {

// A replica's file is one of the walk the header describes: its record of that walk (the record
// two before the summary line, before its program's) is the one the walk's file gives, or the
// file is refused with what differs. The walk's own file holds no such record.
void check_replica_record(const RunContext& ctx, const CheckpointHeader& header, const std::string& record) {
  const std::string& name = header.file;
  const std::string& found = record;
  int replica = 0, used = 0;
  unsigned long long hash = 0;
  const bool is_replica =
      std::sscanf(found.c_str(), " Replica %d of the walk whose grain records hash to %16llx in chekpoint file %n",
                  &replica, &hash, &used) == 2 &&
      used > 0;
  const std::string file_of = is_replica ? trimmed(found.substr(static_cast<std::size_t>(used))) : std::string();
  const std::string walk_again = "Walk again with --replicas to write the files of the replicas of this walk.";
  if (header.replica == 1) {
    if (is_replica)
      fatal_framed(ctx, {{"FATAL: chekpoint file " + name + " is the file of replica " + std::to_string(replica) +
                          " of the walk in " + file_of + ", not the file of a walk"}});
    return;
  }
  const std::string head = "FATAL: chekpoint file " + name + " ";
  if (!is_replica)
    fatal_framed(ctx, {{head + "holds no record of the walk it is a replica of, so nothing shows that it belongs to"},
                       {"the walk in " + header.walk_file + " (a replica's file written before they carried one)."},
                       {walk_again}});
  if (replica != header.replica)
    fatal_framed(ctx, {{head + "is the file of replica " + std::to_string(replica) + " of its walk, not of replica " +
                        std::to_string(header.replica)},
                       {walk_again}});
  if (file_of != header.walk_file)
    fatal_framed(
        ctx, {{head + "belongs to the walk in chekpoint file " + file_of + ", not to the one in " + header.walk_file},
              {walk_again}});
  if (hash != header.walk_records)
    fatal_framed(ctx,
                 {{head + "belongs to another walk than the one now in " + header.walk_file + " (a later run replaced"},
                  {"that file, and the grain records it holds are not those this replica was walked with)."},
                  {walk_again}});
}

}  // namespace

JoinedCurve read_checkpoint(const RunContext& ctx, const CheckpointHeader& header, const WindowLayout& layout,
                            std::uint64_t* records_hash) {
  const RunText& text = *header.text;
  const GridInput& gi = *header.grid;
  const std::string& name = header.file;
  const std::string problem = name_problem(name);
  if (!problem.empty()) fatal_framed(ctx, {{problem}});
  check_checkpoint_kind(ctx, name);
  RecordReader rd;
  rd.in.open(name, std::ios::in);
  if (!rd.in) {
    const int err = errno;
    // The framed message as it always stood, then the file and the reason.
    stop_this_rank(ctx, {Channel::console, Channel::report},
                   {{kFrame}, {"FATAL: problem opening chekpoint file"}, {kFrame}, {name + ": " + std::strerror(err)}});
  }

  // Skip the header up to the summary line. The record before it may name the program that
  // wrote the file (files written before it was recorded have none, and are read as they are);
  // the curve of the other program is of another kind and is refused.
  std::string line = "test", before, before_that;
  while (field(line, 46) != kSummaryLine) {
    before_that = before;
    before = line;
    if (!rd.next(line)) fatal_framed(ctx, {{"FATAL: chekpoint file " + name + " holds no line"}, {kSummaryLine}});
  }
  const std::string writer = writing_program(before);
  if (!writer.empty() && writer != ctx.program().name)
    fatal_framed(ctx, {{"FATAL: chekpoint file " + name + " was written by " + writer + ";"},
                       {std::string(ctx.program().name) + " cannot restart from it"}});
  check_replica_record(ctx, header, writer.empty() ? std::string() : before_that);

  // The title record follows one empty record. It is read as a list-directed value limited to
  // its own record, so that a blank title is read as blank.
  if (!rd.next(line)) fatal_reading(ctx, name, rd.number + 1);
  if (blank(line) && !rd.next(line)) fatal_reading(ctx, name, rd.number + 1);
  const std::vector<std::string> title_tokens = tokens_of(line);
  const std::string stored_title = title_tokens.empty() ? std::string() : title_tokens.front();

  std::vector<std::string> vals;
  double dE = 0.0, Emax2 = 0.0;
  int imax1 = 0, Isize = 0;
  if (!read_values(rd, 4, vals) || !parse_real(vals[0], dE) || !parse_int(vals[1], imax1) ||
      !parse_real(vals[2], Emax2) || !parse_int(vals[3], Isize))
    fatal_reading(ctx, name, rd.number);

  const int itest = checkpoint_itest(stored_title, dE, imax1, Emax2, Isize, text, gi);
  if (itest != 0) fatal_framed(ctx, {{"FATAL: chekpoint PARAMETERS DO NOT MATCH"}, {"       itest =", itest}});

  for (Channel c : kResultFiles) {
    if (!ctx.has(c) || !header.announce) continue;
    std::ostream& out = ctx.out(c);
    write_list(out, {});
    write_list(out, {" CALCULATED USING chekpoint FILE", field(header.restart->chekpoint_file, 15)});
    write_list(out, {});
  }

  // The two header records of the grain table, each consumed whole.
  for (int h = 0; h < 2; ++h) {
    do {
      if (!rd.next(line)) fatal_reading(ctx, name, rd.number + 1);
    } while (blank(line));
  }

  JoinedCurve curve = make_joined_curve(ctx, layout);
  const int L = curve.counts.size();
  std::vector<long> first_record(static_cast<std::size_t>(L) + 1, 0);
  const bool means_needed = ctx.program().reaction_coordinate;
  std::string records;  // their text, for the hash
  for (int r = 1; r <= L; ++r) {
    do {
      if (!rd.next(line)) {
        fatal_grain_table(ctx, "FATAL: chekpoint file " + name + " holds " + std::to_string(r - 1) +
                                   " grain records; this run needs " + std::to_string(L));
      }
    } while (blank(line));
    if (r <= layout.grid.ngrains) {
      records += line;
      records += '\n';
    }
    const std::vector<std::string> t = tokens_of(line);
    int I = 0;
    double E = 0.0, value = 0.0;
    if (t.size() < 3 || !parse_int(t[0], I) || !parse_real(t[1], E) || !parse_real(t[2], value))
      fatal_reading(ctx, name, rd.number);
    if (I < 1 || I > L) {
      fatal_grain_table(ctx, "FATAL: chekpoint grain index " + std::to_string(I) + " lies outside 1 ... " +
                                 std::to_string(L) + ", the grains of this run");
    }
    check_grain_record(ctx, name, rd.number, t.size(), I, first_record);
    // A transition state's N(E) needs the grain means of the tunnelling step: without them every
    // grain would count in full as soon as E exceeds Vlow, as if there were no barrier.
    if (means_needed && t.size() < 5)
      fatal_framed(ctx, {{"FATAL: chekpoint file " + name + ": grain record " + std::to_string(r) + " holds " +
                          std::to_string(t.size()) +
                          " values, without the mean effective barrier frequency and the mean energy of the grain"},
                         {"(the 4th and 5th columns); a restart of " + std::string(ctx.program().name) +
                          " needs them for the tunnelling of N(E). The file was written by quorvelant or by a version"},
                         {"that did not keep them: walk again (NOSTART) to write a chekpoint file that holds them."}});
    check_grain_value(ctx, name, I, "count", value);
    curve.counts(I) = value;
    if (t.size() >= 5) {
      double ttf = 0.0, ev = 0.0;
      if (!parse_real(t[3], ttf) || !parse_real(t[4], ev)) fatal_reading(ctx, name, rd.number);
      check_grain_value(ctx, name, I, "mean effective frequency", ttf, true);
      check_grain_value(ctx, name, I, "mean energy", ev, true);
      curve.mean_frequency(I) = ttf;
      curve.mean_energy(I) = ev;
    }
  }
  rd.in.close();
  if (records_hash != nullptr) *records_hash = text_hash(records);
  return curve;
}

}  // namespace tq
