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

bool spelled_as(std::string_view field, Spellings spellings) {
  for (std::string_view s : spellings)
    if (text_equal(field, s)) return true;
  return false;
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

namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the character a lead byte starts, or 0 when it starts none.
std::size_t sequence_length(unsigned char c) {
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::string utf8_prefix(std::string_view text, std::size_t max_bytes) {
  std::size_t cut = text.size() < max_bytes ? text.size() : max_bytes;
  // The last character before the cut starts at most three continuation bytes back.
  std::size_t lead = cut;
  while (lead > 0 && cut - lead < 4 && continuation(static_cast<unsigned char>(text[lead - 1]))) --lead;
  if (lead > 0 && cut - lead < 4) {
    const std::size_t start = lead - 1;
    const std::size_t length = sequence_length(static_cast<unsigned char>(text[start]));
    // A character that does not end before the cut is left out, when the bytes that follow its
    // lead byte (as far as the text goes) are those of a character and not other text.
    if (length > 1 && start + length > cut) {
      bool sequence = true;
      for (std::size_t i = start + 1; i < start + length && i < text.size(); ++i)
        sequence = sequence && continuation(static_cast<unsigned char>(text[i]));
      if (sequence) cut = start;
    }
  }
  return std::string(text.substr(0, cut));
}

}  // namespace tq
