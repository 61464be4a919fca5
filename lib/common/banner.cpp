/*
 * Composes the banner and the citation block as fixed records, each write_formatted call pairing a
 * layout in Fortran edit descriptors with the values that fill it. Both functions write straight
 * to the caller's stream and share the rules and the version and date texts, so the order of the
 * calls is the order of the records.
 */
#include "common/banner.h"

#include <string>

#include "common/format.h"

namespace tq {

namespace {

// Parentheses matter here: in braces, 70 and '=' would be taken as a string of two characters.
const std::string kRule(70, '=');
const std::string kThinRule(70, '-');

}  // namespace

void write_banner(std::ostream& out, const ProgramProfile& program) {
  write_formatted(out, "(/, 2X, A)", {kRule});
  // A7 and A8 match the padded lengths of the version and date texts, so a change of those lengths
  // belongs here and in write_citations too.
  write_formatted(out, "(4X, A, 3X, \"version \", A7, 2X, A8)", {program.name, kProgramVersion, kProgramDate});
  write_formatted(out, "(4X, A)", {program.description[0]});
  write_formatted(out, "(4X, A)", {program.description[1]});
  write_formatted(out, "(4X, A)", {"by parallel Wang-Landau sampling over overlapping energy windows."});
  write_formatted(out, "(/, 4X, A)", {"Written by the tallimor and quorvelant developers."});
  write_formatted(out, "(2X, A)", {kRule});
}

void write_citations(std::ostream& out, const ProgramProfile& program) {
  write_formatted(out, "(/, 4X, A)", {"Suggested citations. Cite the program as"});
  write_formatted(out, "(7X, A, 3X, \"version \", A7, 2X, A8)", {program.name, kProgramVersion, kProgramDate});
  write_formatted(out, "(4X, A)", {"and the methods it rests on:"});
  write_formatted(out, "(/, 4X, A)", {"Wang-Landau sampling of the density of states:"});
  write_formatted(out, "(7X, A)", {"F. Wang and D. P. Landau, Phys. Rev. Lett. 86, 2050 (2001)."});
  // These references appear only for a program whose profile sets reaction_coordinate.
  if (program.reaction_coordinate) {
    write_formatted(out, "(4X, A)", {"Semiclassical transition-state theory:"});
    write_formatted(out, "(7X, A)", {"W. H. Miller, R. Hernandez, N. C. Handy, D. Jayatilaka and A. Willetts,"});
    write_formatted(out, "(7X, A)", {"Chem. Phys. Lett. 172, 62 (1990)."});
    write_formatted(out, "(4X, A)", {"Fourth-order correction of the imaginary frequency (VPT4A, VPT4B):"});
    write_formatted(out, "(7X, A)", {"Morwen, 2016."});
  }
  write_formatted(out, "(2X, A)", {kThinRule});
}

}  // namespace tq
