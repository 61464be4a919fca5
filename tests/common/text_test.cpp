// Prefixes of UTF-8 text that never end inside a character.
#include "common/text.h"
#include "common/run_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct PrefixCase {
  const char* what;
  std::string text;
  std::size_t max_bytes;
  std::string expected;
};

TEST(Utf8Prefix, NeverCutsACharacterInHalf) {
  const std::string e_acute = "\xC3\xA9";        // 2 bytes
  const std::string euro = "\xE2\x82\xAC";       // 3 bytes
  const std::string emoji = "\xF0\x9F\x98\x80";  // 4 bytes
  const std::vector<PrefixCase> cases = {
      {"ASCII, cut", "ABCDEFGHIJKL", 10, "ABCDEFGHIJ"},
      {"ASCII, shorter than the limit", "ABC", 10, "ABC"},
      {"ASCII, exactly the limit", "ABCDEFGHIJ", 10, "ABCDEFGHIJ"},
      {"nothing allowed", "ABC", 0, ""},
      {"empty", "", 10, ""},
      {"2-byte character whole before the cut", "ABCDEFGH" + e_acute + "X", 10, "ABCDEFGH" + e_acute},
      {"2-byte character across the cut", "ABCDEFGHI" + e_acute, 10, "ABCDEFGHI"},
      {"3-byte character whole before the cut", "ABCDEFG" + euro + "X", 10, "ABCDEFG" + euro},
      {"3-byte character across the cut after 1 byte", "ABCDEFGHI" + euro, 10, "ABCDEFGHI"},
      {"3-byte character across the cut after 2 bytes", "ABCDEFGH" + euro, 10, "ABCDEFGH"},
      {"4-byte character whole before the cut", "ABCDEF" + emoji + "X", 10, "ABCDEF" + emoji},
      {"4-byte character across the cut after 1 byte", "ABCDEFGHI" + emoji, 10, "ABCDEFGHI"},
      {"4-byte character across the cut after 2 bytes", "ABCDEFGH" + emoji, 10, "ABCDEFGH"},
      {"4-byte character across the cut after 3 bytes", "ABCDEFG" + emoji, 10, "ABCDEFG"},
      {"only multi-byte characters", e_acute + euro + emoji + euro, 10, e_acute + euro + emoji},
      {"first character does not fit", emoji, 3, ""},
      // A field already cut to its width in bytes ends with part of a character.
      {"2-byte character cut short at the end", "ABCDEFGHI" + e_acute.substr(0, 1), 10, "ABCDEFGHI"},
      {"4-byte character cut short at the end", "ABCDEFG" + emoji.substr(0, 3), 10, "ABCDEFG"},
      {"blanks after a character", "H" + e_acute + "LIUM    ", 10, "H" + e_acute + "LIUM   "},
      // Not UTF-8: kept byte for byte.
      {"Latin-1 text", "caf\xE9 au lait", 4, "caf\xE9"},
      {"stray continuation bytes", "AB\x80\x80\x80\x80\x80XY", 7, "AB\x80\x80\x80\x80\x80"},
      {"too many continuation bytes", "A" + e_acute + "\xA9", 10, "A" + e_acute + "\xA9"},
  };
  for (const PrefixCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string got = tq::utf8_prefix(c.text, c.max_bytes);
    EXPECT_EQ(got, c.expected);
    EXPECT_LE(got.size(), c.max_bytes);
  }
}

}  // namespace

// The stem of the result file names: a UTF-8 character that the title's field of 10 bytes cut
// in two is left out whole, and the blanks before it go as well.
TEST(TitleStem, NeverEndsInsideACharacter) {
  struct Case {
    const char* title;  // as written in the input
    const char* stem;
  };
  const Case cases[] = {
      {"abcdefghi\xC3\xB6", "abcdefghi"},                    // o-umlaut cut after its first byte
      {"abcd    \xE2\x82\xAC", "abcd"},                      // the euro sign cut after two of its bytes
      {"\xC3\x85ngstr\xC3\xB6m", "\xC3\x85ngstr\xC3\xB6m"},  // ten bytes exactly, kept whole
      {"water", "water"},
  };
  for (const Case& c : cases) {
    tq::RunText text;
    text.title = tq::fixed_field(c.title, 10);
    EXPECT_EQ(tq::title_stem(text), c.stem) << c.title;
  }
}
