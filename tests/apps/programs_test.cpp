// Both programs started as jobs: the files a run leaves, failures that end every rank, a stop
// on one rank that must not leave the others waiting, and a restart from the checkpoint file.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "apps/job_runner.h"

namespace {

using namespace tq_test;

struct Program {
  std::string exe, input, fixture, report, first, second, checkpoint;
};

const Program kTallimor{TQ_TALLIMOR,    "tallimor.dat", "tests/apps/data/small_ts.dat", "tallimor.out", "SMALLTS.crp",
                        "SMALLTS.qcrp", "small_ts.chk"};
const Program kQuorvelant{TQ_QUORVELANT,    "quorvelant.dat", "tests/apps/data/small_density.dat",
                          "quorvelant.out", "SMALLMOL.dens",  "SMALLMOL.qvib",
                          "small_mol.chk"};

void PrintTo(const Program& p, std::ostream* os) { *os << fs::path(p.exe).filename().string(); }

// Copies the program's fixture into a fresh directory, with textual edits.
fs::path prepare(const Program& p, const std::string& name,
                 const std::vector<std::pair<std::string, std::string>>& edits = {}) {
  fs::path dir = scratch_dir(name);
  std::string text = read_file(source_path(p.fixture));
  for (const auto& [from, to] : edits) text = replace_all(text, from, to);
  write_file(dir / p.input, text);
  return dir;
}

// The lines of a file without the time stamps and without the records a restart adds.
std::string comparable(const std::string& text) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.find("(Local Time)") != std::string::npos || line.find("CPU :") != std::string::npos ||
        line.find("year/mm/dd") != std::string::npos || line == std::string(52, '.') ||
        line.find("CALCULATED USING chekpoint FILE") != std::string::npos)
      continue;
    out += line + "\n";
  }
  // The empty records around the restart notice.
  return std::regex_replace(out, std::regex("\n\n+"), "\n\n");
}

// The first line where two texts differ, or "" when they are equal.
std::string first_difference(const std::string& a, const std::string& b) {
  std::istringstream sa(a), sb(b);
  std::string la, lb;
  for (int line = 1;; ++line) {
    const bool ga = static_cast<bool>(std::getline(sa, la)), gb = static_cast<bool>(std::getline(sb, lb));
    if (!ga && !gb) return "";
    if (!ga || !gb || la != lb) return "line " + std::to_string(line) + ":\n  " + la + "\n  " + lb;
  }
}

class BothPrograms : public ::testing::TestWithParam<std::tuple<Program, int>> {};

