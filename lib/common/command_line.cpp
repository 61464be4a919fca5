/*
 * Turns the arguments and the text of OMP_NUM_THREADS into run options, or into a message and exit
 * kind for the caller to act on; nothing is printed and the process is not ended here. CLI11
 * handles the syntax, help and version, and collects numbers and export lists as plain text. That
 * text is then checked step by step, and the first problem found is returned.
 */
#include "common/command_line.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <string_view>

#include "common/banner.h"

namespace tq {

namespace {

constexpr int kMaxThreads = 1024;
constexpr int kMaxReplicas = 1000;

// A positive whole number, all of the text.
bool positive_int(std::string_view text, int& value) {
  // from_chars skips no blanks and takes no plus sign, and it stops at the first character that
  // does not fit. The pointer test therefore rejects "4x", while "-3" parses and fails v < 1. The
  // caller's value is written only on success.
  int v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v < 1) return false;
  value = v;
  return true;
}

// Digits alone, too many for an int: a number too large rather than no number.
bool too_large(std::string_view text) {
  // The first character must be a digit because from_chars also reports a huge negative number as
  // out of range. So "99999999999" is too large, but "-99999999999" and "99999999999x" are left to
  // positive_int to reject.
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  int v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  return r.ec == std::errc::result_out_of_range && r.ptr == text.data() + text.size();
}

// The result is a view into the caller's text, so it must not outlive that text.
std::string_view without_blanks(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

}  // namespace

CommandLineOutcome parse_command_line(const ProgramProfile& program, const std::vector<std::string>& args,
                                      const char* omp_num_threads) {
  CommandLineOutcome out;
  const std::string name(program.name);
  CLI::App app{std::string(program.description[0]) + " " + std::string(program.description[1]) + ".\n" + "Reads " +
                   std::string(program.input_file) + " in the working directory; run it under mpirun.",
               name};
  app.set_version_flag("--version", name + " " + version_text());
  // Kept as text so that the checks after the parse word the messages; an empty text counts as not
  // given.
  std::string windows_text, threads_text, replicas_text;
  app.add_option("--windows", windows_text,
                 "Number of energy windows (default: the number of ranks). Fewer, wider windows are more "
                 "accurate; the windows are shared out over the ranks and their threads.")
      ->type_name("W");
  app.add_option("--threads", threads_text,
                 "Threads per rank that run walkers (default: OMP_NUM_THREADS when it is set, else 1).")
      ->type_name("T");
  // Each --export takes exactly one value, and TakeAll gathers the values of repeated options, so
  // "--export csv --export mess" leaves two texts here.
  std::vector<std::string> export_texts;
  app.add_option("--export", export_texts,
                 "Also write the results for other codes after the result tables: a comma-separated list of "
                 "csv, mess, mesmer or all (CSV tables, MESS and MESMER input pieces).")
      ->type_name("LIST")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_flag("--plot", out.options.plot,
               "Also draw the results: gnuplot data, scripts and PNG and SVG pictures in <title>.plot/, drawn "
               "with gnuplot when the job has ended.")
      ->disable_flag_override();

  app.add_option("--replicas", replicas_text,
                 "Independent replicas of the whole walk (default 1): the result files hold the first, and the "
                 "report and the exports add the mean, spread and standard error over all of them.")
      ->type_name("R");
  app.add_flag("--check", out.options.check,
               "Read and check the input exactly as a run does, show its summary, the grain grid, the window "
               "layout, the memory of each rank and the least number of walk steps, and end without walking and "
               "without creating or changing any file.");
  // The exclusions need the option pointers, so --check must be added before this lookup. --resume
  // excludes both --check and --fresh, while --check and --fresh may be given together.
  CLI::Option* check = app.get_option("--check");
  CLI::Option* resume =
      app.add_flag("--resume", out.options.resume,
                   "Go on with the walk of a job that was stopped (killed, or ended by SIGTERM or SIGINT) from the "
                   "state files it left; start it as the same job (the same input, ranks and --windows).")
          ->excludes(check);
  app.add_flag("--fresh", out.options.fresh,
               "Walk afresh although the saved state of a stopped walk of this input is there, discarding it (a run "
               "without --resume or --fresh refuses to).")
      ->excludes(resume);

  // This overload of CLI11's parse takes arguments from the back of the vector, hence the
  // reversal. The program name must not be among args, or it would be parsed as a stray argument.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    // The help and version exceptions derive from ParseError, so their handlers must stay ahead of
    // the general one or both requests would end as failures.
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    out.kind = CommandLineOutcome::exit_success;
    out.text = app.help();
    return out;
  } catch (const CLI::CallForVersion&) {
    out.kind = CommandLineOutcome::exit_success;
    out.text = name + " " + version_text() + "\n";
    return out;
  } catch (const CLI::ParseError& e) {
    out.kind = CommandLineOutcome::exit_failure;
    out.text = name + ": " + e.what() + "\n" + "Run with --help for more information.\n";
    return out;
  }

