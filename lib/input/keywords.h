#pragma once
// Fixed-width text fields, keyword matching and the unit conversions of the input.
//
// Every text of the input is a field of fixed length: a shorter text is padded with blanks on
// the right, a longer one keeps its leading characters. Keywords are folded to upper case and
// compared with blank padding, so "KCAL  " matches "KCAL" but "KCALX " and "Kcal" do not.
#include <optional>
#include <string>
#include <string_view>

#include "common/context.h"

namespace tq {

// The text assigned to a field of `width` characters: cut to its first `width` characters or
// padded with blanks (a width of 0 or less gives the empty field).
std::string fixed_field(std::string_view text, int width);
// The same, assigned to `field` in place.
void assign_field(std::string& field, std::string_view text, int width);

// Folds the lower-case ASCII letters among the first `length` characters of `text` to upper
// case; every other byte stays as it is. A length of 0 or less changes nothing; a length beyond
// the text stops at its end.
void fold_upper(std::string& text, int length);

// Effective length of the first `length` characters of `text`: the position before the first
// NUL byte if there is one, otherwise the position of the last character that is not a blank
// (0 for an all-blank text or length <= 0). Only the blank counts as trailing space.
int lentrim(std::string_view text, int length);

// Blank-padded comparison: the shorter text is padded with blanks to the length of the longer
// and the two must agree character by character (letter case matters).
bool text_equal(std::string_view a, std::string_view b);

// Rotational constants and moments of inertia: B (cm-1) = 16.85763 / I (amu A**2).
inline constexpr double kBI = 16.85763;
inline constexpr double kAmuA2_gcm2 = 1.660538782e-40;  // g cm**2 per amu A**2
inline constexpr double kMHz_amuA2 = 505379.0;
inline constexpr double kGHz_amuA2 = 505.379;

// Converts `value` in place from the rotor units VROTIN to the units VROTOUT, through amu A**2.
// Accepted words: "AMUA"/"amua", "GMCM"/"gmcm" (the density program also "GmCm"),
// "CM-1"/"cm-1", "MHZ"/"MHz"/"mhz"/"Mhz", "GHZ"/"GHz"/"ghz"/"Ghz". An unknown VROTIN writes the
// program's rotor-unit message to this rank's console and stops every rank (each rank meets
// it for the same input); an unknown VROTOUT likewise with its own message.
void convert_rotor_units(const RunContext& ctx, std::string_view VROTIN, double& value, std::string_view VROTOUT);

// Factor from the barrier energy units to cm-1: "KCAL" 349.754, "KJOU" 83.5932, "CM" 1
// (blank-padded comparison, no folding here); nothing for any other word.
std::optional<double> energy_unit_factor(std::string_view Eunits);

}  // namespace tq
