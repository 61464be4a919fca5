// Damaged and foreign files: each is refused with the file, the line and what was expected there.
#include <gtest/gtest.h>

#include "vpt2_fixtures.h"

namespace tq::vpt2test {
namespace {

using namespace vpt2;

// One way to spoil a fixture and the refusal it must lead to. The edit works on the lines in
// memory, so the file on disk stays as it is.
struct Damage {
  const char* what;
  const char* file;
  std::function<void(std::vector<std::string>&)> edit;
  std::vector<std::string> message;  // each part must stand in the refusal
  // The wording of the message does not settle this: the case without a VPT2 block also reports
  // the end of the file, yet it expects a plain ToolError, because no block had been started.
  bool cut_off = false;              // refused as a block cut off by the end of the file
};

// The methanol matrix: heading 7874, columns 1-5 at 7875 with rows 1-12 on 7876-7887, columns
// 6-10 at 7888 (rows 6-12 on 7889-7895), columns 11-12 at 7896 (rows 7897-7898).
TEST(DamagedFiles, EachIsRefusedWithItsLineAndWhatWasExpected) {
  // The line in a refusal is where the contradiction shows, which need not be the line edited.
  // Cutting after 7880 leaves rows 1-5 (7876-7880), so row 6 is expected next. Erasing 7883 moves
  // row 9 into the place of row 8. The missing ORCA pair 20 19 is noticed one line later than it
  // stood, and the second imaginary frequency, set at 14516, is reported at 14503.
  const std::vector<Damage> cases = {
      {"cut inside the first columns of the matrix",
       "ch3oh-freq.g09",
       cut_after(7880),
       {"ch3oh-freq.g09, end of file after line 7880: ",
        "X matrix of anharmonic constants (heading at line 7874): expected row 6 of the columns 1-5 or the end of the "
        "first columns"},
       true},
      {"cut inside the second block of columns of the newer matrix",
       "ts_taup_anh_b2.log",
       cut_after(14398),
       {"ts_taup_anh_b2.log, end of file after line 14398: ",
        "total anharmonic X matrix (heading at line 14380): expected row 9 of the columns 6-10 (the matrix has 12 "
        "rows)"},
       true},
      {"cut inside the table of the fundamentals",
       "ch3oh-freq.g09",
       cut_after(7968),
       {"end of file after line 7968: ", "the table \"Fundamental Bands\" (line 7962) lists 6 modes",
        "expected mode 7"},
       true},
      {"a letter in the matrix",
       "ch3oh-freq.g09",
       replace_in(7882, "-167.640", "-167.6x0"),
       {"ch3oh-freq.g09, line 7882: ", "row 7, column 4: expected a number, found \"-167.6x0\""}},
      {"a row missing",
       "ch3oh-freq.g09",
       erase_line(7883),
       {"ch3oh-freq.g09, line 7883: ", "expected row 8 of the columns 1-5, found row 9"}},
      {"a row short of a value",
       "ch3oh-freq.g09",
       replace_in(7882, "-167.640", ""),
       {"line 7882: ", "row 7: expected 5 values for the columns 1-5, found 4"}},
      {"the last row dropped from every block",
       "ch3oh-freq.g09",
       [](std::vector<std::string>& l) {
         // Erasing from the bottom up keeps the numbers of the lines still to be erased valid. Two
         // of the three lines lie above the heading of columns 11-12, which moves from 7896 to
         // 7894, the line in the message.
         for (int line : {7898, 7895, 7887}) erase_line(line)(l);
       },
       {"ch3oh-freq.g09, line 7894: ", "has 11 rows in its first columns, but this line numbers column 12"}},
      {"a whole matrix of the wrong size, 11 modes of the 12 of the table",
       "ch3oh-freq.g09",
       [](std::vector<std::string>& l) {
         // Makes a matrix of 11 modes that is consistent in itself, so only the comparison with
         // the table of fundamentals can expose it. The heading at 7896 must be edited before the
         // lines above it are erased and shift it. Mode 12 of the table stood at 7962 + 12 = 7974;
         // three erased lines bring it to 7971.
         erase_line(7898)(l);
         replace_in(7896, "            12", "")(l);
         for (int line : {7895, 7887}) erase_line(line)(l);
       },
       {"ch3oh-freq.g09, line 7971: ", "lists mode 12, but the X matrix of anharmonic constants",
        "has 11 rows; expected modes 1 ... 11"}},
      {"two imaginary frequencies",
       "ts_taup_anh_b2.log",
       replace_in(14516, "188.158", "-188.158"),
       {"ts_taup_anh_b2.log, line 14503: ", "2 imaginary frequencies, of the modes 11 (-188.158), 12 (-1020.023)",
        "expected at most one"}},
      {"no VPT2 block",
       "ch3oh-freq.g09",
       replace_in(7874, "X matrix of Anharmonic Constants", "X matrix"),
       {"ch3oh-freq.g09, end of file after line 8822: no VPT2 block in this Gaussian output",
        "expected the heading \"X matrix of Anharmonic Constants (cm-1)\" or \"Total Anharmonic X Matrix (in "
        "cm^-1)\""}},
      {"ORCA: a pair missing",
       "furan-orca6.out",
       erase_line(31457),
       {"furan-orca6.out, line 31458: ", "the pair 20 19 is missing; expected every pair r >= s of the 21 modes"}},
      {"ORCA: cut inside the pairs",
       "furan-orca6.out",
       cut_after(31300),
       {"furan-orca6.out, end of file after line 31300: ", "expected a pair \"r s chi[r][s]\" or the closing rule"},
       true},
      {"ORCA: an imaginary mode, whose couplings ORCA prints without their convention",
       "furan-orca6.out",
       replace_in(31465, " 616.272", "-616.272"),
       {"furan-orca6.out, line 31465: ", "mode 0 has the harmonic frequency -616.272, an imaginary mode",
        "Enter the couplings of this transition state by hand"}},
      {"CFOUR: a coupling with the imaginary mode printed as a real number",
       "ahb-ts-cfour.out",
       replace_in(19, "-38.6000i", "-38.6000"),
       {"ahb-ts-cfour.out, line 19: ", "pair 6 9: the coupling with the imaginary mode 6 is printed as a real number"}},
      {"CFOUR: imaginary constants without an imaginary frequency",
       "ahb-ts-cfour.out",
       replace_in(32, "1890.0000i", "1890.0000"),
       {"ahb-ts-cfour.out, line 17: ", "pair 6 7: an imaginary constant",
        "shows no imaginary frequency; expected a real number"}},
      {"CFOUR: no table of the harmonic frequencies",
       "water-cfour.out",
       cut_after(21),
       {"water-cfour.out, end of file after line 21: ",
        "expected the table \"HARMONIC AND FUNDAMENTAL FREQUENCIES\" after the anharmonicity constants"},
       true},
  };
  // Each case must end in one of the two handlers. Which one is part of the expectation: a cut-off
  // block raises CutOff, and other damage a ToolError that is not a CutOff.
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    const SourceText src = edited(d.file, d.edit);
    try {
      read(src);
      // Reached only if the damaged text was accepted, which is a failure even when the values
      // read look plausible.
      ADD_FAILURE() << "read";
    } catch (const CutOff& e) {
      // The handler for CutOff stands first because handlers are tried in order and the more
      // specific one has to get its chance.
      EXPECT_TRUE(d.cut_off) << e.what();
      for (const std::string& part : d.message)
        EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    } catch (const ToolError& e) {
      EXPECT_FALSE(d.cut_off) << e.what();
      for (const std::string& part : d.message)
        EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    }
  }
}

TEST(DamagedFiles, ForeignFilesAreRefusedWhole) {
  // The cases hold finished sources and not file names, since neither text exists as a fixture of
  // its own.
  const struct {
    const char* what;
    SourceText src;
    std::string message;
  } cases[] = {
      {"a file of no known program", source_from_text("notes.txt", "energies\n1.0 2.0\n"),
       "notes.txt: cannot tell which program wrote the file"},
      {"the VPT2 blocks of two programs",
       [] {
         SourceText s = fixture("ch3oh-freq.g09");
         const SourceText o = fixture("furan-orca6.out");
         // Refusals begin with the name of the source, so the joined text needs one of its own for
         // the message to be told from that of either fixture.
         s.name = "both.out";
         s.lines.insert(s.lines.end(), o.lines.begin(), o.lines.end());
         return s;
       }(),
       "both.out: holds the VPT2 blocks of Gaussian (line 7874) and ORCA (line 40046); --program names the program"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      read(c.src);
      ADD_FAILURE() << "read";
    } catch (const ToolError& e) {
      // The message is compared as one piece, so both programs, both lines and the option that
      // settles the choice must stand in it.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // A file that is not there, or a directory.
  EXPECT_THROW(load_source("/nonexistent/vpt2.log"), ToolError);
  EXPECT_THROW(load_source(TQ_SOURCE_DIR), ToolError);
}

}  // namespace
}  // namespace tq::vpt2test
