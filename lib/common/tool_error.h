#pragma once
// A refusal met by the companion tool: the message says what was wrong and where (the file, line
// and field, or the option). The tool prints it, writes nothing more and ends with a non-zero
// status.
#include <stdexcept>
#include <string>

namespace tq {

struct ToolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace tq
