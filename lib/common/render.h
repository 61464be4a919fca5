#pragma once
// Drawing the pictures: runs gnuplot on the written scripts, one process per script, in the
// pictures' directory. Starts child processes, so a driver calls it only after the
// message-passing layer has been finalised. No shell is involved: the program is looked up on
// the search path and started with its arguments as they are.
#include <string>
#include <string_view>
#include <vector>

namespace tq {

struct RenderReport {
  bool gnuplot_found = false;
  bool ok = false;           // every script ran and exited with status 0
  bool interrupted = false;  // SIGTERM or SIGINT stopped the drawing
  std::string message;       // for the console: what was drawn, what failed, or how to draw by hand
};

// The first executable regular file named `program` in the directories of `search_path` (a
// PATH value: directories separated by ':', an empty entry the working directory), or "".
std::string find_program(std::string_view program, std::string_view search_path);

// Runs "gnuplot <script>" for each script, inside `directory`, with standard input from
// /dev/null and its output collected for the message; a script still running after
// `timeout_seconds` is killed. Without gnuplot on `search_path` nothing runs and the message
// says how to draw the pictures from the scripts left in the directory.
// While it draws, SIGTERM and SIGINT do not end the process: gnuplot is asked to end (and killed
// after 2 s), the pictures it had not finished are removed, no further script runs, and the
// report is not ok and says so. gnuplot is killed too when this process dies.
RenderReport render_plots(const std::string& directory, const std::vector<std::string>& scripts,
                          const std::string& search_path, int timeout_seconds = 300);

// The same with the search path of the environment (PATH).
RenderReport render_plots(const std::string& directory, const std::vector<std::string>& scripts);

}  // namespace tq
