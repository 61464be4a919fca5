#pragma once
// Fixed-width text fields and keyword matching.
//
// Every text of the input and of the records is a field of fixed length: a shorter text is
// padded with blanks on the right, a longer one keeps its leading characters. Keywords are
// folded to upper case and compared with blank padding, so "KCAL  " matches "KCAL" but "KCALX "
// and "Kcal" do not.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tq {

// The text assigned to a field of `width` characters: cut to its first `width` characters or
// padded with blanks (a width of 0 or less gives the empty field).
std::string fixed_field(std::string_view text, int width);

// Folds the lower-case ASCII letters among the first `length` characters of `text` to upper
// case; every other byte stays as it is. A length of 0 or less changes nothing; a length beyond
// the text stops at its end.
void fold_upper(std::string& text, int length);

// Effective length of the first `length` characters of `text`: the position before the first
// NUL byte if there is one, otherwise the position of the last character that is not a blank
// (0 for an all-blank text or length <= 0). Only the blank counts as trailing space.
int lentrim(std::string_view text, int length);

// The text without its trailing blanks (up to a NUL byte, as lentrim counts).
std::string trimmed(std::string_view text);

// Blank-padded comparison: the shorter text is padded with blanks to the length of the longer
// and the two must agree character by character (letter case matters).
bool text_equal(std::string_view a, std::string_view b);

// The spellings that name one meaning of an input field. The reader compares a field with them
// and nothing else, so that a table of them is the whole of what the field accepts.
using Spellings = std::span<const std::string_view>;

// Whether a field equals one of the spellings (text_equal: blank-padded, case as written).
bool spelled_as(std::string_view field, Spellings spellings);

// 64-bit FNV-1a hash of a text (to tell one input from another, not for security).
std::uint64_t text_hash(std::string_view text);

// A real written as the shortest text that reads back to the same value (for messages).
std::string show_real(double v);

// The longest beginning of `text` of at most `max_bytes` bytes that ends on a whole UTF-8
// character: a multi-byte character that would be cut at max_bytes, or that is already cut
// short at the end of `text` (a fixed-width field cut to its width in bytes), is left out
// entirely. Bytes that do not form UTF-8 characters (Latin-1 text, stray continuation bytes)
// are kept as they are, so that single-byte text is only cut at max_bytes.
std::string utf8_prefix(std::string_view text, std::size_t max_bytes);

}  // namespace tq
