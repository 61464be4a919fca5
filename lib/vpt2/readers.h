#pragma once
// The readers of the VPT2 printouts of Gaussian (09 A.02's " X matrix of Anharmonic Constants
// (cm-1)", 09 E.01's and 16's " Total Anharmonic X Matrix (in cm^-1)"), ORCA 6 ("Anharmonic
// constants [1/cm]") and CFOUR ("ANHARMONICITY CONSTANTS X(ij)"). Each finds the headings of its
// VPT2 blocks and reads one of them with the tables that belong to it: the harmonic frequencies
// and printed fundamentals, the resonances, the zero-point energy, the program's version and the
// method of the calculation. Every refusal names the file, the line and what was expected there.
#include <optional>
#include <string>
#include <vector>

#include "vpt2/source_text.h"
#include "vpt2/vpt2_block.h"

namespace tq::vpt2 {

// The program that wrote the file, told from its content: the headings of the VPT2 blocks first,
// then the program's banner. None when the file holds neither; a file with the VPT2 blocks of
// two programs is a ToolError.
std::optional<Program> detect_program(const SourceText& src);

// A program's name for --program: "gaussian", "orca", "cfour" in any letter case.
std::optional<Program> program_named(std::string word);

// The lines of the headings of the program's VPT2 blocks, in file order.
std::vector<int> block_headings(const SourceText& src, Program p);

// Reads the block whose heading stands at line `heading`; the block's tables lie before the
// next heading (`region_end` is the last line that may belong to it, `region_begin` the first).
Vpt2Block read_gaussian_block(const SourceText& src, int heading, int region_begin, int region_end);
Vpt2Block read_orca_block(const SourceText& src, int heading, int region_begin, int region_end);
Vpt2Block read_cfour_block(const SourceText& src, int heading, int region_begin, int region_end);

// The program (detected unless given), its blocks, and the block asked for: `job` (1-based)
// or, without it, the last complete one. A last block cut off by the end of the file gives way
// to the one before it, and the block's notes say so.
Vpt2Block read_vpt2(const SourceText& src, std::optional<Program> program, std::optional<int> job);

}  // namespace tq::vpt2
