/*
 * Writes a set of files in two passes. The first opens, fills and checks each one and keeps it
 * open; the second closes them in order, which puts them at their names. An error while filling
 * therefore comes before the first close.
 */
#include "files.h"

#include <memory>

#include "common/output_file.h"
#include "common/tool_error.h"

namespace tq::tool {

namespace {

std::string shown_path(const PlannedFile& f) { return (f.directory == "." ? "" : f.directory + "/") + f.name; }

}  // namespace

std::vector<std::string> write_all(const std::vector<PlannedFile>& files) {
  std::vector<std::unique_ptr<OutputFile>> open;
  for (const PlannedFile& f : files) {
    auto out = std::make_unique<OutputFile>();
    std::string err = out->open(f.name, OutputMode::Atomic, f.directory);
    if (err.empty()) {
      out->stream() << f.text;
      err = out->check();
    }
    if (!err.empty()) {
      // The file that failed is not yet in open, so it is abandoned separately from the earlier
      // ones.
      for (auto& o : open) o->abandon();
      out->abandon();
      throw ToolError("cannot write " + (f.directory == "." ? "" : f.directory + "/") + err);
    }
    open.push_back(std::move(out));
  }
  std::vector<std::string> written;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string err = open[i]->close();
    if (!err.empty()) {
      // Positions in open and files match, since the first pass pushes one entry per file.
      for (std::size_t j = i + 1; j < open.size(); ++j) open[j]->abandon();
      throw ToolError("cannot write " + (files[i].directory == "." ? "" : files[i].directory + "/") + err);
    }
    written.push_back(shown_path(files[i]));
  }
  return written;
}

}  // namespace tq::tool
