// The command line of both programs: the --export lists, --plot, and their failures, which end
// the program before it starts with a message that names the option and the word.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/command_line.h"
#include "common/profile.h"

namespace tq {
namespace {

CommandLineOutcome parse(const std::vector<std::string>& args) {
  return parse_command_line(program_profile(Program::Density), args, nullptr);
}

TEST(ExportList, ListsSelectTheirFormats) {
  struct Case {
    const char* value;
    bool csv, mess, mesmer;
  };
  const Case cases[] = {
      {"csv", true, false, false},         {"mess", false, true, false},        {"mesmer", false, false, true},
      {"all", true, true, true},           {"csv,mesmer", true, false, true},   {"MESS,Csv", true, true, false},
      {"csv,csv,csv", true, false, false}, {" csv , mess ", true, true, false}, {"mess,all", true, true, true},
  };
  for (const Case& c : cases) {
    ExportFormats f;
    const std::string problem = parse_export_list(c.value, f);
    ASSERT_EQ(problem, "") << c.value;
    EXPECT_EQ(f.csv, c.csv) << c.value;
    EXPECT_EQ(f.mess, c.mess) << c.value;
    EXPECT_EQ(f.mesmer, c.mesmer) << c.value;
  }
}

TEST(ExportList, BadListsNameTheOptionAndTheWordAndSelectNothing) {
  struct Case {
    const char* value;
    const char* word;  // what the message must quote
  };
  const Case cases[] = {
      {"", "no format"},
      {"  ", "no format"},
      {"csv,", "empty word in \"csv,\""},
      {",mess", "empty word in \",mess\""},
      {"csv,,mess", "empty word"},
      {"xml", "\"xml\""},
      {"csv,mesmr", "\"mesmr\""},
      {"cs v", "\"cs v\""},
      {"csv\tx", "\"csv x\""},  // a control character shown as a blank
  };
  for (const Case& c : cases) {
    ExportFormats f;
    const std::string problem = parse_export_list(c.value, f);
    EXPECT_EQ(problem.rfind("--export: ", 0), 0u) << problem;
    EXPECT_NE(problem.find(c.word), std::string::npos) << c.value << ": " << problem;
    EXPECT_NE(problem.find("csv, mess, mesmer, all"), std::string::npos) << problem;
    EXPECT_FALSE(f.any()) << c.value;  // a list with a bad word selects none of its good ones
  }
}

TEST(CommandLine, ExportAndPlotAreOptInAndRepeatedListsAddUp) {
  const CommandLineOutcome none = parse({});
  ASSERT_EQ(none.kind, CommandLineOutcome::run);
  EXPECT_FALSE(none.options.exports.any());
  EXPECT_FALSE(none.options.plot);

  const CommandLineOutcome some = parse({"--export", "csv", "--plot", "--export=mesmer", "--windows", "3"});
  ASSERT_EQ(some.kind, CommandLineOutcome::run) << some.text;
  EXPECT_TRUE(some.options.exports.csv);
  EXPECT_FALSE(some.options.exports.mess);
  EXPECT_TRUE(some.options.exports.mesmer);
  EXPECT_TRUE(some.options.plot);
  EXPECT_EQ(some.options.windows, 3);
  EXPECT_FALSE(some.options.fresh);
  EXPECT_TRUE(parse({"--fresh"}).options.fresh);

  struct Bad {
    std::vector<std::string> args;
    const char* message;
  };
  const Bad bad[] = {
      {{"--export", "xml"}, "quorvelant: --export: unknown format \"xml\""},
      {{"--export", "csv", "--export", "bogus"}, "unknown format \"bogus\""},
      {{"--export"}, "--export"},
      {{"--plot=2"}, "plot was given a disallowed flag override"},
      {{"--windows", "99999999999"}, "--windows: 99999999999 windows are too many"},
      {{"--windows", "0"}, "--windows: the number of windows must be a whole number of at least 1"},
      {{"--check", "--resume"}, "--check excludes --resume"},
      {{"--resume", "--fresh"}, "--resume excludes --fresh"},
  };
  for (const Bad& b : bad) {
    const CommandLineOutcome o = parse(b.args);
    EXPECT_EQ(o.kind, CommandLineOutcome::exit_failure) << b.args.front();
    EXPECT_NE(o.text.find(b.message), std::string::npos) << o.text;
  }
  // OMP_NUM_THREADS as OpenMP runtimes take it: the first level of a list, blanks around it.
  const ProgramProfile& p = program_profile(Program::Density);
  EXPECT_EQ(parse_command_line(p, {}, " 3 ").options.threads, 3);
  EXPECT_EQ(parse_command_line(p, {}, "4,2").options.threads, 4);
  EXPECT_EQ(parse_command_line(p, {"--threads", "2"}, "8").options.threads, 2);
  EXPECT_EQ(parse_command_line(p, {}, "many").kind, CommandLineOutcome::exit_failure);
  // A number of threads out of range is named with where it came from.
  const struct {
    std::vector<std::string> args;
    const char* omp;
    const char* message;
  } threads[] = {
      {{},
       "1025",
       "quorvelant: OMP_NUM_THREADS (the default of --threads): at most 1024 threads per rank, found 1025\n"},
      {{},
       "99999999999",
       "quorvelant: OMP_NUM_THREADS (the default of --threads): 99999999999 threads are too many; at most 1024 "
       "threads per rank\n"},
      {{"--threads", "1025"}, "4", "quorvelant: --threads: at most 1024 threads per rank, found 1025\n"},
      {{"--threads", "99999999999"},
       nullptr,
       "quorvelant: --threads: 99999999999 threads are too many; at most 1024 threads per rank\n"},
      {{"--threads", "-99999999999"},
       nullptr,
       "quorvelant: --threads: the number of threads must be a whole number of at least 1, found \"-99999999999\"\n"},
  };
  for (const auto& t : threads) {
    const CommandLineOutcome o = parse_command_line(p, t.args, t.omp);
    EXPECT_EQ(o.kind, CommandLineOutcome::exit_failure) << t.message;
    EXPECT_EQ(o.text, t.message);
  }
  const CommandLineOutcome help = parse({"--help"});
  EXPECT_EQ(help.kind, CommandLineOutcome::exit_success);
  for (const char* word : {"--export", "LIST", "csv, mess, mesmer or all", "--plot", "gnuplot"})
    EXPECT_NE(help.text.find(word), std::string::npos) << word << "\n" << help.text;
}

}  // namespace
}  // namespace tq
