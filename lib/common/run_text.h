#pragma once
// The texts that name a run: its title and the two comment lines of the input.
#include <string>

namespace tq {

struct RunText {
  std::string title;     // 10 characters
  std::string comment1;  // 100 characters
  std::string comment2;  // 100 characters
};

// The stem of the result file names: the title up to lentrim within its 10 bytes, where a UTF-8
// character that the field's width cut in two is left out whole.
std::string title_stem(const RunText& text);

}  // namespace tq
