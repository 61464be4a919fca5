// Which program wrote a file, its VPT2 blocks, and the one to read.
#include <algorithm>
#include <cctype>

#include "vpt2/readers.h"

namespace tq::vpt2 {

namespace {

// A heading counts only when it equals a whole stripped line; a banner text may stand anywhere
// within a line.
struct Marks {
  Program program;
  std::vector<std::string_view> headings;  // the stripped heading lines of its VPT2 blocks
  std::vector<std::string_view> banner;    // texts only its output holds
};

// Built once, on the first call. The views point at string literals, so they stay valid for the
// whole run. The order of the rows is the order in which detect_program tries and lists the
// programs.
const std::vector<Marks>& marks() {
  static const std::vector<Marks> m = {
      {Program::Gaussian,
       {"X matrix of Anharmonic Constants (cm-1)", "Total Anharmonic X Matrix (in cm^-1)"},
       {"Entering Gaussian System", "Gaussian, Inc.", "Normal termination of Gaussian"}},
      {Program::Orca, {"Anharmonic constants [1/cm]"}, {"* O   R   C   A *", "ORCA TERMINATED", "ORCA VPT2"}},
      {Program::Cfour, {"ANHARMONICITY CONSTANTS X(ij)"}, {"*CFOUR("}},
  };
  return m;
}

const Marks& marks_of(Program p) {
  for (const Marks& m : marks())
    if (m.program == p) return m;
  // Reached only by a value that has no row, so a new Program needs its row in marks() or it is
  // searched for with the Gaussian texts.
  return marks().front();
}

std::string list_of_lines(const std::vector<int>& lines) {
  std::string s;
  for (std::size_t k = 0; k < lines.size(); ++k) s += (k == 0 ? "" : ", ") + std::to_string(lines[k]);
  return s;
}

Vpt2Block read_block(const SourceText& src, Program p, const std::vector<int>& headings, std::size_t k) {
  const int begin = k == 0 ? 1 : headings[k - 1] + 1;
  const int end = k + 1 < headings.size() ? headings[k + 1] - 1 : src.count();
  switch (p) {
    case Program::Gaussian:
      return read_gaussian_block(src, headings[k], begin, end);
    case Program::Orca:
      return read_orca_block(src, headings[k], begin, end);
    case Program::Cfour:
      return read_cfour_block(src, headings[k], begin, end);
  }
  throw ToolError("no reader for the program");
}

}  // namespace

const char* program_name(Program p) {
  switch (p) {
    case Program::Gaussian:
      return "Gaussian";
    case Program::Orca:
      return "ORCA";
    case Program::Cfour:
      return "CFOUR";
  }
  return "";
}

std::optional<Program> program_named(std::string word) {
  // std::tolower is undefined for negative values other than EOF, which a plain char can hold,
  // hence the cast to unsigned char.
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (word == "gaussian") return Program::Gaussian;
  if (word == "orca") return Program::Orca;
  if (word == "cfour") return Program::Cfour;
  return std::nullopt;
}

// The scan goes down the file, so the line numbers ascend; read_block relies on that for its
// regions.
std::vector<int> block_headings(const SourceText& src, Program p) {
  std::vector<int> lines;
  const Marks& m = marks_of(p);
  for (int l = 1; l <= src.count(); ++l) {
    const std::string_view s = stripped(src.line(l));
    if (std::find(m.headings.begin(), m.headings.end(), s) != m.headings.end()) lines.push_back(l);
  }
  return lines;
}

// Headings are weighed before banners, because a heading also proves that there is a block to
// read.
std::optional<Program> detect_program(const SourceText& src) {
  std::vector<std::pair<Program, int>> with_blocks;
  for (const Marks& m : marks())
    if (const auto h = block_headings(src, m.program); !h.empty()) with_blocks.emplace_back(m.program, h.front());
  if (with_blocks.size() > 1) {
    std::string which;
    for (const auto& [p, line] : with_blocks)
      which += std::string(which.empty() ? "" : " and ") + program_name(p) + " (line " + std::to_string(line) + ")";
    throw ToolError(src.name + ": holds the VPT2 blocks of " + which + "; --program names the program that wrote it");
  }
  if (with_blocks.size() == 1) return with_blocks.front().first;
  // The lines form the outer loop, so the banner nearest the top of the file decides; the order of
  // marks() matters only within one line.
  for (int l = 1; l <= src.count(); ++l)
    for (const Marks& m : marks())
      for (std::string_view b : m.banner)
        if (src.line(l).find(b) != std::string::npos) return m.program;
  return std::nullopt;
}

Vpt2Block read_vpt2(const SourceText& src, std::optional<Program> program, std::optional<int> job) {
  // A program given by the caller skips the detection, and with it the refusal of a file that
  // holds blocks of two programs.
  if (!program) program = detect_program(src);
  if (!program)
    throw ToolError(src.name +
                    ": cannot tell which program wrote the file: it holds neither the VPT2 block of Gaussian (\" X "
                    "matrix of Anharmonic Constants (cm-1)\", \" Total Anharmonic X Matrix (in cm^-1)\"), ORCA "
                    "(\"Anharmonic constants [1/cm]\") or CFOUR (\"ANHARMONICITY CONSTANTS X(ij)\") nor the banner of "
                    "one of them; expected the output of a VPT2 calculation of one of these programs");
  const std::vector<int> headings = block_headings(src, *program);
  if (headings.empty()) {
    std::string expected;
    for (std::string_view h : marks_of(*program).headings)
      expected += std::string(expected.empty() ? "" : " or ") + "\"" + std::string(h) + "\"";
    // A line number one past the last makes at_line say "end of file after line N". refuse does
    // not return, so from here on there is at least one heading and count - 1 cannot wrap.
    refuse(src, src.count() + 1,
           std::string("no VPT2 block in this ") + program_name(*program) + " output; expected the heading " +
               expected + " of an anharmonic frequency calculation");
  }
  const std::size_t count = headings.size();
  if (job) {
    // The test for values below 1 has to stand on its own: 0 would pass the comparison with count
    // and give the index -1.
    if (*job < 1 || static_cast<std::size_t>(*job) > count)
      throw ToolError("--job " + std::to_string(*job) + ": " + src.name + " holds " + std::to_string(count) +
                      (count == 1 ? " VPT2 block (line " : " VPT2 blocks (lines ") + list_of_lines(headings) + ")");
    // A CutOff is not caught here: a block asked for by number is refused when incomplete, not
    // replaced by another.
    Vpt2Block b = read_block(src, *program, headings, static_cast<std::size_t>(*job - 1));
    b.job = *job;
    b.jobs = static_cast<int>(count);
    if (count > 1)
      b.notes.insert(b.notes.begin(), "the file holds " + std::to_string(count) + " VPT2 blocks (lines " +
                                          list_of_lines(headings) + "); reading block " + std::to_string(*job) +
                                          ", as --job asks");
    return b;
  }
  std::size_t k = count - 1;
  std::string cut_note;
  Vpt2Block b;
  // Only CutOff leads to the block before. Any other ToolError passes through, so a last block
  // damaged within the file is refused.
  try {
    b = read_block(src, *program, headings, k);
  } catch (const CutOff& e) {
    if (count == 1) throw;
    cut_note = "block " + std::to_string(count) + " (line " + std::to_string(headings[k]) +
               ") is cut off by the end of the file (" + e.what() + ")";
    // count is at least 2 here, so k stays valid. It steps back just once: an error from this
    // second read leaves the function. With two blocks, k goes from 1 to 0 and the result reports
    // job 1 of 2.
    --k;
    b = read_block(src, *program, headings, k);
  }
  b.job = static_cast<int>(k + 1);
  b.jobs = static_cast<int>(count);
  if (count > 1) {
    std::string note = "the file holds " + std::to_string(count) + " VPT2 blocks (lines " + list_of_lines(headings) +
                       "); reading block " + std::to_string(k + 1) + ", the last complete one";
    if (!cut_note.empty()) note += ": " + cut_note;
    note += " (--job N reads another)";
    // Inserted at the front so that the choice of block is told before the notes of the reader
    // itself.
    b.notes.insert(b.notes.begin(), note);
  }
  return b;
}

}  // namespace tq::vpt2
