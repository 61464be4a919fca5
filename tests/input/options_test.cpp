// The options block after the windows balance record: where it may start, its keywords and
// values, its end, its errors, and the summary of the options in force.
#include "input/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <sstream>
#include <string>

#include "common/format.h"
#include "input/input_harness.h"
#include "input/summary.h"

namespace tq {
namespace {

using inputtest::Channels;
using inputtest::fixture;

// The tail of an input after its windows balance record, which is line 1 here.
struct Tail {
  // Collects the console text that error() returns; the rank given to it decides whether the
  // warning about an unread OPTIONS line appears.
  Channels ch;
  InputFile f;
  // Keeps its defaults when read_options throws, because the assignment then does not happen.
  RunOptions options;
  bool stopped = false;
  explicit Tail(const std::string& after_balance, int rank = 0) : ch(Program::Transition, rank) {
    load_input_text(f, "quorvelant.dat", "COST\n" + after_balance);
    // Marks the balance record as already read, which is the state read_options expects; otherwise
    // its search for the block would start at "COST".
    f.consumed = 1;
    try {
      options = read_options(ch.ctx, f);
    } catch (const RunStop& s) {
      EXPECT_TRUE(s.every_rank);
      stopped = true;
    }
  }
  // Holds warnings as well as errors, so a non-empty text does not by itself mean that the reading
  // stopped.
  std::string error() const { return ch.console.str(); }
};

// The search for a block looks ahead without taking lines: whatever follows the balance record,
// consumed stays at 1 and the options keep their defaults.
TEST(Options, WithoutABlockTheRestOfTheFileIsNotRead) {
  struct Case {
    const char* name;
    const char* tail;
    int ignored_options_line;
  };
  const Case cases[] = {
      {"EndOfFileRightAfterTheBalanceRecord", "", 0},
      {"BlankAndCommentLinesOnly", "\n   \n! a note\n\t\n", 0},
      {"FreeTextAsBefore", "run on 4 ranks, took 3 h\nJOIN FIT\n", 0},
      // A keyword line first: not a block, so the OPTIONS line below is not read either.
      {"KeywordLineBeforeOptions", "JOIN FIT\nOPTIONS\nJOIN FIT\nEND\n", 3},
      {"OptionsAsASecondWord", "my OPTIONS\nJOIN FIT\n", 0},
      {"OptionsGluedToAnotherWord", "OPTIONS:\nJOIN FIT\n", 0},
  };
  for (const Case& c : cases) {
    Tail t(c.tail);
    ASSERT_FALSE(t.stopped) << c.name << ": " << t.error();
    EXPECT_EQ(t.options.join, JoinMode::Point) << c.name;
    EXPECT_EQ(t.options.block_line, 0) << c.name;
    EXPECT_TRUE(t.options.given.empty()) << c.name;
    EXPECT_EQ(t.options.ignored_options_line, c.ignored_options_line) << c.name;
    EXPECT_EQ(t.f.consumed, 1) << c.name;
    // Only an OPTIONS line that is not read is worth a word (its warning: below).
    EXPECT_EQ(t.error().empty(), c.ignored_options_line == 0) << c.name;
  }
}

TEST(Options, TheBlockSetsItsKeywords) {
  struct Case {
    const char* name;
    const char* tail;
    JoinMode join;
    // A join_line of 0 means that the block holds no JOIN. consumed counts up to and including
    // END, or to the last line when the end of the file closes the block.
    int block_line, join_line, consumed;
  };
  const Case cases[] = {
      {"Empty", "OPTIONS\nEND\n", JoinMode::Point, 2, 0, 3},
      {"EmptyAtTheEndOfTheFile", "OPTIONS\n", JoinMode::Point, 2, 0, 2},
      {"JoinFit", "OPTIONS\nJOIN FIT\nEND\n", JoinMode::Fit, 2, 3, 4},
      {"JoinPoint", "OPTIONS\nJOIN POINT\nEND\n", JoinMode::Point, 2, 3, 4},
      {"LowerCase", "options\njoin fit\nend\n", JoinMode::Fit, 2, 3, 4},
      {"MixedCaseTabsAndCrLf", "Options\r\n\tJoin\tFit \r\nEnd\r\n", JoinMode::Fit, 2, 3, 4},
      // Blank and comment lines before the block and inside it, comments after the words.
      {"CommentsAndBlankLines",
       "\n! options follow\nOPTIONS ! run settings\n\n  ! the join\nJOIN FIT!over the overlap\nEND ! done\n",
       JoinMode::Fit, 4, 7, 8},
      {"EndOfFileEndsTheBlock", "OPTIONS\nJOIN FIT\n", JoinMode::Fit, 2, 3, 3},
      // Lines after END are not read, whatever they hold.
      {"LinesAfterEndAreNotRead", "OPTIONS\nJOIN FIT\nEND\nJOIN BOGUS\nNONSENSE here\n", JoinMode::Fit, 2, 3, 4},
  };
  for (const Case& c : cases) {
    Tail t(c.tail);
    ASSERT_FALSE(t.stopped) << c.name << ": " << t.error();
    EXPECT_EQ(t.options.join, c.join) << c.name;
    EXPECT_EQ(t.options.block_line, c.block_line) << c.name;
    EXPECT_EQ(t.options.ignored_options_line, 0) << c.name;
    if (c.join_line > 0) {
      ASSERT_EQ(t.options.given.size(), 1u) << c.name;
      // The keyword is recorded in upper case even where the input has "join", next to the line
      // that set it; the summary and the message about a second setting both use that line.
      EXPECT_EQ(t.options.given[0].first, "JOIN") << c.name;
      EXPECT_EQ(t.options.given[0].second, c.join_line) << c.name;
    } else {
      EXPECT_TRUE(t.options.given.empty()) << c.name;
    }
    EXPECT_EQ(t.f.consumed, c.consumed) << c.name;
  }
}

TEST(Options, ErrorsNameTheFileTheLineAndTheWord) {
  struct Case {
    const char* name;
    const char* tail;
    const char* message;
  };
  const Case cases[] = {
      {"UnknownKeyword", "OPTIONS\nJion fit\n",
       "quorvelant.dat, line 3: options, field keyword: unknown keyword \"Jion\"; known keywords: JOIN, STEP, MASS, "
       "and "
       "END to close the block"},
      {"UnknownValue", "OPTIONS\n\njoin fitted\nEND\n",
       "quorvelant.dat, line 4: options, field JOIN: unknown value \"fitted\"; use POINT or FIT"},
      {"MissingValue", "OPTIONS\nJOIN ! no value\n",
       "quorvelant.dat, line 3: options, field JOIN: the value is missing; use POINT or FIT"},
      {"ExtraWord", "OPTIONS\nJOIN FIT POINT\n",
       "quorvelant.dat, line 3: options, field JOIN: unexpected \"POINT\" after the value \"FIT\"; one keyword and "
       "one value per line"},
      {"GivenTwice", "OPTIONS\nJOIN FIT\nJOIN POINT\n",
       "quorvelant.dat, line 4: options, field JOIN: JOIN is given a second time; line 3 set it"},
      {"WordsAfterOptions", "OPTIONS JOIN FIT\n",
       "quorvelant.dat, line 2: options: unexpected \"JOIN\" after OPTIONS; the settings follow on the next lines"},
      {"WordsAfterEnd", "OPTIONS\nEND JOIN\n", "quorvelant.dat, line 3: options: unexpected \"JOIN\" after END"},
  };
  for (const Case& c : cases) {
    Tail t(c.tail);
    EXPECT_TRUE(t.stopped) << c.name;
    // Comparing the whole console text also proves that reading ends at the first error and adds
    // no second message.
    EXPECT_EQ(t.error(), list_record({c.message})) << c.name;
  }
}

// STEP and JOIN are independent: setting one leaves the other at its default, and both may stand
// in one block. The value is folded like the keyword, so "Sparse" selects the same step as
// "SPARSE".
TEST(Options, StepChoosesHowTheWalkersStep) {
  struct Case {
    const char* name;
    const char* tail;
    StepKind step;
    JoinMode join;
  };
  const Case cases[] = {
      {"Default", "OPTIONS\nEND\n", StepKind::Full, JoinMode::Point},
      {"Sparse", "OPTIONS\nSTEP SPARSE\nEND\n", StepKind::Sparse, JoinMode::Point},
      {"FullInLowerCase", "options\nstep full\n", StepKind::Full, JoinMode::Point},
      {"WithAJoin", "OPTIONS\nJOIN FIT\n  Step Sparse ! the sparse step\nEND\n", StepKind::Sparse, JoinMode::Fit},
  };
  for (const Case& c : cases) {
    Tail t(c.tail);
    ASSERT_FALSE(t.stopped) << c.name << ": " << t.error();
    EXPECT_EQ(t.options.step, c.step) << c.name;
    EXPECT_EQ(t.options.join, c.join) << c.name;
  }
  struct Error {
    const char* tail;
    const char* message;
  };
  const Error errors[] = {
      {"OPTIONS\nSTEP FAST\n",
       "quorvelant.dat, line 3: options, field STEP: unknown value \"FAST\"; use FULL or SPARSE"},
      {"OPTIONS\nSTEP FULL\nSTEP SPARSE\n",
       "quorvelant.dat, line 4: options, field STEP: STEP is given a second time; line 3 set it"},
  };
  for (const Error& e : errors) {
    Tail t(e.tail);
    EXPECT_TRUE(t.stopped) << e.tail;
    EXPECT_EQ(t.error(), list_record({e.message})) << e.tail;
  }
}

// Each option shows either "default" or the line that set it, so a reader of the report can tell a
// chosen value from an assumed one, even where the two are equal.
TEST(Options, InForceForTheSummary) {
  std::ostringstream defaults;
  EXPECT_TRUE(write_options_in_force(defaults, RunOptions{}));
  EXPECT_EQ(defaults.str(),
            "\n Options in force (no options block in the input)\n"
            "   JOIN     POINT    default  : windows chained at the upper window's first populated grain\n"
            "   STEP     FULL     default  : every mode drawn and the energy evaluated from scratch at every step\n");

  Tail t("\nOPTIONS\njoin fit\nstep sparse\n");
  ASSERT_FALSE(t.stopped);
  std::ostringstream fit;
  EXPECT_TRUE(write_options_in_force(fit, t.options));
  EXPECT_EQ(fit.str(),
            "\n Options in force (options block at line 3)\n"
            "   JOIN     FIT      line 4   : windows chained by the mean log ratio over their whole overlap\n"
            "   STEP     SPARSE   line 5   : only the moved modes drawn, the energy updated from them\n");

  std::ostringstream failed;
  // The stream is broken before the call, so the function must report the failed write through its
  // return value.
  failed.setstate(std::ios::badbit);
  EXPECT_FALSE(write_options_in_force(failed, t.options));
}

// MASS takes a number of amu within its bounds; the summary lists it only when it is given,
// beside the JOIN default.
TEST(Options, MassIsANumberWithinItsBoundsAndListedOnlyWhenGiven) {
  struct Case {
    const char* value;
    // Zero can mark a refused row because it lies below the lower bound of 1 and can therefore not
    // be an accepted mass.
    double mass;  // 0: refused
  };
  const Case cases[] = {
      {"30.0106", 30.0106},
      {"1", 1.0},
      {"10000", 10000.0},
      {"3.00106e1", 30.0106},
      {"3.00106D1", 30.0106},
      {"18.", 18.0},
      {"0.99", 0},
      {"10000.5", 0},
      {"-30", 0},
      {"+30", 30.0},
      {"30amu", 0},
      {"nan", 0},
      {"inf", 0},
      {"1e400", 0},
      {"0x1E", 0},
  };
  for (const Case& c : cases) {
    Tail t(std::string("OPTIONS\nMASS ") + c.value + "\n");
    // A refusal quotes the value as written, whether it is no number ("30amu"), lies out of bounds
    // ("0.99"), is not finite ("inf"), overflows a double ("1e400") or is hexadecimal ("0x1E").
    if (c.mass == 0) {
      EXPECT_TRUE(t.stopped) << c.value;
      EXPECT_EQ(t.error(), list_record({std::string("quorvelant.dat, line 3: options, field MASS: unknown value \"") +
                                        c.value + "\"; use a mass in amu from 1 to 10000"}))
          << c.value;
      continue;
    }
    ASSERT_FALSE(t.stopped) << c.value << ": " << t.error();
    ASSERT_TRUE(t.options.mass.has_value()) << c.value;
    // Exact comparison: the text must be read to the same double as the literal, also with a D
    // exponent, where 3.00106D1 is 30.0106.
    EXPECT_EQ(*t.options.mass, c.mass) << c.value;
  }
  Tail none("OPTIONS\nJOIN FIT\n");
  EXPECT_FALSE(none.options.mass.has_value());
  std::ostringstream without;
  ASSERT_TRUE(write_options_in_force(without, none.options));
  EXPECT_EQ(without.str().find("MASS"), std::string::npos);

  Tail given("OPTIONS\nmass 30.0106 ! H2CO\nJOIN FIT\nMASS 18\n");
  EXPECT_TRUE(given.stopped);
  EXPECT_EQ(given.error(),
            list_record({"quorvelant.dat, line 5: options, field MASS: MASS is given a second time; line 3 set it"}));
  Tail once("OPTIONS\nmass 30.0106 ! H2CO\n");
  ASSERT_FALSE(once.stopped);
  std::ostringstream with;
  ASSERT_TRUE(write_options_in_force(with, once.options));
  // MASS follows the two options that have defaults, and the comment text after the value does not
  // reach the summary.
  EXPECT_EQ(with.str(),
            "\n Options in force (options block at line 2)\n"
            "   JOIN     POINT    default  : windows chained at the upper window's first populated grain\n"
            "   STEP     FULL     default  : every mode drawn and the energy evaluated from scratch at every step\n"
            "   MASS     30.0106  line 3   : the molecule's mass in amu, for the MESS and MESMER files\n");
  Tail missing("OPTIONS\nMASS\n");
  EXPECT_EQ(missing.error(),
            list_record({"quorvelant.dat, line 3: options, field MASS: the value is missing; use a mass in amu from 1 "
                         "to 10000"}));
}

// Every rank finds the unread line, but rank 0 alone writes the warning, so a parallel run shows
// it once. The options keep their defaults and the run goes on.
TEST(Options, AnOptionsLineThatIsNotReadIsWarnedAboutByRankZero) {
  const std::string tail = "notes of the run\nOPTIONS\nJOIN FIT\n";
  Tail t(tail);
  ASSERT_FALSE(t.stopped);
  EXPECT_EQ(t.options.join, JoinMode::Point);
  EXPECT_EQ(t.options.ignored_options_line, 3);
  const std::string stars(78, '*');
  // Each line of the warning is a record of its own, framed by two rows of 78 stars.
  EXPECT_EQ(t.error(), list_record({stars}) +
                           list_record({"WARNING: quorvelant.dat, line 3: this OPTIONS line is not read."}) +
                           list_record({"The options block must start on the first line after the windows balance "
                                        "record"}) +
                           list_record({"that holds more than a comment; every option keeps its default."}) +
                           list_record({stars}));
  Tail other_rank(tail, 1);
  EXPECT_EQ(other_rank.options.ignored_options_line, 3);
  EXPECT_EQ(other_rank.error(), "");
}

// Random tails built from the block's words and stray characters: each reads or stops with a
// message naming the file, and never takes lines beyond the file.
TEST(Options, RandomTailsReadOrStopCleanly) {
  // Several entries join a word to a comment mark or hold nothing but white space, so that word
  // splitting and comment removal are tested together.
  const char* const words[] = {"OPTIONS", "options", "END", "end", "JOIN", "join", "FIT",   "POINT", "point",
                               "!",       "! c",     "",    " ",   "\t",   "x",    "JOIN!", "FIT!x", "\r"};
  // A fixed start value gives the same 3000 tails in each run, so a failing one can be reproduced.
  std::uint64_t state = 12345;
  auto next = [&state] {
    // Unsigned arithmetic wraps modulo 2**64, which the generator relies on; the same step in a
    // signed type would be undefined on overflow.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The upper 31 bits are used because the low bits of such a generator repeat after short
    // periods, which would show in the small remainders taken below.
    return static_cast<std::size_t>(state >> 33);
  };
  int read = 0, stopped = 0;
  for (int t = 0; t < 3000; ++t) {
    std::string tail;
    // Up to five lines of up to three words each, so empty files and empty lines occur as well.
    const std::size_t lines = next() % 6;
    for (std::size_t l = 0; l < lines; ++l) {
      const std::size_t n = next() % 4;
      for (std::size_t w = 0; w < n; ++w) tail += std::string(words[next() % std::size(words)]) + " ";
      tail += "\n";
    }
    Tail r(tail);
    EXPECT_LE(r.f.consumed, static_cast<int>(r.f.lines.size()));
    if (r.stopped) {
      ++stopped;
      // rfind with position 0 can match at the start alone, so this tests for a prefix: the
      // message must open with the file name and a line number.
      EXPECT_EQ(r.error().rfind(" quorvelant.dat, line ", 0), 0u) << tail;
    } else {
      ++read;
      if (r.options.ignored_options_line > 0)
        EXPECT_NE(r.error().find("this OPTIONS line is not read"), std::string::npos) << tail;
      else
        EXPECT_EQ(r.error(), "") << tail;
    }
  }
  // Both outcomes must occur often enough; if a change to the word list made nearly every tail
  // stop or nearly every tail read, the checks above would prove little.
  EXPECT_GT(read, 100);
  EXPECT_GT(stopped, 100);
}

// A whole input with a block after its windows balance record reads every other group as the
// same input without it; the summary lists the options in force before its end, and an input
// without a block has none of those records.
TEST(Options, TheWholeReaderTakesTheBlockAndTheSummaryListsIt) {
  for (const char* name : {"water.quorvelant.dat", "ts6.tallimor.dat"}) {
    const bool ts = std::string(name).find("tallimor") != std::string::npos;
    const Program program = ts ? Program::Transition : Program::Density;
    std::string text = fixture(name);
    // Without a line end the appended OPTIONS would join the last record of the fixture and not be
    // seen as the start of a block.
    if (!text.empty() && text.back() != '\n') text += '\n';
    // Separate channels for the two runs, because their consoles and result files are compared
    // afterwards.
    Channels plain_ch(program), block_ch(program);
    const inputtest::ReadOutcome plain = inputtest::read_everything(plain_ch, text, false);
    const std::string block_text = text + "OPTIONS\n  JOIN FIT\n  STEP SPARSE\nEND\n";
    const inputtest::ReadOutcome block = inputtest::read_everything(block_ch, block_text, false);
    ASSERT_FALSE(plain.stopped) << name << plain_ch.console.str();
    ASSERT_FALSE(block.stopped) << name << block_ch.console.str();
    EXPECT_EQ(plain_ch.console.str(), "");
    EXPECT_EQ(block_ch.console.str(), "");
    EXPECT_EQ(plain.in.options.join, JoinMode::Point) << name;
    EXPECT_EQ(plain.in.options.block_line, 0) << name;
    EXPECT_EQ(block.in.options.join, JoinMode::Fit) << name;
    // The walk takes its step from the block.
    EXPECT_EQ(plain.in.walk.step, StepKind::Full) << name;
    EXPECT_EQ(block.in.walk.step, StepKind::Sparse) << name;
    // The text ends in a line end, so the number of line ends equals the number of lines and the
    // block starts on the next one.
    const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    EXPECT_EQ(block.in.options.block_line, lines + 1) << name;
    EXPECT_EQ(plain.in.walk.windows_balance, block.in.walk.windows_balance) << name;
    EXPECT_EQ(plain.in.walk.seedmod, block.in.walk.seedmod) << name;
    EXPECT_EQ(plain.in.walk.overlap, block.in.walk.overlap) << name;
    EXPECT_EQ(plain.in.walk.nwalkers, block.in.walk.nwalkers) << name;

    write_input_summary(plain_ch.ctx, plain.in);
    write_input_summary(block_ch.ctx, block.in);
    std::ostringstream in_force;
    ASSERT_TRUE(write_options_in_force(in_force, block.in.options));
    EXPECT_EQ(plain_ch.report.str().find("Options in force"), std::string::npos) << name;
    const std::string end = "\n --- END INPUT ---\n";
    // The pairs hold pointers because string streams cannot be copied. The report and both tables
    // must carry the same options text.
    for (const auto& [plain_file, block_file] :
         {std::pair{&plain_ch.report, &block_ch.report}, std::pair{&plain_ch.states_table, &block_ch.states_table},
          std::pair{&plain_ch.thermo_table, &block_ch.thermo_table}}) {
      std::string expect = plain_file->str();
      const std::size_t at = expect.find(end);
      ASSERT_NE(at, std::string::npos) << name;
      // The expected file is the plain one with the options text put in front of the end marker;
      // any other difference between the two files fails the comparison.
      expect.insert(at, in_force.str());
      EXPECT_EQ(block_file->str(), expect) << name;
    }
  }
}

}  // namespace
}  // namespace tq
