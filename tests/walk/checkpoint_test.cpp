// The checkpoint file: its records, the round trip of the curve, the restart checks.
#include "walk/checkpoint.h"

#include <gtest/gtest.h>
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
  std::ostringstream console, report, u8, u10;
  RunContext ctx;
  RunInput in;
  GrainGrid grid;
  WindowTable win;
  int L = 0;

  void SetUp() override {
    old_dir = fs::current_path();
    char tmpl[] = "/tmp/tq_checkpoint_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    fs::current_path(dir);
    ctx.program = Program::Transition;
    ctx.console = &console;
    ctx.u8 = &u8;
    ctx.u9 = &report;
    ctx.u10 = &u10;
    in.title = "ABC       ";
    in.comment1 = std::string("first comment line") + std::string(82, ' ');
    in.comment2 = std::string(100, ' ');
    in.dE = 10.0;
    in.imax1 = 5;
    in.Emax2 = 20000.0;
    in.Isize = 100;
    in.restart_key = "CHEKSTART";
    in.chekpoint_file = "run.chk        ";
    grid.dE = 10.0;
    grid.Emin = 0.0;
    set_windows(10, 2);
  }
  void TearDown() override {
    fs::current_path(old_dir);
    fs::remove_all(dir);
  }

  // A one-line window table: the curve has ngrains + ngrains_to_add(nwind) grains.
  void set_windows(int ngrains, int add_last) {
    grid.ngrains = ngrains;
    win.nwind = 2;
    win.ngrains_to_add.assign(2);
    win.ngrains_to_add(1) = 7;
    win.ngrains_to_add(2) = add_last;
    L = ngrains + add_last;
  }

  static void allocate(WalkArrays& arr, int T) {
    arr.T = T;
    arr.Ttot.assign(T);
    arr.TTFtot.assign(T);
    arr.EVtot.assign(T);
  }

  // Values that need all 17 digits, and the extremes of the double range.
  WalkArrays curve() {
    WalkArrays arr;
    allocate(arr, L + 3);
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
      arr.Ttot(I) = I <= 9 ? special[I - 1] : std::exp(0.731 * I) / 7.0;
      arr.TTFtot(I) = 1000.0 / (I + 0.3);
      arr.EVtot(I) = std::sqrt(2.0) * I * 10.0;
    }
    return arr;
  }

  std::string stops(void (*call)(RunContext&, const RunInput&, const GrainGrid&, const WindowTable&, WalkArrays&),
                    WalkArrays& arr) {
    console.str("");
    report.str("");
    try {
      call(ctx, in, grid, win, arr);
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

void read_into(RunContext& ctx, const RunInput& in, const GrainGrid& grid, const WindowTable& win, WalkArrays& arr) {
  read_checkpoint(ctx, in, grid, win, arr);
}

TEST_F(Checkpoint, RecordsOfTheFile) {
  const WalkArrays arr = curve();
  write_checkpoint(ctx, in, grid, win, arr);
  EXPECT_FALSE(fs::exists("run.chk.tmp"));
  const std::vector<std::string> lines = lines_of("run.chk");
  std::size_t at = 0;
  while (at < lines.size() && lines[at] != "**************INPUT DATA SUMMARY**************") ++at;
  ASSERT_LT(at, lines.size());
  ASSERT_GE(at, 10u);
  // Comments at full width, the time stamp, two empty records.
  EXPECT_EQ(lines[at - 10], in.comment1);
  EXPECT_EQ(lines[at - 9], in.comment2);
  EXPECT_EQ(lines[at - 8], "");
  EXPECT_EQ(lines[at - 7], std::string(52, '.'));
  EXPECT_EQ(lines[at - 3], std::string(52, '.'));
  EXPECT_EQ(lines[at - 2], "");
  EXPECT_EQ(lines[at - 1], "");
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
    const std::string rec = list_record({I, (I - 1) * 10.0, arr.Ttot(I), arr.TTFtot(I), arr.EVtot(I)});
    EXPECT_EQ(lines[at + expect.size() + I] + "\n", rec);
  }
}

TEST_F(Checkpoint, RoundTripIsBitForBit) {
  for (Program program : {Program::Transition, Program::Density}) {
    ctx.program = program;
    const WalkArrays arr = curve();
    write_checkpoint(ctx, in, grid, win, arr);
    u8.str("");
    report.str("");
    u10.str("");
    WalkArrays back;
    allocate(back, L + 3);
    read_checkpoint(ctx, in, grid, win, back);
    for (int I = 1; I <= L; ++I) {
      EXPECT_TRUE(same_bits(back.Ttot(I), arr.Ttot(I))) << I;
      if (program == Program::Transition) {
        EXPECT_TRUE(same_bits(back.TTFtot(I), arr.TTFtot(I))) << I;
        EXPECT_TRUE(same_bits(back.EVtot(I), arr.EVtot(I))) << I;
      } else {  // the density program stores the curve alone
        EXPECT_EQ(back.TTFtot(I), 0.0);
        EXPECT_EQ(back.EVtot(I), 0.0);
      }
    }
    EXPECT_EQ(back.Ttot(L + 1), 0.0);
    const std::string calc =
        list_record({}) + list_record({" CALCULATED USING chekpoint FILE", "run.chk        "}) + list_record({});
    EXPECT_EQ(u8.str(), calc);
    EXPECT_EQ(report.str(), calc);
    EXPECT_EQ(u10.str(), calc);
    EXPECT_EQ(console.str(), "");
  }
}

TEST_F(Checkpoint, ReadsTheThreeColumnForm) {
  // Grain records as a list-directed writer of the three values prints them, after a header
  // whose records before the summary line are skipped.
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
  WalkArrays back;
  allocate(back, 4);
  back.TTFtot.fill(-1.0);
  read_checkpoint(ctx, in, grid, win, back);
  EXPECT_EQ(back.Ttot(1), 1.2345678901234567E-002);
  EXPECT_EQ(back.Ttot(2), 0.0);
  EXPECT_EQ(back.Ttot(3), 2500.0);  // the value lands at the index its record names
  EXPECT_EQ(back.TTFtot(1), -1.0);  // untouched: the file does not carry it
  EXPECT_EQ(console.str(), "");
}

TEST_F(Checkpoint, ParametersThatDifferAreCountedInItest) {
  const WalkArrays arr = curve();
  write_checkpoint(ctx, in, grid, win, arr);
  struct Case {
    const char* name;
    void (*change)(RunInput&);
    int itest;
  };
  const Case cases[] = {
      {"GrainSize", [](RunInput& r) { r.dE = 10.5; }, 10},
      {"TableRows",
       [](RunInput& r) {
         r.imax1 = 6;
         r.Isize = 101;
       },
       10100},
      {"Title", [](RunInput& r) { r.title = "ABD       "; }, 1},
      {"MaximumEnergy", [](RunInput& r) { r.Emax2 = 20000.0000001; }, 1000},
      {"Everything",
       [](RunInput& r) {
         r.title = "X";
         r.dE = 1.0;
         r.imax1 = 1;
         r.Emax2 = 1.0;
         r.Isize = 1;
       },
       11111},
  };
  const RunInput original = in;
  for (const Case& cs : cases) {
    in = original;
    cs.change(in);
    u8.str("");
    WalkArrays back;
    allocate(back, L + 3);
    const std::string msg = stops(read_into, back);
    const std::string frame = list_record({std::string(44, '*')});
    EXPECT_EQ(msg, frame + list_record({"FATAL: chekpoint PARAMETERS DO NOT MATCH"}) +
                       list_record({"       itest =", cs.itest}) + frame)
        << cs.name;
    EXPECT_EQ(u8.str(), "") << cs.name;
    EXPECT_EQ(back.Ttot(2), 0.0) << cs.name;
  }
  in = original;
  EXPECT_EQ(checkpoint_itest("ABC", 10.0, 5, 20000.0, 100, in), 0);
}

TEST_F(Checkpoint, TitleIsReadAsItsFirstWord) {
  // A title of two words goes into the file whole but is read back as its first word.
  in.title = "CH4 OH    ";
  const WalkArrays arr = curve();
  write_checkpoint(ctx, in, grid, win, arr);
  WalkArrays back;
  allocate(back, L);
  EXPECT_NE(stops(read_into, back).find(list_record({"       itest =", 1})), std::string::npos);
}

TEST_F(Checkpoint, BlankTitleRestarts) {
  in.title = std::string(10, ' ');
  const WalkArrays arr = curve();
  write_checkpoint(ctx, in, grid, win, arr);
  WalkArrays back;
  allocate(back, L);
  read_checkpoint(ctx, in, grid, win, back);
  EXPECT_EQ(console.str(), "");
  EXPECT_TRUE(same_bits(back.Ttot(L), arr.Ttot(L)));
}

TEST_F(Checkpoint, GrainTableThatDoesNotFitTheRun) {
  const WalkArrays arr = curve();
  write_checkpoint(ctx, in, grid, win, arr);
  const std::string note =
      list_record({"A restart needs the same number of ranks (windows), overlap and windows balance"}) +
      list_record({"as the run that wrote the chekpoint file."});
  {
    set_windows(10, 5);  // this run needs 15 grains, the file holds 12
    WalkArrays back;
    allocate(back, 15);
    const std::string msg = stops(read_into, back);
    EXPECT_NE(msg.find("FATAL: chekpoint file run.chk holds 12 grain records; this run needs 15"), std::string::npos)
        << msg;
    EXPECT_NE(msg.find(note), std::string::npos) << msg;
  }
  {
    set_windows(10, 2);
    std::string text = text_of("run.chk");
    const std::string rec = list_record({7, 60.0, arr.Ttot(7), arr.TTFtot(7), arr.EVtot(7)});
    const std::size_t at = text.find(rec);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, rec.size(), list_record({13, 60.0, 1.0}));
    put("run.chk", text);
    WalkArrays back;
    allocate(back, 12);
    const std::string msg = stops(read_into, back);
    EXPECT_NE(msg.find("FATAL: chekpoint grain index 13 lies outside 1 ... 12"), std::string::npos) << msg;
    EXPECT_NE(msg.find(note), std::string::npos) << msg;
  }
}

