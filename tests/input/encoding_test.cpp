// The bytes of an input file: a UTF-8 byte-order mark is no part of the title, and wide or
// binary files are refused whole with what was found.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/scratch_files.h"
#include "input/freeformat.h"
#include "input/input_harness.h"

namespace {

using namespace tq_test;

// The same text as UTF-16 or UTF-32 of either byte order (the text is ASCII).
std::string widen(const std::string& text, int width, bool big_endian) {
  std::string out;
  for (char c : text) {
    std::string unit(static_cast<std::size_t>(width), '\0');
    unit[big_endian ? unit.size() - 1 : 0] = c;
    out += unit;
  }
  return out;
}

const std::string kText = "WATER     \nfirst comment\nsecond comment\n3, 0, 0, 'We'\n";
const std::string kAdvice = "; the input must be plain text, ASCII or UTF-8";

TEST(InputEncoding, Utf8ByteOrderMarkIsSkipped) {
  ScratchDir d;
  put(d / "quorvelant.dat", "\xEF\xBB\xBF" + kText);
  tq::InputFile f;
  std::string reason;
  ASSERT_TRUE(tq::load_input_file(f, (d / "quorvelant.dat").string(), reason)) << reason;
  ASSERT_EQ(f.lines.size(), 4u);
  EXPECT_EQ(f.lines[0], "WATER     ");

  // Through the reader: the title, and so the names of the result files, start with the text.
  tq::inputtest::Channels ch(tq::Program::Density);
  tq::RunInput in;
  tq::read_title(ch.ctx, f, in.text);
  EXPECT_EQ(in.text.title, "WATER     ");
  EXPECT_EQ(tq::title_stem(in.text), "WATER");

  // A mark anywhere else is text like any other.
  put(d / "later.dat",
      "A\n\xEF\xBB\xBF"
      "B\n");
  ASSERT_TRUE(tq::load_input_file(f, (d / "later.dat").string(), reason));
  EXPECT_EQ(f.lines[1],
            "\xEF\xBB\xBF"
            "B");
}

TEST(InputEncoding, WideAndBinaryFilesAreRefused) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"UTF-16LE with a mark", "\xFF\xFE" + widen(kText, 2, false),
       "it is UTF-16 text (little-endian byte-order mark FF FE)" + kAdvice},
      {"UTF-16BE with a mark", "\xFE\xFF" + widen(kText, 2, true),
       "it is UTF-16 text (big-endian byte-order mark FE FF)" + kAdvice},
      {"UTF-32LE with a mark", std::string("\xFF\xFE\0\0", 4) + widen(kText, 4, false),
       "it is UTF-32 text (little-endian byte-order mark FF FE 00 00)" + kAdvice},
      {"UTF-32BE with a mark", std::string("\0\0\xFE\xFF", 4) + widen(kText, 4, true),
       "it is UTF-32 text (big-endian byte-order mark 00 00 FE FF)" + kAdvice},
      {"UTF-16LE without a mark", widen(kText, 2, false),
       "it is UTF-16 little-endian text without a byte-order mark (a NUL in every second byte)" + kAdvice},
      {"UTF-16BE without a mark", widen(kText, 2, true),
       "it is UTF-16 big-endian text without a byte-order mark (a NUL in every second byte)" + kAdvice},
      {"UTF-32LE without a mark", widen(kText, 4, false),
       "it is UTF-32 little-endian text without a byte-order mark (NULs in three of every four bytes)" + kAdvice},
      {"UTF-32BE without a mark", widen(kText, 4, true),
       "it is UTF-32 big-endian text without a byte-order mark (NULs in three of every four bytes)" + kAdvice},
      {"one NUL in text", "WATER\nfirst\nsec" + std::string(1, '\0') + "ond\n",
       "it holds binary data, not text (a NUL byte on line 3, byte 16 of the file)" + kAdvice},
      {"a NUL as the only byte", std::string(1, '\0'),
       "it holds binary data, not text (a NUL byte on line 1, byte 1 of the file)" + kAdvice},
      {"binary data",
       std::string("\x7F"
                   "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0\x3E\0",
                   20),
       "it holds binary data, not text (a NUL byte on line 1, byte 8 of the file)" + kAdvice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir d;
    put(d / "tallimor.dat", c.bytes);
    tq::InputFile f;
    std::string reason;
    EXPECT_FALSE(tq::load_input_file(f, (d / "tallimor.dat").string(), reason));
    EXPECT_EQ(reason, "cannot be read (" + c.reason + ")");
    EXPECT_TRUE(f.lines.empty());
  }
}

// The driver's opening of the input stops every rank with the file's name and the reason.
TEST(InputEncoding, ReaderStopsWithTheFileAndWhatWasFound) {
  ScratchDir d;
  put(d / "tallimor.dat", "\xFF\xFE" + widen(kText, 2, false));
  for (int rank : {0, 1}) {
    tq::inputtest::Channels ch(tq::Program::Transition, rank);
    tq::InputFile f;
    const std::string path = (d / "tallimor.dat").string();
    try {
      tq::open_input(ch.ctx, f, path);
      ADD_FAILURE() << "the input was accepted";
    } catch (const tq::RunStop& stop) {
      EXPECT_TRUE(stop.every_rank);
    }
    EXPECT_EQ(ch.console.str(), " " + path + ": the input file cannot be read (it is UTF-16 text (little-endian " +
                                    "byte-order mark FF FE)" + kAdvice + ")\n");
  }
}

}  // namespace
