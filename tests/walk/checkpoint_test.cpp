// The checkpoint file: its records, the round trip of the curve, the restart checks.
#include "walk/checkpoint.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "common/format.h"

namespace tq {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream f(path);
  std::vector<std::string> v;
  std::string s;
  while (std::getline(f, s)) v.push_back(s);
  return v;
}

std::string text_of(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void put(const std::string& path, const std::string& text) {
  std::ofstream f(path);
  f << text;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every test runs in its own empty working directory.
class Checkpoint : public ::testing::Test {
 protected:
  fs::path old_dir, dir;
  std::ostringstream console, report, states, thermo;
  RunContext ctx;
  RunText text;
  GridInput gi;
  RestartChoice restart;
  GrainGrid grid;
  WindowLayout layout;
  int L = 0;

  void SetUp() override {
    old_dir = fs::current_path();
    char tmpl[] = "/tmp/tq_checkpoint_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    fs::current_path(dir);
    ctx.profile = &program_profile(Program::Transition);
    ctx.attach(Channel::console, &console);
    ctx.attach(Channel::states_table, &states);
    ctx.attach(Channel::report, &report);
    ctx.attach(Channel::thermo_table, &thermo);
    text.title = "ABC       ";
    text.comment1 = std::string("first comment line") + std::string(82, ' ');
    text.comment2 = std::string(100, ' ');
    gi.dE = 10.0;
    gi.imax1 = 5;
    gi.Emax2 = 20000.0;
    gi.Isize = 100;
    restart.restart_key = "CHEKSTART";
    restart.chekpoint_file = "run.chk        ";
    grid.dE = 10.0;
    grid.Emin = 0.0;
    set_windows(10, 2);
  }
  void TearDown() override {
    fs::current_path(old_dir);
    fs::remove_all(dir);
  }

  CheckpointHeader header() const {
    CheckpointHeader h;
    h.text = &text;
    h.grid = &gi;
    h.restart = &restart;
    h.file = checkpoint_file_name(restart);
    return h;
  }

  // A two-window layout: the curve has ngrains + ngrains_to_add(nwind) grains.
  void set_windows(int ngrains, int add_last) {
    grid.ngrains = ngrains;
    layout.grid = grid;
    layout.windows.assign(2);
    layout.windows(1).ngrains_to_add = 7;
    layout.windows(2).ngrains_to_add = add_last;
    L = ngrains + add_last;
  }

  // The joined curve of this run's length: values that need all 17 digits, and the extremes of
  // the double range.
  JoinedCurve curve() const {
    JoinedCurve c;
    c.counts.assign(L);
    c.mean_frequency.assign(L);
    c.mean_energy.assign(L);
    const double special[] = {0.0,
                              1.0,
                              0.1 + 0.2,
                              1.0 / 3.0,
                              5e-324,
                              1.7976931348623157e308,
                              2.2250738585072014e-308,
                              123456.78901234567,
                              std::nextafter(1.0, 2.0)};
    for (int I = 1; I <= L; ++I) {
      c.counts(I) = I <= 9 ? special[I - 1] : std::exp(0.731 * I) / 7.0;
      c.mean_frequency(I) = 1000.0 / (I + 0.3);
      c.mean_energy(I) = std::sqrt(2.0) * I * 10.0;
    }
    return c;
  }

  void write(const JoinedCurve& c) { write_checkpoint(ctx, header(), grid, c); }
  JoinedCurve read() { return read_checkpoint(ctx, header(), layout); }

  // The message of a read that must stop this rank.
  std::string stops() {
    console.str("");
    report.str("");
    try {
      (void)read();
    } catch (const RunStop& s) {
      EXPECT_FALSE(s.every_rank);
      // The report ends with the same message (after the " CALCULATED USING" records when the
      // failure lies in the grain table).
      const std::string r = report.str(), m = console.str();
      EXPECT_TRUE(r.size() >= m.size() && r.compare(r.size() - m.size(), m.size(), m) == 0) << r;
      return m;
    }
    ADD_FAILURE() << "no stop";
    return std::string();
  }
};

TEST_F(Checkpoint, RecordsOfTheFile) {
  const JoinedCurve c = curve();
  write(c);
  EXPECT_FALSE(fs::exists("run.chk.tmp"));
  const std::vector<std::string> lines = lines_of("run.chk");
  std::size_t at = 0;
  while (at < lines.size() && lines[at] != "**************INPUT DATA SUMMARY**************") ++at;
  ASSERT_LT(at, lines.size());
  ASSERT_GE(at, 11u);
  // Comments at full width, the time stamp, two empty records, the program that wrote the file.
  EXPECT_EQ(lines[at - 11], text.comment1);
  EXPECT_EQ(lines[at - 10], text.comment2);
  EXPECT_EQ(lines[at - 9], "");
  EXPECT_EQ(lines[at - 8], std::string(52, '.'));
  EXPECT_EQ(lines[at - 4], std::string(52, '.'));
  EXPECT_EQ(lines[at - 3], "");
  EXPECT_EQ(lines[at - 2], "");
  EXPECT_EQ(lines[at - 1], " Chekpoint file written by tallimor");
  // As gfortran prints (/, A10), the grid format and the table header.
  const std::vector<std::string> expect = {"",
                                           "ABC       ",
                                           "       10.0          5    20000.0        100",
                                           "",
                                           "T(I) array for coupled degrees of freedom:",
                                           "        I      (cm-1)   T(I)"};
  ASSERT_EQ(lines.size(), at + 1 + expect.size() + static_cast<std::size_t>(L));
  for (std::size_t i = 0; i < expect.size(); ++i) EXPECT_EQ(lines[at + 1 + i], expect[i]);
  for (int I = 1; I <= L; ++I) {
    const std::string rec = list_record({I, (I - 1) * 10.0, c.counts(I), c.mean_frequency(I), c.mean_energy(I)});
    EXPECT_EQ(lines[at + expect.size() + static_cast<std::size_t>(I)] + "\n", rec);
  }
}

TEST_F(Checkpoint, RoundTripIsBitForBit) {
  for (Program program : {Program::Transition, Program::Density}) {
    ctx.profile = &program_profile(program);
    const JoinedCurve c = curve();
    write(c);
    states.str("");
    report.str("");
    thermo.str("");
    const JoinedCurve back = read();
    ASSERT_EQ(back.counts.size(), L);  // the layout's length, nothing beyond
    for (int I = 1; I <= L; ++I) {
      EXPECT_TRUE(same_bits(back.counts(I), c.counts(I))) << I;
      if (program == Program::Transition) {
        EXPECT_TRUE(same_bits(back.mean_frequency(I), c.mean_frequency(I))) << I;
        EXPECT_TRUE(same_bits(back.mean_energy(I), c.mean_energy(I))) << I;
      } else {  // the density program stores the curve alone
        EXPECT_EQ(back.mean_frequency(I), 0.0);
        EXPECT_EQ(back.mean_energy(I), 0.0);
      }
    }
    const std::string calc =
        list_record({}) + list_record({" CALCULATED USING chekpoint FILE", "run.chk        "}) + list_record({});
    EXPECT_EQ(states.str(), calc);
    EXPECT_EQ(report.str(), calc);
    EXPECT_EQ(thermo.str(), calc);
    EXPECT_EQ(console.str(), "");
  }
}

TEST_F(Checkpoint, ReadsTheThreeColumnForm) {
  // Grain records as a list-directed writer of the three values prints them, after a header
  // whose records before the summary line are skipped: the density program's form.
  ctx.profile = &program_profile(Program::Density);
  put("run.chk",
      " some banner\n\n"
      "**************INPUT DATA SUMMARY**************\n"
      "\n"
      "ABC       \n"
      "       10.0          5    20000.0        100\n"
      "\n"
      "T(I) array for coupled degrees of freedom:\n"
      "        I      (cm-1)   T(I)\n"
      "           1   0.0000000000000000        1.2345678901234567E-002\n"
      "           3   20.000000000000000        2.5000000000000000D+003\n"
      "           2   10.000000000000000        0.0000000000000000     \n");
  set_windows(3, 0);
  const JoinedCurve back = read();
  ASSERT_EQ(back.counts.size(), 3);
  EXPECT_EQ(back.counts(1), 1.2345678901234567E-002);
  EXPECT_EQ(back.counts(2), 0.0);
  EXPECT_EQ(back.counts(3), 2500.0);  // the value lands at the index its record names
  for (int I = 1; I <= 3; ++I) {      // the file does not carry the means
    EXPECT_EQ(back.mean_frequency(I), 0.0);
    EXPECT_EQ(back.mean_energy(I), 0.0);
  }
  EXPECT_EQ(console.str(), "");
}

TEST_F(Checkpoint, ParametersThatDifferAreCountedInItest) {
  write(curve());
  struct Case {
    const char* name;
    void (*change)(RunText&, GridInput&);
    int itest;
  };
  const Case cases[] = {
      {"GrainSize", [](RunText&, GridInput& g) { g.dE = 10.5; }, 10},
      {"TableRows",
       [](RunText&, GridInput& g) {
         g.imax1 = 6;
         g.Isize = 101;
       },
       10100},
      {"Title", [](RunText& t, GridInput&) { t.title = "ABD       "; }, 1},
      {"MaximumEnergy", [](RunText&, GridInput& g) { g.Emax2 = 20000.0000001; }, 1000},
      {"Everything",
       [](RunText& t, GridInput& g) {
         t.title = "X";
         g.dE = 1.0;
         g.imax1 = 1;
         g.Emax2 = 1.0;
         g.Isize = 1;
       },
       11111},
  };
  const RunText original_text = text;
  const GridInput original_grid = gi;
  for (const Case& cs : cases) {
    text = original_text;
    gi = original_grid;
    cs.change(text, gi);
    states.str("");
    const std::string msg = stops();
    const std::string frame = list_record({std::string(44, '*')});
    EXPECT_EQ(msg, frame + list_record({"FATAL: chekpoint PARAMETERS DO NOT MATCH"}) +
                       list_record({"       itest =", cs.itest}) + frame)
        << cs.name;
    EXPECT_EQ(states.str(), "") << cs.name;
  }
  text = original_text;
  gi = original_grid;
  EXPECT_EQ(checkpoint_itest("ABC", 10.0, 5, 20000.0, 100, text, gi), 0);
}

TEST_F(Checkpoint, TitleIsReadAsItsFirstWord) {
  // A title of two words goes into the file whole but is read back as its first word.
  text.title = "CH4 OH    ";
  write(curve());
  EXPECT_NE(stops().find(list_record({"       itest =", 1})), std::string::npos);
}

TEST_F(Checkpoint, BlankTitleRestarts) {
  text.title = std::string(10, ' ');
  const JoinedCurve c = curve();
  write(c);
  const JoinedCurve back = read();
  EXPECT_EQ(console.str(), "");
  EXPECT_TRUE(same_bits(back.counts(L), c.counts(L)));
}

TEST_F(Checkpoint, GrainTableThatDoesNotFitTheRun) {
  const JoinedCurve c = curve();
  write(c);
  const std::string note =
      list_record({"A restart needs the same number of ranks (windows), overlap and windows balance"}) +
      list_record({"as the run that wrote the chekpoint file."});
  {
    set_windows(10, 5);  // this run needs 15 grains, the file holds 12
    const std::string msg = stops();
    EXPECT_NE(msg.find("FATAL: chekpoint file run.chk holds 12 grain records; this run needs 15"), std::string::npos)
        << msg;
    EXPECT_NE(msg.find(note), std::string::npos) << msg;
  }
  {
    set_windows(10, 2);
    std::string file = text_of("run.chk");
    const std::string rec = list_record({7, 60.0, c.counts(7), c.mean_frequency(7), c.mean_energy(7)});
    const std::size_t at = file.find(rec);
    ASSERT_NE(at, std::string::npos);
    file.replace(at, rec.size(), list_record({13, 60.0, 1.0}));
    put("run.chk", file);
    const std::string msg = stops();
    EXPECT_NE(msg.find("FATAL: chekpoint grain index 13 lies outside 1 ... 12"), std::string::npos) << msg;
    EXPECT_NE(msg.find(note), std::string::npos) << msg;
  }
}

TEST_F(Checkpoint, FilesThatCannotBeRead) {
  const std::string frame = list_record({std::string(44, '*')});
  EXPECT_EQ(stops(), frame + list_record({"FATAL: problem opening chekpoint file"}) + frame +
                         list_record({"run.chk: No such file or directory"}));

  put("run.chk", "just\nsome\nlines\n");
  const std::string msg = stops();
  EXPECT_NE(msg.find("holds no line"), std::string::npos) << msg;
  EXPECT_NE(msg.find("**************INPUT DATA SUMMARY**************"), std::string::npos) << msg;
}

TEST_F(Checkpoint, NameMustStayInTheWorkingDirectory) {
  restart.chekpoint_file = "../x/run.chk   ";
  try {
    check_checkpoint_name(ctx, restart);
    FAIL() << "no stop";
  } catch (const RunStop& s) {
    EXPECT_TRUE(s.every_rank);
  }
  EXPECT_NE(console.str().find("must name a file in the working directory"), std::string::npos);
  EXPECT_EQ(report.str(), console.str());

  // Other ranks stop silently; the writer and the reader refuse the name as well.
  RunContext other = ctx;
  std::ostringstream quiet;
  other.rank = 1;
  other.attach(Channel::console, &quiet);
  EXPECT_THROW(check_checkpoint_name(other, restart), RunStop);
  EXPECT_EQ(quiet.str(), "");
  EXPECT_THROW(write(curve()), RunStop);
  EXPECT_NE(stops().find("must name a file in the working directory"), std::string::npos);

  restart.chekpoint_file = std::string(15, ' ');
  EXPECT_THROW(check_checkpoint_name(ctx, restart), RunStop);
  restart.chekpoint_file = "run.chk";
  check_checkpoint_name(ctx, restart);
  EXPECT_EQ(checkpoint_file_name(restart), "run.chk");
}

TEST_F(Checkpoint, FailedWriteKeepsTheFileThatStood) {
  write(curve());
  const std::string good = text_of("run.chk");
  fs::create_directory("run.chk.tmp");  // the temporary file cannot be created
  JoinedCurve changed = curve();
  changed.counts(3) = 99.0;
  EXPECT_THROW(write(changed), RunStop);
  EXPECT_NE(console.str().find("FATAL: problem writing chekpoint file run.chk"), std::string::npos);
  EXPECT_EQ(text_of("run.chk"), good);
}

TEST(RestartKey, OnlyCheckstartRestarts) {
  RestartChoice restart;
  restart.restart_key = "CHEKSTART";
  EXPECT_TRUE(restart_requested(restart));
  restart.restart_key = "NOSTART  ";
  EXPECT_FALSE(restart_requested(restart));
  restart.restart_key = "CHEKSTAR";
  EXPECT_FALSE(restart_requested(restart));
}

}  // namespace
}  // namespace tq

