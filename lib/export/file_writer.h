#pragma once
// The one place where the exported files reach the disk: through the run's checked output files
// (common/output_file.h) in their atomic mode.
//
// Each file is written beside its name, as "<name>.tmp" in the same directory, with every write
// checked; it is synchronised to the disk, closed and only then renamed onto its name. A file
// that fails removes its temporary and leaves whatever was at its name before. A symbolic link
// is never followed: a link at the file's name, at its temporary name or in place of its
// directory is refused and left as it is. Nothing is written outside the working directory.
#include <string>
#include <vector>

#include "export/export.h"
#include "export/plots.h"

namespace tq {

// Writes `text` to `path`, a file name of the working directory or "<directory>/<name>" with a
// directory of the working directory. Returns "" when the file is complete at its name,
// otherwise the reason as "<path>: <what>".
std::string write_file_atomically(const std::string& path, const std::string& text);

// Creates the directory `name` in the working directory unless it is there already. Returns ""
// or the reason as "<name>: <what>" (also when something other than a directory holds the name).
std::string make_output_directory(const std::string& name);

// Writes the files in their order, creating the directory a name holds first; a failure does not
// stop the files after it. Returns the reasons of the files that failed, in order; `written`,
// when given, receives the names of those that reached their names.
std::vector<std::string> write_export_files(const std::vector<ExportFile>& files,
                                            std::vector<std::string>* written = nullptr);

// Removes from the directory of the pictures the regular files that export_plots names (data,
// scripts, pictures and their temporaries) and that this run does not write: those of a run
// before, so that the directory shows this run alone. Links and files of other names are left.
// Returns the reasons of the files that could not be removed.
std::vector<std::string> remove_stale_plot_files(const PlotFiles& plots);

}  // namespace tq
