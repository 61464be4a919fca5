/*
 * Converts rotor constants and moments of inertia between the input's units and supplies the
 * factor that brings barrier energies to cm-1. A rotor value goes through two switches: the first
 * brings it from the VROTIN unit to a moment in amu A**2, the second takes that to the VROTOUT
 * unit, and both classify their word with rotor_unit. An unrecognized rotor word stops every rank
 * here, while an unrecognized energy word comes back as an empty result for the caller to handle.
 */
#include "input/keywords.h"

namespace tq {

namespace {

enum class RotorUnit { None, AmuA, GmCm, Cm1, MHz, GHz };

RotorUnit rotor_unit(const RunContext& ctx, std::string_view w) {
  if (spelled_as(w, kAmuAWords)) return RotorUnit::AmuA;
  // The mixed-case spelling counts only where the program profile accepts it; elsewhere it falls
  // through to None and convert_rotor_units stops the run.
  if (spelled_as(w, kGmCmWords) || (ctx.program().accepts_mixed_case_gmcm && spelled_as(w, kGmCmMixedCaseWords)))
    return RotorUnit::GmCm;
  if (spelled_as(w, kCm1Words)) return RotorUnit::Cm1;
  if (spelled_as(w, kMHzWords)) return RotorUnit::MHz;
  if (spelled_as(w, kGHzWords)) return RotorUnit::GHz;
  return RotorUnit::None;
}

}  // namespace

void convert_rotor_units(const RunContext& ctx, std::string_view VROTIN, double& value, std::string_view VROTOUT) {
  // Rotational constant and moment are reciprocal, so those units divide a constant by the value:
  // with kBI near 16.8576, 2 cm-1 becomes about 8.4288 amu A**2. Zero and negative values are not
  // stopped here; read_separable tests the written value itself.
  switch (rotor_unit(ctx, VROTIN)) {
    case RotorUnit::AmuA:
      break;
    case RotorUnit::GmCm:
      value = value / kAmuA2_gcm2;
      break;
    case RotorUnit::Cm1:
      value = kBI / value;
      break;
    case RotorUnit::MHz:
      value = kMHz_amuA2 / value;
      break;
    case RotorUnit::GHz:
      value = kGHz_amuA2 / value;
      break;
    case RotorUnit::None:
      // Every rank meets the same input, and each reports it on its own console.
      if (ctx.program().framed_rotor_unit_message)
        stop_every_rank(
            ctx, {Channel::console},
            {{std::string(50, '*')}, {"FATAL: units (VROT) for rotations not recongized"}, {std::string(50, '*')}},
            Reporter::every_rank);
      stop_every_rank(ctx, {Channel::console}, {{"FATAL: units (VROTIN) for rotations not recongized"}},
                      Reporter::every_rank);
  }
  // The value is a moment in amu A**2 from here on, so each case undoes its counterpart above.
  switch (rotor_unit(ctx, VROTOUT)) {
    case RotorUnit::AmuA:
      break;
    case RotorUnit::GmCm:
      value = value * kAmuA2_gcm2;
      break;
    case RotorUnit::Cm1:
      value = kBI / value;
      break;
    case RotorUnit::MHz:
      value = kMHz_amuA2 / value;
      break;
    case RotorUnit::GHz:
      value = kGHz_amuA2 / value;
      break;
    case RotorUnit::None:
      stop_every_rank(ctx, {Channel::console}, {{"FATAL: rotation units (VROTOUT) not recongized"}},
                      Reporter::every_rank);
  }
}

// Words are compared without folding, so read_run_parameters folds Eunits to upper case first.
std::optional<double> energy_unit_factor(std::string_view Eunits) {
  if (spelled_as(Eunits, kKcalWords)) return kKcal_cm;
  if (spelled_as(Eunits, kKjouWords)) return kKJ_cm;
  if (spelled_as(Eunits, kWavenumberWords)) return 1.0;
  return std::nullopt;
}

}  // namespace tq