namespace tq {
namespace {

// The grain record of grain I in the file, replaced by `record`.
void replace_grain_record(const std::string& path, int I, const std::string& record) {
  std::vector<std::string> lines = lines_of(path);
  std::size_t at = 0;
  while (at < lines.size() && lines[at] != "        I      (cm-1)   T(I)") ++at;
  lines.at(at + static_cast<std::size_t>(I)) = record;
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  put(path, text);
}

// A curve that no walk gives is refused with its grain before any of it is used.
TEST_F(Checkpoint, ValuesNoWalkGivesAreRefused) {
  struct Case {
    const char* record;  // grain 3
    const char* message;
  };
  const Case cases[] = {
      {" 3 20.0 NaN 1.0 2.0", "the count of grain 3 is nan"},
      {" 3 20.0 -1.5 1.0 2.0", "the count of grain 3 is -1.5"},
      {" 3 20.0 Infinity 1.0 2.0", "the count of grain 3 is inf"},
      {" 3 20.0 1.0 -inf 2.0", "the mean effective frequency of grain 3 is -inf"},
      {" 3 20.0 1.0 1.0 nan", "the mean energy of grain 3 is nan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    write(curve());
    replace_grain_record("run.chk", 3, c.record);
    states.str("");
    const std::string msg = stops();
    EXPECT_NE(msg.find("FATAL: chekpoint file run.chk: " + std::string(c.message) +
                       "; a chekpoint holds finite values that are not negative"),
              std::string::npos)
        << msg;
  }
  // The grain means of the transition state may be negative, as a walk can leave them.
  write(curve());
  replace_grain_record("run.chk", 3, " 3 20.0 1.0 -35.5 -12.25");
  const JoinedCurve back = read();
  EXPECT_EQ(back.mean_frequency(3), -35.5);
  EXPECT_EQ(back.mean_energy(3), -12.25);
}

// Grain records that no writer of the file gives are refused with the file and the record: a
// count in hexadecimal, words after the record's values, a grain given twice.
TEST_F(Checkpoint, GrainRecordsNoWriterGivesAreRefused) {
  const std::string frame = list_record({std::string(44, '*')});
  // The record number of grain 3 in the file.
  write(curve());
  const std::vector<std::string> lines = lines_of("run.chk");
  std::size_t head = 0;
  while (head < lines.size() && lines[head] != "        I      (cm-1)   T(I)") ++head;
  ASSERT_LT(head, lines.size());
  const long record3 = static_cast<long>(head) + 1 + 3;
  const std::string at3 = "FATAL: chekpoint file run.chk, record " + std::to_string(record3) + ": ";
  struct Case {
    const char* record;  // grain 3
    std::string message;
  };
  const Case cases[] = {
      {" 3 20.0 0x1p3 1.0 2.0", "FATAL: problem reading chekpoint file run.chk at record"},
      {" 3 0X14 1.0 1.0 2.0", "FATAL: problem reading chekpoint file run.chk at record"},
      {" 3 20.0 1.0 1.0 2.0 7.0", at3 + "the record of grain 3 holds 6 values;"},
      {" 3 20.0 1.0 1.0", at3 + "the record of grain 3 holds 4 values;"},
      {" 3 20.0 1.0 1.0 2.0 trailing words", at3 + "the record of grain 3 holds 7 values;"},
      {" 2 10.0 1.0 1.0 2.0",
       at3 + "grain 2 has a second record (the first is record " + std::to_string(record3 - 1) + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    write(curve());
    replace_grain_record("run.chk", 3, c.record);
    const std::string msg = stops();
    EXPECT_EQ(msg.rfind(frame, 0), 0u) << msg;
    EXPECT_NE(msg.find(c.message), std::string::npos) << msg;
  }
}

// A directory or a FIFO at the name is named as such: read, the one holds no line and the other
// waits for a writer for ever.
TEST_F(Checkpoint, WhatIsNotARegularFileIsNamed) {
  const std::string frame = list_record({std::string(44, '*')});
  const std::string head = frame + list_record({"FATAL: problem opening chekpoint file"}) + frame;
  fs::create_directory("run.chk");
  EXPECT_EQ(stops(), head + list_record({"run.chk: it is a directory, not a chekpoint file"}));
  fs::remove("run.chk");
  ASSERT_EQ(mkfifo("run.chk", 0600), 0);
  EXPECT_EQ(stops(), head + list_record({"run.chk: it is a FIFO (named pipe), not a chekpoint file"}));
}

// A transition state's restart needs the grain means of the tunnelling step: a file whose grain
// records lack them (the three-column form) is refused, naming the file, the record and what is
// missing, as N(E) would come out without its tunnelling; a file that holds them is read with or
// without the record of its program.
TEST_F(Checkpoint, TransitionStateRestartNeedsTheGrainMeans) {
  RunContext density = ctx;
  density.profile = &program_profile(Program::Density);
  write_checkpoint(density, header(), grid, curve());
  std::string text = text_of("run.chk");
  const std::string record = " Chekpoint file written by quorvelant\n";
  ASSERT_NE(text.find(record), std::string::npos);
  put("run.chk", text.replace(text.find(record), record.size(), ""));
  const std::string msg = stops();
  EXPECT_EQ(msg, list_record({std::string(44, '*')}) +
                     list_record({"FATAL: chekpoint file run.chk: grain record 1 holds 3 values, without the mean "
                                  "effective barrier frequency and the mean energy of the grain"}) +
                     list_record({"(the 4th and 5th columns); a restart of tallimor needs them for the tunnelling of "
                                  "N(E). The file was written by quorvelant or by a version"}) +
                     list_record({"that did not keep them: walk again (NOSTART) to write a chekpoint file that holds "
                                  "them."}) +
                     list_record({std::string(44, '*')}));

  // One record cut to three values among whole ones is refused the same way.
  write(curve());
  std::vector<std::string> lines = lines_of("run.chk");
  std::string cut;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    std::string l = lines[k];
    if (k + 3 == lines.size()) {  // its first three values only
      std::istringstream in(l);
      std::string a, b, v;
      in >> a >> b >> v;
      l = " " + a + " " + b + " " + v;
    }
    cut += l + "\n";
  }
  put("run.chk", cut);
  EXPECT_NE(stops().find("grain record " + std::to_string(L - 2) + " holds 3 values"), std::string::npos);

  // A file of this program without the record of the program is read whole.
  write(curve());
  text = text_of("run.chk");
  const std::string own = " Chekpoint file written by tallimor\n";
  put("run.chk", text.replace(text.find(own), own.size(), ""));
  const JoinedCurve back = read();
  const JoinedCurve c = curve();
  for (int I = 1; I <= L; ++I) {
    EXPECT_TRUE(same_bits(back.counts(I), c.counts(I))) << I;
    EXPECT_TRUE(same_bits(back.mean_frequency(I), c.mean_frequency(I))) << I;
    EXPECT_TRUE(same_bits(back.mean_energy(I), c.mean_energy(I))) << I;
  }
}

// A replica's file carries the record of the walk it belongs to, the hash of the grain records of
// the grid's own grains in the walk's own file: a restart takes it only with that walk's file,
// whatever grains the top window borrowed, and refuses a file of another walk, of another replica,
// a replica's file named as the walk's, and one without the record, each with its reason.
TEST_F(Checkpoint, ReplicaFilesBelongToTheirWalk) {
  auto as_replica = [&](int r, std::uint64_t walk) {
    CheckpointHeader h = header();
    h.replica = r;
    h.file = replica_checkpoint_name(restart, r);
    h.announce = r == 1;
    h.walk_file = "run.chk";
    h.walk_records = walk;
    return h;
  };
  const JoinedCurve c = curve();
  const std::uint64_t walk = write_checkpoint(ctx, header(), grid, c);
  JoinedCurve other = c;
  other.counts(3) = 0.5;
  EXPECT_EQ(write_checkpoint(ctx, as_replica(2, walk), grid, other),
            write_checkpoint(ctx, as_replica(4, walk), grid, other));
  EXPECT_NE(lines_of("run.chk.replica2").size(), 0u);
  EXPECT_EQ(lines_of("run.chk.replica2")[lines_of("run.chk.replica2").size() - static_cast<std::size_t>(L) - 9],
            " " + replica_record(2, walk, "run.chk"));

  // Read back with the walk's own file first, as a restart does; a layout that borrowed fewer
  // grains reads fewer records and finds the same walk.
  for (int add : {2, 0}) {
    set_windows(10, add);
    std::uint64_t read_walk = 0;
    (void)read_checkpoint(ctx, header(), layout, &read_walk);
    EXPECT_EQ(read_walk, walk);
    const JoinedCurve back = read_checkpoint(ctx, as_replica(2, read_walk), layout);
    EXPECT_EQ(back.counts(3), 0.5);
  }
  set_windows(10, 2);

  auto refusal = [&](const CheckpointHeader& h) {
    console.str("");
    try {
      (void)read_checkpoint(ctx, h, layout);
    } catch (const RunStop&) {
      return console.str();
    }
    ADD_FAILURE() << "no stop";
    return std::string();
  };
  // Another replica's file under this replica's name.
  fs::copy_file("run.chk.replica4", "run.chk.replica3");
  EXPECT_NE(refusal(as_replica(3, walk))
                .find("FATAL: chekpoint file run.chk.replica3 is the file of replica 4 of its "
                      "walk, not of replica 3"),
            std::string::npos);
  // The walk's file replaced by another walk's: the replicas of the one before are stale.
  EXPECT_NE(refusal(as_replica(2, walk + 1))
                .find("FATAL: chekpoint file run.chk.replica2 belongs to another walk than "
                      "the one now in run.chk (a later run replaced"),
            std::string::npos);
  // The replica of a walk in another file.
  CheckpointHeader elsewhere = as_replica(2, walk);
  elsewhere.walk_file = "other.chk";
  EXPECT_NE(refusal(elsewhere).find("belongs to the walk in chekpoint file run.chk, not to the one in other.chk"),
            std::string::npos);
  // A replica's file named as the walk's own.
  fs::copy_file("run.chk.replica2", "run.chk", fs::copy_options::overwrite_existing);
  EXPECT_NE(refusal(header()).find("FATAL: chekpoint file run.chk is the file of replica 2 of the walk in run.chk, "
                                   "not the file of a walk"),
            std::string::npos);
  // A replica's file without the record, as they were written before.
  std::string text = text_of("run.chk.replica2");
  const std::string record = " " + replica_record(2, walk, "run.chk") + "\n";
  put("run.chk.replica2", text.replace(text.find(record), record.size(), ""));
  EXPECT_NE(refusal(as_replica(2, walk))
                .find("FATAL: chekpoint file run.chk.replica2 holds no record of the walk it is a replica of, so "
                      "nothing shows that it belongs to"),
            std::string::npos);
}

// The file names the program that wrote it; the curve of the other program is refused, and a
// file written before the program was recorded is read as before.
TEST_F(Checkpoint, CurveOfTheOtherProgramIsRefused) {
  RunContext density = ctx;
  density.profile = &program_profile(Program::Density);
  write_checkpoint(density, header(), grid, curve());
  std::string msg = stops();
  EXPECT_NE(msg.find("FATAL: chekpoint file run.chk was written by quorvelant;"), std::string::npos) << msg;
  EXPECT_NE(msg.find("tallimor cannot restart from it"), std::string::npos) << msg;

  // Read by the program that wrote it, the curve comes back.
  RunContext same = density;
  EXPECT_EQ(read_checkpoint(same, header(), layout).counts(L), curve().counts(L));

  // Without the record, as files of earlier runs are, by the density program.
  std::string text = text_of("run.chk");
  const std::string record = " Chekpoint file written by quorvelant\n";
  ASSERT_NE(text.find(record), std::string::npos);
  put("run.chk", text.replace(text.find(record), record.size(), ""));
  EXPECT_EQ(read_checkpoint(same, header(), layout).counts(L), curve().counts(L));
}

}  // namespace
}  // namespace tq
