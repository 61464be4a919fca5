#pragma once
// The files a subcommand writes: every one is written beside its name and renamed onto it only
// once all of them are complete, so that a failure leaves what was there before.
#include <string>
#include <vector>

namespace tq::tool {

struct PlannedFile {
  std::string directory, name, text;
};

// Writes the files; returns their paths as the console shows them ("dir/name", or "name" in the
// working directory). Throws ToolError naming the file that could not be written, with nothing
// of any of them left at their names.
std::vector<std::string> write_all(const std::vector<PlannedFile>& files);

}  // namespace tq::tool