  auto fail = [&](const std::string& what) {
    out.kind = CommandLineOutcome::exit_failure;
    out.text = name + ": " + what + "\n";
    return out;
  };
  // Tested ahead of positive_int, which would also reject such a number but with the message that
  // it is not a whole number.
  if (too_large(windows_text)) return fail("--windows: " + windows_text + " windows are too many");
  if (!windows_text.empty() && !positive_int(windows_text, out.options.windows))
    return fail("--windows: the number of windows must be a whole number of at least 1, found \"" + windows_text +
                "\"");
  // Where the number of threads came from, for the messages on it.
  std::string threads_from = "--threads";
  const std::string at_most = "at most " + std::to_string(kMaxThreads) + " threads per rank";
  // A given --threads wins and the environment is then not even looked at, so a malformed
  // OMP_NUM_THREADS cannot stop the run. With neither, the options keep their default.
  if (!threads_text.empty()) {
    if (too_large(threads_text)) return fail("--threads: " + threads_text + " threads are too many; " + at_most);
    if (!positive_int(threads_text, out.options.threads))
      return fail("--threads: the number of threads must be a whole number of at least 1, found \"" + threads_text +
                  "\"");
  } else if (omp_num_threads != nullptr && *omp_num_threads != '\0') {
    // OpenMP may give a list for nested levels ("4,2"): the first level is this program's.
    std::string_view v(omp_num_threads);
    // Without a comma, find gives npos and substr keeps the whole text. " 8 , 2" becomes "8",
    // while ",2" becomes empty and is rejected below.
    v = without_blanks(v.substr(0, v.find(',')));
    threads_from = "OMP_NUM_THREADS (the default of --threads)";
    if (too_large(v)) return fail(threads_from + ": " + std::string(v) + " threads are too many; " + at_most);
    if (!positive_int(v, out.options.threads))
      return fail("OMP_NUM_THREADS must be a whole number of at least 1 (the default of --threads), found \"" +
                  std::string(omp_num_threads) + "\"");
  }
  // No separate too_large test is needed, since the message already names the upper limit.
  if (!replicas_text.empty() &&
      (!positive_int(replicas_text, out.options.replicas) || out.options.replicas > kMaxReplicas))
    return fail("--replicas: the number of replicas must be a whole number from 1 to " + std::to_string(kMaxReplicas) +
                ", found \"" + replicas_text + "\"");
  // One limit serves both sources, and threads_from tells the user which of them gave the number.
  if (out.options.threads > kMaxThreads)
    return fail(threads_from + ": " + at_most + ", found " + std::to_string(out.options.threads));
  for (const std::string& text : export_texts) {
    // An empty return means success, and the formats of successive lists add up in the same
    // options.
    const std::string problem = parse_export_list(text, out.options.exports);
    if (!problem.empty()) return fail(problem);
  }
  return out;
}

std::string parse_export_list(std::string_view value, ExportFormats& formats) {
  const std::string choices = " (choose from csv, mess, mesmer, all)";
  // The words as the message shows them: control characters as blanks.
  auto shown = [](std::string_view w) {
    std::string s(w);
    // The cast keeps bytes from 0x80 up, negative where char is signed, from passing as control
    // characters, so UTF-8 text stays intact.
    for (char& c : s)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return s;
  };
  if (without_blanks(value).empty()) return "--export: no format given" + choices;
  // Collected apart from formats, so that a list such as "csv,foo" fails without switching csv on.
  ExportFormats found;
  // For "csv, MESS" the first pass takes "csv" up to the comma at 3, and the second starts at 4
  // and takes the rest, trimmed and lowered to "mess". After a trailing comma, start equals the
  // length, which substr allows, and the empty word is reported.
  for (std::size_t start = 0;;) {
    const std::size_t comma = value.find(',', start);
    const std::string_view word =
        without_blanks(value.substr(start, comma == std::string_view::npos ? comma : comma - start));
    std::string key(word);
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (word.empty()) return "--export: an empty word in \"" + shown(value) + "\"" + choices;
    if (key == "csv" || key == "all") found.csv = true;
    if (key == "mess" || key == "all") found.mess = true;
    if (key == "mesmer" || key == "all") found.mesmer = true;
    if (key != "csv" && key != "mess" && key != "mesmer" && key != "all")
      return "--export: unknown format \"" + shown(word) + "\"" + choices;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // Formats already switched on by an earlier list stay on.
  formats.csv = formats.csv || found.csv;
  formats.mess = formats.mess || found.mess;
  formats.mesmer = formats.mesmer || found.mesmer;
  return "";
}

}  // namespace tq
