/*
 * Cuts a title to its 10-byte field first, then drops its trailing blanks.
 */
#include "common/run_text.h"

#include "common/text.h"

namespace tq {

std::string title_stem(const RunText& text) {
  const std::string whole = utf8_prefix(text.title, 10);
  return whole.substr(0, static_cast<std::size_t>(lentrim(whole, static_cast<int>(whole.size()))));
}

}  // namespace tq