TEST_F(Checkpoint, FilesThatCannotBeRead) {
  WalkArrays back;
  allocate(back, L);
  const std::string frame = list_record({std::string(44, '*')});
  EXPECT_EQ(stops(read_into, back), frame + list_record({"FATAL: problem opening chekpoint file"}) + frame);

  put("run.chk", "just\nsome\nlines\n");
  const std::string msg = stops(read_into, back);
  EXPECT_NE(msg.find("holds no line"), std::string::npos) << msg;
  EXPECT_NE(msg.find("**************INPUT DATA SUMMARY**************"), std::string::npos) << msg;
}

TEST_F(Checkpoint, NameMustStayInTheWorkingDirectory) {
  in.chekpoint_file = "../x/run.chk   ";
  try {
    check_checkpoint_name(ctx, in);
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
  other.console = &quiet;
  EXPECT_THROW(check_checkpoint_name(other, in), RunStop);
  EXPECT_EQ(quiet.str(), "");
  const WalkArrays arr = curve();
  EXPECT_THROW(write_checkpoint(ctx, in, grid, win, arr), RunStop);
  WalkArrays back;
  allocate(back, L);
  EXPECT_NE(stops(read_into, back).find("must name a file in the working directory"), std::string::npos);

  in.chekpoint_file = std::string(15, ' ');
  EXPECT_THROW(check_checkpoint_name(ctx, in), RunStop);
  in.chekpoint_file = "run.chk";
  check_checkpoint_name(ctx, in);
  EXPECT_EQ(checkpoint_file_name(in), "run.chk");
}

TEST_F(Checkpoint, FailedWriteKeepsTheFileThatStood) {
  const WalkArrays arr = curve();
  write_checkpoint(ctx, in, grid, win, arr);
  const std::string good = text_of("run.chk");
  fs::create_directory("run.chk.tmp");  // the temporary file cannot be created
  WalkArrays changed = curve();
  changed.Ttot(3) = 99.0;
  EXPECT_THROW(write_checkpoint(ctx, in, grid, win, changed), RunStop);
  EXPECT_NE(console.str().find("FATAL: problem writing chekpoint file run.chk"), std::string::npos);
  EXPECT_EQ(text_of("run.chk"), good);
}

TEST(RestartKey, OnlyCheckstartRestarts) {
  RunInput in;
  in.restart_key = "CHEKSTART";
  EXPECT_TRUE(restart_requested(in));
  in.restart_key = "NOSTART  ";
  EXPECT_FALSE(restart_requested(in));
  in.restart_key = "CHEKSTAR";
  EXPECT_FALSE(restart_requested(in));
}

}  // namespace
}  // namespace tq
