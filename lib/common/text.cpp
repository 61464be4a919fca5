#include "common/text.h"

#include <algorithm>
#include <charconv>

namespace tq {

std::string fixed_field(std::string_view text, int width) {
  if (width <= 0) return std::string();
  std::string s(text.substr(0, static_cast<std::size_t>(width)));
  s.resize(static_cast<std::size_t>(width), ' ');
  return s;
}

void fold_upper(std::string& text, int length) {
  if (length <= 0) return;
  const std::size_t m = std::min(text.size(), static_cast<std::size_t>(length));
  for (std::size_t i = 0; i < m; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 97 && c <= 122) text[i] = static_cast<char>(c - 32);
  }
}

int lentrim(std::string_view text, int length) {
  if (length <= 0) return 0;
  const std::size_t m = std::min(text.size(), static_cast<std::size_t>(length));
  for (std::size_t i = 0; i < m; ++i)
    if (text[i] == '\0') return static_cast<int>(i);
  std::size_t last = m;
  while (last > 0 && text[last - 1] == ' ') --last;
  return static_cast<int>(last);
}

std::string trimmed(std::string_view text) {
  return std::string(text.substr(0, static_cast<std::size_t>(lentrim(text, static_cast<int>(text.size())))));
}

bool text_equal(std::string_view a, std::string_view b) {
  const std::size_t m = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < m; ++i) {
    const char ca = i < a.size() ? a[i] : ' ';
    const char cb = i < b.size() ? b[i] : ' ';
    if (ca != cb) return false;
  }
  return true;
}

std::uint64_t text_hash(std::string_view text) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::string show_real(double v) {
  char b[40];
  auto r = std::to_chars(b, b + sizeof b, v);
  return std::string(b, r.ptr);
}

}  // namespace tq
