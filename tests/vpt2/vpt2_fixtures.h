#pragma once
// The VPT2 outputs of tests/vpt2/data, whole or edited line by line.
#include <functional>
#include <string>
#include <vector>

#include "vpt2/readers.h"
#include "vpt2/source_text.h"

namespace tq::vpt2test {

inline vpt2::SourceText fixture(const std::string& name) {
  return vpt2::load_source(std::string(TQ_SOURCE_DIR) + "/tests/vpt2/data/" + name);
}

// A copy of the fixture under its bare name (as messages then show it), its lines changed by
// `edit` (1-based line numbers of the original: edit it from the bottom up).
inline vpt2::SourceText edited(const std::string& name, const std::function<void(std::vector<std::string>&)>& edit) {
  vpt2::SourceText src = fixture(name);
  src.name = name;
  edit(src.lines);
  return src;
}

// Edits.
inline auto cut_after(int line) {
  return [line](std::vector<std::string>& l) { l.resize(static_cast<std::size_t>(line)); };
}
inline auto erase_line(int line) {
  return [line](std::vector<std::string>& l) { l.erase(l.begin() + (line - 1)); };
}
inline auto replace_in(int line, std::string from, std::string to) {
  return [=](std::vector<std::string>& l) {
    std::string& s = l[static_cast<std::size_t>(line - 1)];
    const std::size_t at = s.find(from);
    if (at == std::string::npos) throw std::runtime_error("not on line " + std::to_string(line) + ": " + from);
    s.replace(at, from.size(), to);
  };
}

inline vpt2::Vpt2Block read(const vpt2::SourceText& src) { return vpt2::read_vpt2(src, std::nullopt, std::nullopt); }

}  // namespace tq::vpt2test
