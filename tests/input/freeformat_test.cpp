// The free-format reading rules, checked on in-memory files.
#include "input/freeformat.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "input/input_harness.h"

namespace tq {
namespace {

using inputtest::Channels;

// One in-memory file together with the channels its messages go to. group() opens a group on the
// first line that f.consumed does not count yet, so successive calls walk down the text, and a
// test that sets f.consumed by hand starts lower. The field name "a" appears only in the message
// for a group that finds no line.
struct Reading {
  Channels ch;
  InputFile f;
  explicit Reading(const std::string& text) { load_input_text(f, "test.dat", text); }
  FreeGroup group(const char* name = "group") { return begin_group(ch.ctx, f, name, "a"); }
};

// A null field leaves its variable untouched, so the fill value shows through wherever nothing was
// read: "1,,3" gives 1, -1, 3. The group is taken by reference, so reading can go on after the
// last value fetched here.
std::vector<double> reals(FreeGroup& g, int count, double fill = -1.0) {
  std::vector<double> v(static_cast<std::size_t>(count), fill);
  for (double& x : v) read_real(g, "x", x);
  return v;
}

// The message a reading error writes, or "" when the action did not stop.
template <class F>
std::string error_of(Reading& r, F action) {
  // Only a RunStop is turned into text; another exception passes through and fails the test. The
  // console is returned whole, so a Reading that had already stopped once would give both
  // messages.
  try {
    action();
  } catch (const RunStop& s) {
    EXPECT_TRUE(s.every_rank);
    return r.ch.console.str();
  }
  return "";
}

TEST(FreeFormat, GroupsStartOnNewLinesAndIgnoreTheRestOfTheirLastLine) {
  Reading r(
      "1 2 3 comment text 4\n"
      "5\n"
      "6,\n"
      "\n"
      "  7 8\n"
      "9\n");
  FreeGroup g1 = r.group();
  EXPECT_EQ(reals(g1, 3), (std::vector<double>{1, 2, 3}));
  FreeGroup g2 = r.group();  // a group that goes on over blank and further lines
  EXPECT_EQ(reals(g2, 4), (std::vector<double>{5, 6, 7, 8}));
  EXPECT_EQ(g2.line, 5);
  FreeGroup g3 = r.group();
  EXPECT_EQ(reals(g3, 1), (std::vector<double>{9}));
  EXPECT_EQ(r.f.consumed, 6);
}

TEST(FreeFormat, NumberForms) {
  // D and E mark the exponent in either case. Too small a number such as 1d-400 becomes zero
  // without an error, while one too large is refused, as 1e999 is in the error cases below.
  Reading r("1.5D2 -2.5d-1 3E1 +4 .5 6. 7e+0 -0 1d-400\n");
  FreeGroup g = r.group();
  std::vector<double> v = reals(g, 9);
  EXPECT_EQ(v, (std::vector<double>{150.0, -0.25, 30.0, 4.0, 0.5, 6.0, 7.0, 0.0, 0.0}));
  // -0.0 compares equal to 0.0, so the vector comparison above cannot see whether the sign of "-0"
  // was kept.
  EXPECT_TRUE(std::signbit(v[7]));

  Reading ri("  +12,-7 0003\n");
  FreeGroup gi = ri.group();
  int a = 0, b = 0, c = 0;
  read_int(gi, "a", a);
  read_int(gi, "b", b);
  read_int(gi, "c", c);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, -7);
  EXPECT_EQ(c, 3);
}

TEST(FreeFormat, RepeatsNullsAndSlash) {
  struct Case {
    const char* text;
    int count;
    std::vector<double> expected;  // -1 marks a field left unchanged
  } cases[] = {
      {"3*2.5 1\n", 4, {2.5, 2.5, 2.5, 1}},
      {"1,,3\n", 3, {1, -1, 3}},
      {"1, ,3\n", 3, {1, -1, 3}},
      {",2\n", 2, {-1, 2}},
      {"1,\n,3\n", 3, {1, -1, 3}},   // a comma ending one line and one starting the next
      {"7\n,2*\n", 3, {7, -1, -1}},  // line end and comma are one separator; 2* two nulls
      {"2*,5\n", 3, {-1, -1, 5}},
      {"2* 5\n", 3, {-1, -1, 5}},
      {"1 2 / 3 4\n", 4, {1, 2, -1, -1}},
      {"1 2/ 3\n", 3, {1, 2, -1}},
      {"1,/\n", 2, {1, -1}},
      {"/\n", 2, {-1, -1}},
      {"2*5 / rest\n", 3, {5, 5, -1}},
      {"5*1 2\n", 2, {1, 1}},  // copies beyond the group are dropped
  };
  for (const Case& c : cases) {
    // The extra line shows where the group ended. Reading 99 next proves that leftover copies,
    // nulls and text behind a slash were dropped with their line, and that no further line was
    // swallowed.
    Reading r(std::string(c.text) + "99\n");
    FreeGroup g = r.group();
    EXPECT_EQ(reals(g, c.count), c.expected) << c.text;
    FreeGroup next = r.group();
    EXPECT_EQ(reals(next, 1), (std::vector<double>{99})) << c.text;
  }
}

TEST(FreeFormat, TextFields) {
  Reading r(
      "Wexyz \"a b\n"
      "c\" 'it''s' ab/cd\n"
      "word,next\n"
      "'quote' 3*'x y'\n");
  FreeGroup g = r.group();
  std::string w, s, q, u;
  // The number is the width of the field: a longer text is cut to it and a shorter one filled up
  // with blanks, so the 4 characters of "it's" come back as 6.
  read_text(g, "w", 2, w);
  read_text(g, "s", 10, s);
  read_text(g, "q", 6, q);
  read_text(g, "u", 10, u);
  EXPECT_EQ(w, "We");          // a longer word is cut
  EXPECT_EQ(s, "a bc      ");  // a quoted text goes on over the line end, which adds nothing
  EXPECT_EQ(q, "it's  ");
  EXPECT_EQ(u, "ab        ");  // a slash ends the word and the group
  std::string after = "keep";
  // The slash after "ab" has closed the group, so the call returns false and leaves its variable
  // alone; "cd" is never read, and the next group starts on the line below.
  EXPECT_FALSE(read_text(g, "after", 4, after));
  EXPECT_EQ(after, "keep");

  FreeGroup g2 = r.group();
  std::string a, b;
  read_text(g2, "a", 4, a);
  read_text(g2, "b", 4, b);
  EXPECT_EQ(a, "word");
  EXPECT_EQ(b, "next");

  FreeGroup g3 = r.group();
  std::string t[4];
  for (std::string& x : t) read_text(g3, "t", 3, x);
  EXPECT_EQ(t[0], "quo");
  EXPECT_EQ(t[1], "x y");
  EXPECT_EQ(t[3], "x y");
}

TEST(FreeFormat, WholeLineFieldsAndSeparator) {
  Reading r(
      "  a comment, with / and 3*4\r\n"
      "1 2 3\n"
      "\n");
  // The slash and the repeat sign mean nothing in a whole-line field. The line has 27 characters
  // once its CR LF is gone, and 3 blanks fill it to 30.
  EXPECT_EQ(read_line_field(r.ch.ctx, r.f, "comment", "comment1", 30), "  a comment, with / and 3*4   ");
  skip_record(r.ch.ctx, r.f, "separator");  // numbers on the line are skipped with it
  EXPECT_EQ(read_line_field(r.ch.ctx, r.f, "comment", "comment2", 3), "   ");
  EXPECT_EQ(r.f.consumed, 3);
  // All three lines, the blank one included, are used up by now, so a fourth record has to stop
  // the run.
  const std::string msg = error_of(r, [&] { skip_record(r.ch.ctx, r.f, "separator"); });
  EXPECT_EQ(msg, " test.dat, end of file after line 3: separator: end of file, the line is missing\n");
}

TEST(FreeFormat, ErrorsNameFileLineGroupFieldAndWhatWasFound) {
  struct Case {
    const char* text;
    char kind;  // i integer, r real, t text
    const char* expected;
  } cases[] = {
      {"line one\n2.5\n", 'i', " test.dat, line 2: the group, field NG: expected an integer, found \"2.5\"\n"},
      {"x\n1e3\n", 'i', " test.dat, line 2: the group, field NG: expected an integer, found \"1e3\"\n"},
      {"x\n'7'\n", 'i', " test.dat, line 2: the group, field NG: expected an integer, found \"'7'\"\n"},
      {"x\n99999999999\n", 'i',
       " test.dat, line 2: the group, field NG: the integer \"99999999999\" does not fit a 32-bit integer\n"},
      {"x\n2147483648\n", 'i',
       " test.dat, line 2: the group, field NG: the integer \"2147483648\" does not fit a 32-bit integer\n"},
      {"x\n1.5x\n", 'r', " test.dat, line 2: the group, field NG: expected a real number, found \"1.5x\"\n"},
      {"x\n! 5\n", 'r', " test.dat, line 2: the group, field NG: expected a real number, found \"!\"\n"},
      {"x\n1.0E\n", 'r', " test.dat, line 2: the group, field NG: expected a real number, found \"1.0E\"\n"},
      {"x\n1e999\n", 'r', " test.dat, line 2: the group, field NG: the real number \"1e999\" is out of range\n"},
      {"x\nInf\n", 'r', " test.dat, line 2: the group, field NG: expected a real number, found \"Inf\"\n"},
      {"x\n0*5\n", 'r',
       " test.dat, line 2: the group, field NG: the repeat count of \"0*\" must be a positive integer\n"},
      {"x\n\n  \n", 'r',
       " test.dat, end of file after line 3: the group, field NG: end of file inside the group, expected a real "
       "number\n"},
      {"x\n'abc\n", 't',
       " test.dat, end of file after line 2: the group, field NG: end of file inside the quoted text that starts on "
       "line 2\n"},
      {"x\n'abc'def\n", 't',
       " test.dat, line 2: the group, field NG: expected a blank, a comma or a slash after the quoted text \"'abc'\", "
       "found \"d\"\n"},
  };
  for (const Case& c : cases) {
    Reading r(c.text);
    r.f.consumed = 1;
    const std::string msg = error_of(r, [&] {
      // The group is opened inside the action so that a stop in begin_group would be caught too.
      // In the case of blank lines up to the end it succeeds, because a line is there, and the
      // stop comes from the read.
      FreeGroup g = begin_group(r.ch.ctx, r.f, "the group", "NG");
      int i = 0;
      double x = 0;
      std::string t;
      if (c.kind == 'i') read_int(g, "NG", i);
      if (c.kind == 'r') read_real(g, "NG", x);
      if (c.kind == 't') read_text(g, "NG", 5, t);
    });
    EXPECT_EQ(msg, c.expected) << c.text;
  }
  // A group that finds no line at all names its first field.
  Reading r("x\n");
  r.f.consumed = 1;
  EXPECT_EQ(error_of(r, [&] { begin_group(r.ch.ctx, r.f, "walkers", "nwalkers"); }),
            " test.dat, end of file after line 1: walkers, field nwalkers: end of file, the group is missing\n");
}

TEST(FreeFormat, ExtremeIntegersStillFit) {
  // These are the two ends of the 32-bit range; 2147483648, one more, is refused above. Leading
  // zeros do not count towards the size, however many there are.
  Reading r("-2147483648 2147483647 -000000000000012\n");
  FreeGroup g = r.group();
  int a = 0, b = 0, c = 0;
  read_int(g, "a", a);
  read_int(g, "b", b);
  read_int(g, "c", c);
  EXPECT_EQ(a, INT_MIN);
  EXPECT_EQ(b, INT_MAX);
  EXPECT_EQ(c, -12);
}

TEST(FreeFormat, MissingFile) {
  InputFile f;
  std::string reason;
  EXPECT_FALSE(load_input_file(f, "/nonexistent/dir/tallimor.dat", reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_FALSE(load_input_file(f, "/", reason));
  // The same string is passed to both calls, so the match also shows that a new reason replaces
  // the old one and is not appended to it.
  EXPECT_EQ(reason, "cannot be opened (it is a directory)");
}

}  // namespace
}  // namespace tq
