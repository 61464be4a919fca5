#include "input/keywords.h"

namespace tq {

namespace {

enum class RotorUnit { None, AmuA, GmCm, Cm1, MHz, GHz };

RotorUnit rotor_unit(const RunContext& ctx, std::string_view w) {
  if (text_equal(w, "AMUA") || text_equal(w, "amua")) return RotorUnit::AmuA;
  if (text_equal(w, "GMCM") || text_equal(w, "gmcm") ||
      (ctx.program().accepts_mixed_case_gmcm && text_equal(w, "GmCm")))
    return RotorUnit::GmCm;
  if (text_equal(w, "CM-1") || text_equal(w, "cm-1")) return RotorUnit::Cm1;
  if (text_equal(w, "MHZ") || text_equal(w, "MHz") || text_equal(w, "mhz") || text_equal(w, "Mhz"))
    return RotorUnit::MHz;
  if (text_equal(w, "GHZ") || text_equal(w, "GHz") || text_equal(w, "ghz") || text_equal(w, "Ghz"))
    return RotorUnit::GHz;
  return RotorUnit::None;
}

}  // namespace

void convert_rotor_units(const RunContext& ctx, std::string_view VROTIN, double& value, std::string_view VROTOUT) {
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

std::optional<double> energy_unit_factor(std::string_view Eunits) {
  if (text_equal(Eunits, "KCAL")) return kKcal_cm;
  if (text_equal(Eunits, "KJOU")) return kKJ_cm;
  if (text_equal(Eunits, "CM")) return 1.0;
  return std::nullopt;
}

}  // namespace tq
