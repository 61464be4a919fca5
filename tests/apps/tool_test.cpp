// The companion tool as a whole program: its command line, and that it runs as one process of
// its own, without the message-passing layer.
#include <gtest/gtest.h>

#include "apps/job_runner.h"

namespace tq_test {
namespace {

TEST(Tool, HelpVersionAndAMissingSubcommand) {
  const fs::path dir = scratch_dir("tool-command-line");
  JobResult r = run_job(TQ_TOOL, 0, dir, "--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output.rfind("tq ", 0), 0u) << r.output;
  r = run_job(TQ_TOOL, 0, dir, "--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(holds(r.output, "Usage: tq")) << r.output;
  // A bad command line ends with status 2, as the programs' do.
  for (const char* args : {"", "no-such-command", "--no-such-option", "import --no-such-option x"}) {
    r = run_job(TQ_TOOL, 0, dir, args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_TRUE(holds(r.output, "--help")) << args << ": " << r.output;
  }
  EXPECT_EQ(files_of(dir), std::set<std::string>{});
}

// The tool must run where no launcher is and start no layer: it links no message-passing library.
TEST(Tool, LinksNoMessagePassingLibrary) {
  const fs::path dir = scratch_dir("tool-libraries");
  const JobResult r = run_job("/usr/bin/ldd", 0, dir, std::string("'") + TQ_TOOL + "'");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(holds(r.output, "libmpi")) << r.output;
  EXPECT_TRUE(holds(r.output, "libc.so")) << r.output;
}

}  // namespace
}  // namespace tq_test
