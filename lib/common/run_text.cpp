#include "common/run_text.h"

#include "common/text.h"

namespace tq {

std::string title_stem(const RunText& text) {
  return text.title.substr(0, static_cast<std::size_t>(lentrim(text.title, 10)));
}

}  // namespace tq