TEST_P(BothPrograms, OrdinaryRunLeavesEveryFile) {
  const auto& [p, ranks] = GetParam();
  fs::path dir = prepare(p, fs::path(p.exe).filename().string() + "-files-" + std::to_string(ranks));
  JobResult r = run_job(p.exe, ranks, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  for (const std::string& f : {p.report, p.first, p.second, p.checkpoint, std::string("Windows_info.txt")})
    EXPECT_TRUE(fs::exists(dir / f)) << f;
  for (int k = 0; k < std::max(ranks, 1); ++k) {
    // With the additional writing off, a rank log holds only the start-point and flatness lines.
    std::string log = read_file(dir / ("Rank" + std::to_string(k) + ".txt"));
    EXPECT_GT(count_of(log, "Starting point selection time:"), 0);
    EXPECT_GT(count_of(log, "H_flatness"), 0);
    EXPECT_EQ(count_of(log, "\n"), count_of(log, "Starting point selection time:") + count_of(log, "H_flatness"));
  }
  const std::string info = read_file(dir / "Windows_info.txt");
  if (p.exe == kTallimor.exe) {
    EXPECT_EQ(count_of(r.output, "Ngrains:"), 1);
    EXPECT_EQ(count_of(info, "Ngrains:"), 0);
  } else {
    EXPECT_EQ(count_of(r.output, "Ngrains:"), 0);
    EXPECT_EQ(count_of(info, "Ngrains:"), 1);
  }
  EXPECT_EQ(count_of(info, "ngrains_per_chunk"), std::max(ranks, 1));
  // The report ends with the table of sums and densities.
  EXPECT_NE(read_file(dir / p.report).find("states/cm-1  SumStates"), std::string::npos);
}

TEST_P(BothPrograms, MissingInputIsReportedOnceAndEndsEveryRank) {
  const auto& [p, ranks] = GetParam();
  fs::path dir = scratch_dir(fs::path(p.exe).filename().string() + "-missing-" + std::to_string(ranks));
  JobResult r = run_job(p.exe, ranks, dir);
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(count_of(r.output, p.input + ": the input file cannot be opened (No such file or directory)"), 1)
      << r.output;
  // The input is opened before any file of the job: a mistyped directory leaves the files of an
  // earlier run where they were.
  EXPECT_FALSE(fs::exists(dir / "Rank0.txt"));
  EXPECT_FALSE(fs::exists(dir / "Windows_info.txt"));
  EXPECT_FALSE(fs::exists(dir / p.report));
}

TEST_P(BothPrograms, InputCheckIsReportedOnceAndEndsEveryRank) {
  const auto& [p, ranks] = GetParam();
  fs::path dir = prepare(p, fs::path(p.exe).filename().string() + "-check-" + std::to_string(ranks),
                         {{"0.8                      ! 21", "1.5"}, {"\n0.8\n", "\n1.5\n"}});
  JobResult r = run_job(p.exe, ranks, dir);
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(count_of(r.output, "FATAL"), 1) << r.output;
  EXPECT_NE(r.output.find("flatness"), std::string::npos) << r.output;
  // Refused before any file of the job is opened.
  EXPECT_EQ(files_in(dir), (std::set<std::string>{p.input, "console.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Jobs, BothPrograms,
                         ::testing::Combine(::testing::Values(kTallimor, kQuorvelant), ::testing::Values(0, 3)),
                         [](const auto& info) {
                           return fs::path(std::get<0>(info.param).exe).filename().string() + "_ranks" +
                                  std::to_string(std::get<1>(info.param));
                         });

class EachProgram : public ::testing::TestWithParam<Program> {};

TEST_P(EachProgram, RestartReproducesTheResultTables) {
  const Program& p = GetParam();
  fs::path dir = prepare(p, fs::path(p.exe).filename().string() + "-restart");
  JobResult first = run_job(p.exe, 2, dir);
  ASSERT_EQ(first.status, 0) << first.output;
  std::vector<std::string> before;
  for (const std::string& f : {p.first, p.second, p.report}) before.push_back(read_file(dir / f));

  std::string text = replace_all(read_file(dir / p.input), "NOSTART", "CHEKSTART");
  write_file(dir / p.input, text);
  JobResult second = run_job(p.exe, 2, dir);
  ASSERT_EQ(second.status, 0) << second.output;
  // The restart joins no windows: its report ends with the record that says so where the walk's
  // report ends with the join's figures.
  auto before_join = [](const std::string& text) { return text.substr(0, text.find("\n\n Join of the windows:")); };
  int k = 0;
  for (const std::string& f : {p.first, p.second, p.report}) {
    const std::string after = read_file(dir / f);
    EXPECT_EQ(count_of(after, " CALCULATED USING chekpoint FILE"), 1) << f;
    EXPECT_EQ(
        first_difference(comparable(before_join(before[static_cast<std::size_t>(k)])), comparable(before_join(after))),
        "")
        << f;
    ++k;
  }
  const std::string report = read_file(dir / p.report);
  EXPECT_EQ(report.substr(report.find("\n\n Join of the windows:")),
            "\n\n Join of the windows: none in this run; the joined counts were read from the checkpoint file " +
                p.checkpoint + "\n");
  // On a restart the other ranks end before walking: their logs stay empty.
  EXPECT_EQ(read_file(dir / "Rank1.txt"), "");
}

TEST_P(EachProgram, StopOnOneRankEndsTheJob) {
  // Without overlap the second window's reference grain lies beyond its borrowed grains: the
  // rank that owns it stops, and the job must end rather than wait in the reductions.
  const Program& p = GetParam();
  fs::path dir = prepare(p, fs::path(p.exe).filename().string() + "-overlap", {{"\n30.0", "\n0.0"}});
  JobResult r = run_job(p.exe, 2, dir);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("*** Try with wider overlap ***"), std::string::npos) << r.output;
}

TEST_P(EachProgram, EqualChunksOfAGridThatIsNotAWholeNumberOfGrains) {
  // 6025 cm-1 is not a multiple of the grain: the windows' upper bounds lie inside a grain that
  // the window does not hold. States there count as outside the window.
  const Program& p = GetParam();
  fs::path dir = prepare(p, fs::path(p.exe).filename().string() + "-cost", {{"6000.0", "6025.0"}});
  JobResult r = run_job(p.exe, 3, dir);
  EXPECT_EQ(r.status, 0) << r.output;
}

INSTANTIATE_TEST_SUITE_P(Jobs, EachProgram, ::testing::Values(kTallimor, kQuorvelant),
                         [](const auto& info) { return fs::path(info.param.exe).filename().string(); });

}  // namespace
