// The bytes of an input file: a UTF-8 byte-order mark is no part of the title; wide, binary or
// non-UTF-8 files, lone carriage returns, what is not a regular file and a file too large are
// refused whole with what was found.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

// Bytes that are no UTF-8 character, and carriage returns that end no line, are refused with the
// line and the byte of the file where they stand; every well-formed character is taken.
TEST(InputEncoding, BytesOutsideUtf8AndLoneCarriageReturnsAreRefused) {
  const std::string head = "WATER\n";  // line 1, bytes 1 to 6
  const std::string latin1 = "; the input must be plain text, ASCII or UTF-8";
  auto not_utf8 = [&](const char* byte, int line, int at) {
    return "it is not UTF-8 text (the byte " + std::string(byte) + " on line " + std::to_string(line) + ", byte " +
           std::to_string(at) + " of the file is no part of a UTF-8 character; Latin-1 or Windows-1252 text?)" + latin1;
  };
  auto lone_cr = [](int line, int at) {
    return "a carriage return (CR) on line " + std::to_string(line) + ", byte " + std::to_string(at) +
           " of the file is not followed by a line feed (LF); the lines of the input must end with LF or CR LF, not "
           "with CR alone";
  };
  struct Case {
    const char* what;
    std::string bytes;
    std::string reason;  // "" when the file is read
  };
  const std::vector<Case> cases = {
      {"Latin-1 e-acute in a comment", head + "caf\xE9 au lait\n", not_utf8("E9", 2, 10)},
      {"Windows-1252 quote", head + "\x93quoted\x94\n", not_utf8("93", 2, 7)},
      {"stray continuation byte", head + "a\x80\n", not_utf8("80", 2, 8)},
      {"overlong slash", head + "\xC0\xAF\n", not_utf8("C0", 2, 7)},
      {"UTF-16 surrogate", head + "\xED\xA0\x80\n", not_utf8("ED", 2, 7)},
      {"beyond U+10FFFF", head + "\xF4\x90\x80\x80\n", not_utf8("F4", 2, 7)},
      {"character cut by the end of the file", head + "x\xE2\x82", not_utf8("E2", 2, 8)},
      {"old Macintosh line ends", "WATER\rfirst\rsecond\r", lone_cr(1, 6)},
      {"a carriage return inside a line", head + "first\rcomment\r\n", lone_cr(2, 12)},
      {"UTF-8 of two, three and four bytes", head + "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\r\n", ""},
      {"the top of every range", head + "\xDF\xBF\xED\x9F\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir d;
    put(d / "quorvelant.dat", c.bytes);
    tq::InputFile f;
    std::string reason;
    const bool read = tq::load_input_file(f, (d / "quorvelant.dat").string(), reason);
    if (c.reason.empty()) {
      EXPECT_TRUE(read) << reason;
      EXPECT_EQ(f.lines.size(), 2u);
    } else {
      EXPECT_FALSE(read);
      EXPECT_EQ(reason, "cannot be read (" + c.reason + ")");
    }
  }
}

// What is not a regular file is refused at once, never waited on or read without end, and so is
// a file too large to be an input.
TEST(InputEncoding, OnlyARegularFileOfBoundedSizeIsRead) {
  ScratchDir d;
  const std::string name = (d / "quorvelant.dat").string();
  auto reason_for = [&] {
    tq::InputFile f;
    std::string reason;
    EXPECT_FALSE(tq::load_input_file(f, name, reason));
    return reason;
  };
  ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
  EXPECT_EQ(reason_for(), "cannot be read (it is a FIFO (named pipe); the input must be a regular file)");
  fs::remove(name);
  fs::create_symlink("/dev/zero", name);
  EXPECT_EQ(reason_for(), "cannot be read (it is a character device; the input must be a regular file)");
  fs::remove(name);
  fs::create_directory(name);
  EXPECT_EQ(reason_for(), "cannot be opened (it is a directory)");
  fs::remove(name);
  EXPECT_EQ(reason_for(), "cannot be opened (No such file or directory)");
  // A sparse file one byte beyond the bound; one at the bound is read (and found to be no text).
  { std::ofstream(name) << "WATER\n"; }
  fs::resize_file(name, tq::kMaxInputBytes + 1);
  EXPECT_EQ(reason_for(),
            "cannot be read (it holds 67108865 bytes, more than the 67108864 (64 MiB) an input file "
            "may hold)");
  fs::resize_file(name, tq::kMaxInputBytes);
  EXPECT_NE(reason_for().find("a NUL byte on line 2, byte 7 of the file"), std::string::npos);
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
