#pragma once
// What distinguishes the two programs, stated once. Every routine that behaves differently in
// the transition-state program and in the density program reads the field of this table that
// names the difference, instead of asking which program runs.
#include <string_view>

namespace tq {

enum class Program { Transition, Density };  // tallimor, quorvelant

// The output channels of a run, named by their role.
enum class Channel {
  console,       // standard output of every rank
  rank_log,      // "Rank<r>.txt", the progress log of each rank
  windows_info,  // "Windows_info.txt", the window layout (rank 0)
  states_table,  // "<title>.crp" / "<title>.dens": the microcanonical table (rank 0)
  report,        // "tallimor.out" / "quorvelant.out" (rank 0)
  thermo_table,  // "<title>.qcrp" / "<title>.qvib": the partition-function table (rank 0)
};
inline constexpr int kChannelCount = 6;

struct ProgramProfile {
  Program program;
  std::string_view name;              // the program's name, as its banner shows it
  std::string_view input_file;        // the fixed-name input file of the working directory
  std::string_view report_file;       // the fixed-name report
  std::string_view states_extension;  // of the microcanonical table named after the title
  std::string_view thermo_extension;  // of the partition-function table named after the title
  std::string_view description[2];    // two banner lines saying what the program computes

  // The reaction coordinate: its input records and summary block, the per-grain mean energy
  // and effective frequency of the walk (summed in stage 1, reduced, joined and stored in the
  // checkpoint), the tunnelling step and the literature it rests on.
  bool reaction_coordinate;

  // Input layout.
  bool triangle_keyword_in_columns;  // the triangle keyword is the first five columns of its line
  bool accepts_mixed_case_gmcm;      // "GmCm" is a spelling of the gram-centimetre unit
  bool framed_rotor_unit_message;    // the unknown rotor-unit message stands between rules
  int balance_field_width;           // characters of the windows-balance field
  int imax1_margin;                  // imax1 may be at most Isize - imax1_margin
  std::string_view imax1_message;    // the message when it is not

  // Input summary.
  bool averages_on_report_only;   // the mean frequencies (with the zero-point energy) on the report only
  bool matrix_columns_on_thermo;  // the column numbers of the anharmonicity matrix on the thermo table
  bool partial_zpe_line;          // the coupled-mode zero-point energy line after the matrix
  bool separable_count_heading;   // the separable heading shows their number, "(none)" for zero

  // Where records go and which log lines exist.
  Channel grain_count_to;    // the "Ngrains: " record
  Channel load_warning_to;   // the unbalanced-windows warning box
  bool reference_grain_log;  // the "wind <w> ref <ref>" line of the rank log
  bool integer_limit_log;    // the "Integer limit exceeded!" line of the rank log

  // Torsions: the levels above the topmost degenerate doublet of the grid are replaced by
  // free-rotor doublets.
  bool torsion_free_rotor_doublets;
};

const ProgramProfile& program_profile(Program program);

}  // namespace tq
