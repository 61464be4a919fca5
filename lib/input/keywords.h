#pragma once
// The unit conversions of the input: rotor constants and barrier energies.
#include <optional>
#include <string>
#include <string_view>

#include "common/constants.h"
#include "common/context.h"
#include "common/text.h"
#include "modes/reaction.h"

namespace tq {

// The rotor units (VROTIN), case as written.
inline constexpr std::string_view kAmuAWords[] = {"AMUA", "amua"};
inline constexpr std::string_view kGmCmWords[] = {"GMCM", "gmcm"};
inline constexpr std::string_view kGmCmMixedCaseWords[] = {"GmCm"};  // where the program profile allows it
inline constexpr std::string_view kCm1Words[] = {"CM-1", "cm-1"};
inline constexpr std::string_view kMHzWords[] = {"MHZ", "MHz", "mhz", "Mhz"};
inline constexpr std::string_view kGHzWords[] = {"GHZ", "GHz", "ghz", "Ghz"};

// The frequency types of the coupled modes (Wtype), case as written.
inline constexpr std::string_view kHarmonicWords[] = {"We", "we", "WE"};
inline constexpr std::string_view kFundamentalW0Words[] = {"W0", "w0"};
inline constexpr std::string_view kFundamentalWords[] = {"Wf", "wf", "WF"};

// The triangle of the anharmonicity matrix (Xtri), case as written.
inline constexpr std::string_view kUpperWords[] = {"UPPER", "upper", "Upper"};
inline constexpr std::string_view kLowerWords[] = {"LOWER", "lower", "Lower"};

// The restart words and the windows' balance (both folded to upper case first).
inline constexpr std::string_view kRestartWords[] = {"CHEKSTART", "NOSTART"};
inline constexpr std::string_view kBalanceWords[] = {"COST", "LOW", "HIGH"};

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
