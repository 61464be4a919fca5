#pragma once
// The unit conversions of the input: rotor constants and barrier energies.
#include <optional>
#include <string>
#include <string_view>

#include "common/constants.h"
#include "common/context.h"
#include "common/text.h"

namespace tq {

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
