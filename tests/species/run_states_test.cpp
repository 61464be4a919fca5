// The states of a run read back from the states.csv that the exports write: every value bit for
// bit, the header's barriers and rotors; the run found from its job directory; and every file
// that is missing, unfinished, cut short or not such a table refused with what to do.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "common/job_lock.h"
#include "common/tool_error.h"
#include "species/run_states.h"
#include "species/species_fixtures.h"

namespace tq_test {
namespace {

// Returns the message of the ToolError that the read throws, or an empty string when the run is
// read without one, so the same helper can show a refusal and, after a lock is released, an
// acceptance. An exception of another type passes through and fails the test.
std::string refusal(const std::string& path) {
  try {
    tq::read_run_states(path, "rate.yaml, line 3, key run");
  } catch (const tq::ToolError& e) {
    return e.what();
  }
  return "";
}

// The same for a table held in memory. The two names passed here form the start, "here:
// X.states.csv", that the damaged-table cases expect of their messages.
std::string parse_refusal(const std::string& text) {
  try {
    tq::parse_run_states(text, "X.states.csv", "here");
  } catch (const tq::ToolError& e) {
    return e.what();
  }
  return "";
}

TEST(RunStates, ReadsBackWhatTheExportWroteBitForBit) {
  const tq::ExportRun ts = transition_run(300, 10.0, 1234.56789, 2000.125);
  tq::ExportRun with_rotors = ts;
  with_rotors.symmetry = {{5, "classical rotor", 2}, {6, "K-rotor", 1}, {7, "non-rigid hindered rotor", 3}};
  // Only the rotor list differs from ts, so the numbers parsed from this text can be compared with
  // those of ts.
  const tq::RunStates r = tq::parse_run_states(states_text(with_rotors), "TSX.states.csv", "here");
  EXPECT_TRUE(r.transition_state);
  EXPECT_EQ(r.program, "tallimor");
  EXPECT_EQ(r.title, "TSX");
  EXPECT_EQ(r.dE, 10.0);
  EXPECT_EQ(r.Vf, 1234.56789);
  EXPECT_EQ(r.Vr, 2000.125);
  EXPECT_EQ(r.threshold(), 1234.56789);
  // This has to stop the test on a mismatch, because the loop indexes the vectors of ts by the
  // grain count that was read.
  ASSERT_EQ(r.grains(), ts.density.size());
  for (std::size_t i = 0; i < r.grains(); ++i) {
    // Comparing bits and not values within a tolerance catches a digit lost on the way through the
    // text.
    EXPECT_EQ(bits(r.density[i]), bits(ts.density[i])) << i;
    EXPECT_EQ(bits(r.sum[i]), bits(ts.sum[i])) << i;
    EXPECT_EQ(bits(r.classical[i]), bits(ts.classical_sum[i])) << i;
  }
  ASSERT_EQ(r.rotors.size(), 3u);
  EXPECT_EQ(r.rotors[2].dof, 7);
  EXPECT_EQ(r.rotors[2].type, "non-rigid hindered rotor");
  EXPECT_EQ(r.rotors[2].sigma, 3);
  // The classical rotor and the K-rotor are enough for the run to hold the rotation; the hindered
  // rotor does not count towards it.
  EXPECT_TRUE(r.holds_rotation());
  EXPECT_FALSE(r.rotors[2].rotation());

  tq::ExportRun well = well_run(harmonic_counts({30, 50}, 200), 10.0);
  // The two zero-point energies differ so that the check below shows which one is read: zero_point
  // is the total, 3123.0625, not the coupled 3000.25.
  well.zpe_coupled = 3000.25;
  well.zpe_total = 3123.0625;
  const tq::RunStates w = tq::parse_run_states(states_text(well), "W", "h");
  EXPECT_EQ(w.zero_point, 3123.0625);
  EXPECT_FALSE(w.transition_state);
  EXPECT_TRUE(w.rotors.empty());
  EXPECT_FALSE(w.holds_rotation());
  // A stable molecule has no classical sums, so the vector stays empty instead of being filled
  // with zeros.
  EXPECT_EQ(w.classical.size(), 0u);
}

TEST(RunStates, DamagedOrForeignTablesAreRefusedWithTheirLine) {
  const std::string good = states_text(transition_run(50));
  // Changes the first occurrence in a copy and leaves the good text as it is for the next case. If
  // the text is not found, the expectation fails and replace then throws, so a case cannot run on
  // an undamaged table.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    const std::size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return t.replace(at, from.size(), to);
  };
  // The row of E = 40 cm-1 with its density replaced, and the line it stands on.
  const std::vector<std::string> lines = lines_of(good);
  // Index from 0 of the first line that starts with "40,". The table must have such a row, as
  // nothing else ends the search.
  std::size_t row = 0;
  while (lines[row].rfind("40,", 0) != 0) ++row;
  // Keeps the energy in field 0, puts the value in field 1 and copies the remaining fields, so the
  // density is the only thing wrong with the row.
  auto density = [&](const std::string& value) {
    const std::vector<std::string> f = split(lines[row], ',');
    std::string line = f[0] + "," + value;
    for (std::size_t i = 2; i < f.size(); ++i) line += "," + f[i];
    return replaced(lines[row], line);
  };
  // Messages count lines from 1 while row counts from 0.
  const std::string at_row = "line " + std::to_string(row + 1) + ": ";
  std::string cut;
  // Leaves out the last three entries of lines and ends each kept line with a newline, so the
  // header stays whole and no row is broken in the middle. Writing i + 3 on the left avoids an
  // unsigned subtraction that would wrap for a short text.
  for (std::size_t i = 0; i + 3 < lines.size(); ++i) cut += lines[i] + "\n";
  struct Case {
    std::string text, says;
  } cases[] = {
      {cut, "cut short"},
      {density("nan"), at_row + "the row holds nan"},
      {density("-0.001"), at_row + "the row holds -0.001"},
      {density("x"), at_row + "a value of the row is not a number"},
      {replaced(lines[row], lines[row] + ",7"), at_row + "the row holds 6 values"},
      {replaced("\n100,", "\n100.5,"), "is not that of grain 11"},
      {replaced("# program: tallimor", "# program: someone"), "names no program"},
      {replaced(",N_classical", ",N_other"), "no column N_classical"},
      {replaced("# grain size:", "# grain width:"), "no grain size"},
      {replaced("(Vf = ", "(V = "), "no barriers"},
      {replaced("# symmetry numbers applied", "# symmetry applied"), "does not list the rotors"},
      {"", "names no program"},
  };
  // Grains are counted from 1 in the messages: at 10 cm-1 per grain the row of 100 cm-1 has index
  // 10 and is named grain 11.
  for (const Case& c : cases) {
    const std::string msg = parse_refusal(c.text);
    EXPECT_NE(msg.find(c.says), std::string::npos) << msg;
    // rfind from position 0 matches only at the start, so the place and the table's name must open
    // the message.
    EXPECT_EQ(msg.rfind("here: X.states.csv", 0), 0u) << msg;
  }
}

TEST(RunStates, TheRunIsFoundFromItsJobDirectory) {
  ScratchDir dir;
  const tq::ExportRun w = well_run(harmonic_counts({30}, 100), 10.0, "H2O MOLEC");  // the title: one word
  tq::ExportRun named = w;
  named.title = "H2O";
  write_run(dir / "w", named);
  // The first value of the first record; a longer one is cut to 10 bytes, a quoted one kept.
  write_file(dir / "w" / "quorvelant.dat", "\xEF\xBB\xBF  H2O, more\n");
  // The byte-order mark, the blanks before the title and the comma after it must all be dropped,
  // or the title would not lead to H2O.states.csv.
  EXPECT_EQ(tq::read_run_states((dir / "w").string(), "here").title, "H2O");
  tq::ExportRun quoted = w;
  quoted.title = "it's long";
  write_run(dir / "q", quoted);
  write_file(dir / "q" / "quorvelant.dat", "'it''s long title'\n");
  // The doubled quote stands for one, giving "it's long title". Its first 10 bytes are "it's long
  // " and the blank at the end is dropped, which leaves the 9 characters the run's files are named
  // with.
  EXPECT_EQ(tq::read_run_states((dir / "q").string(), "here").title, "it's long");
  // Its states.csv named directly.
  EXPECT_EQ(tq::read_run_states((dir / "q" / "it's long.states.csv").string(), "here").grains(), 100u);
}

TEST(RunStates, MissingUnfinishedOrRunningJobsSayWhatToDo) {
  ScratchDir dir;
  write_run(dir / "done", well_run(harmonic_counts({30}, 100), 10.0, "MOL"));
  // The result table is still there, so the job counts as finished and the message has to tell how
  // to get the missing states.csv.
  fs::remove(dir / "done" / "MOL.states.csv");
  const std::string no_csv = refusal((dir / "done").string());
  EXPECT_EQ(no_csv.rfind("rate.yaml, line 3, key run: ", 0), 0u) << no_csv;
  EXPECT_NE(no_csv.find("CHEKSTART"), std::string::npos) << no_csv;
  EXPECT_NE(no_csv.find("--export csv"), std::string::npos) << no_csv;
  EXPECT_NE(no_csv.find("in seconds"), std::string::npos) << no_csv;

  // With the result table gone too, the same directory no longer counts as a finished job. This
  // must follow the check above, which needs that table.
  fs::remove(dir / "done" / "MOL.dens");
  EXPECT_NE(refusal((dir / "done").string()).find("holds no finished job"), std::string::npos);
  EXPECT_NE(refusal((dir / "nowhere").string()).find("does not exist"), std::string::npos);
  fs::create_directories(dir / "empty");
  EXPECT_NE(refusal((dir / "empty").string()).find("holds no tallimor.dat or quorvelant.dat"), std::string::npos);

  // A job still holding the directory.
  write_run(dir / "busy", well_run(harmonic_counts({30}, 100), 10.0, "MOL"));
  tq::JobLock lock;
  // An empty string from acquire means that the lock is held; without it the refusal below would
  // have no cause.
  ASSERT_EQ(lock.acquire((dir / "busy").string(), "quorvelant"), "");
  EXPECT_NE(refusal((dir / "busy").string()).find("still running"), std::string::npos);
  lock.release();
  // The directory is unchanged apart from the released lock, so the lock alone caused the refusal.
  EXPECT_EQ(refusal((dir / "busy").string()), "");

  // A states.csv of the other program than the directory's job.
  write_run(dir / "mixed", transition_run(50));
  // Both the input and the result table are renamed, so the directory passes for a finished job of
  // the other program and the read gets as far as the program named inside states.csv.
  fs::rename(dir / "mixed" / "tallimor.dat", dir / "mixed" / "quorvelant.dat");
  fs::rename(dir / "mixed" / "TSX.crp", dir / "mixed" / "TSX.dens");
  EXPECT_NE(refusal((dir / "mixed").string()).find("written by tallimor"), std::string::npos);
}

}  // namespace
}  // namespace tq_test
