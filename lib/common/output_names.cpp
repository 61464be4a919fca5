#include "common/output_names.h"

#include "common/job_lock.h"
#include "common/output_file.h"

namespace tq {

namespace {

// Decimal digits without a leading zero (but "0").
bool is_number(std::string_view digits) {
  if (digits.empty()) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  return digits.size() == 1 || digits.front() != '0';
}

// "Rank<r>.txt" as rank_log_name writes it, or the log "Rank<r>.replica<k>.txt" of a replica.
bool is_rank_log_name(std::string_view name) {
  constexpr std::string_view head = "Rank", tail = ".txt", replica = ".replica";
  if (name.size() <= head.size() + tail.size() || name.substr(0, head.size()) != head ||
      name.substr(name.size() - tail.size()) != tail)
    return false;
  const std::string_view middle = name.substr(head.size(), name.size() - head.size() - tail.size());
  const std::size_t r = middle.find(replica);
  if (r == std::string_view::npos) return is_number(middle);
  return is_number(middle.substr(0, r)) && is_number(middle.substr(r + replica.size()));
}

// The description of `name` among the files of the run itself, without their temporaries.
std::string own_file_named(const ProgramProfile& program, std::string_view stem, std::string_view name) {
  const std::string states = std::string(stem) + std::string(program.states_extension);
  const std::string thermo = std::string(stem) + std::string(program.thermo_extension);
  if (name == program.input_file) return "the input file " + std::string(name);
  if (name == program.report_file) return "the report " + std::string(name);
  if (name == states) return "the result table " + states;
  if (name == thermo) return "the result table " + thermo;
  const std::string mean = std::string(stem) + ".mean";
  if (name == mean + std::string(program.states_extension) || name == mean + std::string(program.thermo_extension))
    return "the replicas' combined result table " + std::string(name);
  // The files for other codes and the directory of the pictures, which --export and --plot write
  // after the checkpoint file.
  for (const char* e : {".states.csv", ".thermo.csv", ".windows.csv", ".mess.dat", ".mess.inp", ".mesmer.xml"})
    if (name == std::string(stem) + e) return "the export file " + std::string(name);
  if (name == std::string(stem) + ".plot") return "the directory of the pictures, " + std::string(name);
  if (name == kWindowsInfoName) return "the window layout " + std::string(name);
  if (is_rank_log_name(name)) return "a rank log, " + std::string(name);
  if (name == kJobLockName) return "the lock file of the directory, " + std::string(name);
  // The input and the report of the other program, whose jobs may share the directory.
  for (Program p : {Program::Transition, Program::Density}) {
    const ProgramProfile& other = program_profile(p);
    if (p == program.program) continue;
    if (name == other.input_file) return "the input file " + std::string(name) + " of " + std::string(other.name);
    if (name == other.report_file) return "the report " + std::string(name) + " of " + std::string(other.name);
  }
  return "";
}

}  // namespace

std::string rank_log_name(int rank, int replica) {
  return "Rank" + std::to_string(rank) + (replica > 1 ? ".replica" + std::to_string(replica) : std::string()) + ".txt";
}

std::string run_file_named(const ProgramProfile& program, std::string_view stem, std::string_view name) {
  std::string own = own_file_named(program, stem, name);
  if (!own.empty()) return own;
  const std::string tail = temporary_name_of("");
  if (name.size() > tail.size() && name.substr(name.size() - tail.size()) == tail) {
    own = own_file_named(program, stem, name.substr(0, name.size() - tail.size()));
    if (!own.empty()) return "the temporary file of " + own;
  }
  return "";
}

}  // namespace tq
