/*
 * Holds the settings of the two programs as compile-time constants and hands one out by reference.
 * Both tables have static storage and their texts are string literals, so the reference and its
 * views stay valid for the whole run. Initialisers must follow the declaration order of
 * ProgramProfile; a field left out compiles as zero, false or empty, and a Channel left out
 * becomes console.
 */
#include "common/profile.h"

namespace tq {

namespace {

// run_file_named consults both tables, so a file name changed here also changes what a density job
// recognises.
constexpr ProgramProfile kTransition{
    .program = Program::Transition,
    .name = "tallimor",
    .input_file = "tallimor.dat",
    .report_file = "tallimor.out",
    .states_extension = ".crp",
    .thermo_extension = ".qcrp",
    .description = {"Cumulative reaction probability and partition function of a",
                    "transition state with coupled anharmonic vibrations"},
    .reaction_coordinate = true,
    .triangle_keyword_in_columns = false,
    .accepts_mixed_case_gmcm = false,
    .framed_rotor_unit_message = false,
    .balance_field_width = 4,
    .imax1_margin = 0,
    .imax1_message = "*** FATAL:  imax1 is greater than Isize ***",
    .averages_on_report_only = false,
    .matrix_columns_on_thermo = true,
    .partial_zpe_line = true,
    .separable_count_heading = true,
    .grain_count_to = Channel::console,
    .load_warning_to = Channel::console,
    .reference_grain_log = true,
    .integer_limit_log = false,
    .torsion_free_rotor_doublets = false,
};

// The margin and its message go together: with Isize 500, imax1 may reach 500 - 2 = 498 here, but
// 500 under kTransition.
constexpr ProgramProfile kDensity{
    .program = Program::Density,
    .name = "quorvelant",
    .input_file = "quorvelant.dat",
    .report_file = "quorvelant.out",
    .states_extension = ".dens",
    .thermo_extension = ".qvib",
    .description = {"Anharmonic density and sum of vibrational states and the",
                    "vibrational partition function of a stable molecule"},
    .reaction_coordinate = false,
    .triangle_keyword_in_columns = true,
    .accepts_mixed_case_gmcm = true,
    .framed_rotor_unit_message = true,
    .balance_field_width = 5,
    .imax1_margin = 2,
    .imax1_message = "*** FATAL:  Imax1 must be ≤ (Isize-2) ***",
    .averages_on_report_only = true,
    .matrix_columns_on_thermo = false,
    .partial_zpe_line = false,
    .separable_count_heading = false,
    .grain_count_to = Channel::windows_info,
    .load_warning_to = Channel::windows_info,
    .reference_grain_log = false,
    .integer_limit_log = true,
    .torsion_free_rotor_doublets = true,
};

}  // namespace

const ProgramProfile& program_profile(Program program) {
  // Any value but Transition gets kDensity, so a further enumerator would need its own branch.
  return program == Program::Transition ? kTransition : kDensity;
}

}  // namespace tq
