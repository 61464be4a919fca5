// The bytes of the input file, through whole jobs: a wide or binary input, or one that is not a
// regular file, stops every rank before any file named from it exists, and a UTF-8 byte-order
// mark changes no result.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>

#include "apps/job_runner.h"

namespace {

using namespace tq_test;

std::string utf16le(const std::string& text) {
  std::string out = "\xFF\xFE";
  for (char c : text) {
    out += c;
    out += '\0';
  }
  return out;
}

// The lines of a file without its time stamps.
std::string without_stamps(const std::string& text) {
  return without_lines(text, [](const std::string& line) {
    return line.find("(Local Time)") != std::string::npos || line.find("CPU :") != std::string::npos;
  });
}

TEST(InputBytes, InputThatIsNoUtf8TextStopsBeforeAnyFileNamedFromIt) {
  const std::string text = read_file(source_path("tests/apps/data/small_density.dat"));
  struct Case {
    const char* what;
    std::string bytes;
    const char* found;
    int ranks;
  };
  const Case cases[] = {
      {"utf16", utf16le(text), "it is UTF-16 text (little-endian byte-order mark FF FE)", 0},
      {"utf16-ranks", utf16le(text), "it is UTF-16 text (little-endian byte-order mark FF FE)", 2},
      {"nul", text.substr(0, 30) + std::string(1, '\0') + text.substr(30),
       "it holds binary data, not text (a NUL byte on line 1, byte 31 of the file)", 0},
      // A Latin-1 letter in a comment would reach the exports, which are UTF-8.
      {"latin1",
       replace_all(text, "small stable molecule",
                   "small stable mol\xE9"
                   "cule"),
       "it is not UTF-8 text (the byte E9 on line 2, byte 50 of the file is no part of a UTF-8 character", 2},
      {"cr-only", replace_all(text, "\n", "\r"),
       "a carriage return (CR) on line 1, byte 33 of the file is not followed by a line feed (LF)", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = scratch_dir(std::string("bytes-") + c.what);
    write_file(dir / "quorvelant.dat", c.bytes);
    const JobResult r = run_job(TQ_QUORVELANT, c.ranks, dir);
    EXPECT_NE(r.status, 0);
    // Said once, by rank 0, however many ranks stop on it.
    EXPECT_EQ(count_of(r.output, "quorvelant.dat: the input file cannot be read (" + std::string(c.found)), 1)
        << r.output;
    // An input that cannot be read as text stops the job before any file of it is opened.
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"quorvelant.dat", "console.txt"}));
    EXPECT_EQ(read_file(dir / "quorvelant.dat"), c.bytes);
  }
}

// A FIFO at the input's name would hold every rank in its open, and /dev/zero would fill their
// memory: both are refused at once, said once, and nothing is created.
TEST(InputBytes, WhatIsNotARegularFileIsRefusedAtOnce) {
  struct Case {
    const char* what;
    void (*make)(const fs::path& input);
    const char* found;
  };
  const Case cases[] = {
      {"fifo", [](const fs::path& input) { ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0); },
       "it is a FIFO (named pipe); the input must be a regular file"},
      {"dev-zero", [](const fs::path& input) { fs::create_symlink("/dev/zero", input); },
       "it is a character device; the input must be a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = scratch_dir(std::string("not-regular-") + c.what);
    c.make(dir / "quorvelant.dat");
    const JobResult r = run_job(TQ_QUORVELANT, 2, dir);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_EQ(count_of(r.output, "quorvelant.dat: the input file cannot be read (" + std::string(c.found) + ")"), 1)
        << r.output;
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"quorvelant.dat", "console.txt"}));
  }
}

TEST(InputBytes, ByteOrderMarkChangesNoResult) {
  if (kSanitizerBuild) GTEST_SKIP() << "two whole jobs";
  const std::string text = read_file(source_path("tests/apps/data/small_density.dat"));
  const fs::path plain = scratch_dir("bytes-plain"), marked = scratch_dir("bytes-marked");
  write_file(plain / "quorvelant.dat", text);
  write_file(marked / "quorvelant.dat", "\xEF\xBB\xBF" + text);
  const JobResult a = run_job(TQ_QUORVELANT, 0, plain);
  const JobResult b = run_job(TQ_QUORVELANT, 0, marked);
  ASSERT_EQ(a.status, 0) << a.output;
  ASSERT_EQ(b.status, 0) << b.output;
  EXPECT_EQ(files_in(plain), files_in(marked));
  // The title, and with it the file names and every header, is read without the mark.
  for (const char* name : {"SMALLMOL.dens", "SMALLMOL.qvib", "quorvelant.out"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(marked / name));
    EXPECT_EQ(without_stamps(read_file(plain / name)), without_stamps(read_file(marked / name)));
  }
}

}  // namespace
