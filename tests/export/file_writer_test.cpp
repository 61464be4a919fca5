// The writer of the exported files: a file appears at its name complete or not at all, replaces
// what was there, never follows a link, leaves no temporary, and says why it failed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "export/file_writer.h"
#include "export_fixtures.h"

namespace tq {
namespace {

using namespace tq_test;

// Runs f in dir as the working directory, and comes back.
template <class F>
void in_directory(const fs::path& dir, F f) {
  const fs::path back = fs::current_path();
  fs::current_path(dir);
  f();
  fs::current_path(back);
}

TEST(FileWriter, WritesReplacesAndLeavesNoTemporary) {
  const fs::path dir = scratch_dir("writer-plain");
  in_directory(dir, [&] {
    EXPECT_EQ(write_file_atomically("a.csv", "first\n"), "");
    EXPECT_EQ(read_file("a.csv"), "first\n");
    write_file("b.csv.tmp", "left by a killed run");  // a plain file at the temporary name is replaced
    EXPECT_EQ(write_file_atomically("b.csv", ""), "");
    EXPECT_EQ(write_file_atomically("a.csv", "second"), "");
    EXPECT_EQ(read_file("a.csv"), "second");
    EXPECT_EQ(read_file("b.csv"), "");
    // Files in a directory of the working directory, created on the way.
    const std::vector<ExportFile> files = {{"R.plot/x.dat", "1 2\n"}, {"R.plot/x.gp", "plot 1\n"}, {"R.csv", "z"}};
    EXPECT_TRUE(write_export_files(files).empty());
    EXPECT_EQ(read_file("R.plot/x.gp"), "plot 1\n");
    EXPECT_TRUE(write_export_files(files).empty());  // a second run finds the directory there
  });
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) names.push_back(e.path().filename().string());
  for (const std::string& n : names) EXPECT_FALSE(n.ends_with(".tmp")) << n;
  fs::remove_all(dir);
}

TEST(FileWriter, LinksAndOddNamesAreRefusedAndLeftAlone) {
  const fs::path dir = scratch_dir("writer-links");
  const fs::path outside = scratch_dir("writer-outside");
  write_file(outside / "target.txt", "keep me");
  in_directory(dir, [&] {
    fs::create_symlink(outside / "target.txt", "link.csv");
    fs::create_symlink(outside / "target.txt", "tmplink.csv.tmp");
    fs::create_symlink(outside, "L.plot");
    fs::create_directory("dir.csv");
    write_file("F.plot", "a file where a directory should be");
    struct Case {
      std::string path, reason;
    };
    const std::vector<Case> cases = {
        {"link.csv", "link.csv: is a symbolic link; an output is never written through a link"},
        {"tmplink.csv", "tmplink.csv.tmp: a symbolic link stands at the temporary name of tmplink.csv"},
        {"dir.csv", "dir.csv: is a directory"},
        {"L.plot/x.dat", "L.plot: is there and is not a directory"},
        {"F.plot/x.dat", "F.plot: is there and is not a directory"},
        {"../escape.csv", "not a file of the working directory"},
        {"a/b/c.csv", "not a file of the working directory"},
        {"", "not a file of the working directory"},
        {"x/", "not a file of the working directory"},
    };
    for (const Case& c : cases) {
      const std::string p = write_file_atomically(c.path, "text");
      EXPECT_NE(p.find(c.reason), std::string::npos) << c.path << ": " << p;
    }
    EXPECT_NE(make_output_directory("L.plot").find("is there and is not a directory"), std::string::npos);
    EXPECT_NE(make_output_directory("F.plot").find("is there and is not a directory"), std::string::npos);
    EXPECT_NE(make_output_directory("..").find("not a directory name"), std::string::npos);
    // The files of a directory that cannot be made are reported once, the others still written.
    const std::vector<std::string> problems =
        write_export_files({{"F.plot/a.dat", "1"}, {"F.plot/b.dat", "2"}, {"ok.csv", "3"}});
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("F.plot"), std::string::npos);
    EXPECT_EQ(read_file("ok.csv"), "3");
  });
  EXPECT_EQ(read_file(outside / "target.txt"), "keep me");
  EXPECT_TRUE(fs::is_symlink(dir / "link.csv"));
  EXPECT_FALSE(fs::exists(outside / "x.dat"));
  fs::remove_all(dir);
  fs::remove_all(outside);
}

}  // namespace
}  // namespace tq
