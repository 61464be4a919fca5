#include "input/keywords.h"

#include <algorithm>
#include <iostream>

#include "common/format.h"

namespace tq {

std::string fixed_field(std::string_view text, int width) {
  if (width <= 0) return std::string();
  std::string s(text.substr(0, static_cast<std::size_t>(width)));
  s.resize(static_cast<std::size_t>(width), ' ');
  return s;
}

void assign_field(std::string& field, std::string_view text, int width) { field = fixed_field(text, width); }

void fold_upper(std::string& text, int length) {
  if (length <= 0) return;
  const std::size_t m = std::min(text.size(), static_cast<std::size_t>(length));
  for (std::size_t i = 0; i < m; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 97 && c <= 122) text[i] = static_cast<char>(c - 32);
  }
}

int lentrim(std::string_view text, int length) {
  if (length <= 0) return 0;
  const std::size_t m = std::min(text.size(), static_cast<std::size_t>(length));
  for (std::size_t i = 0; i < m; ++i)
    if (text[i] == '\0') return static_cast<int>(i);
  std::size_t last = m;
  while (last > 0 && text[last - 1] == ' ') --last;
  return static_cast<int>(last);
}

bool text_equal(std::string_view a, std::string_view b) {
  const std::size_t m = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < m; ++i) {
    const char ca = i < a.size() ? a[i] : ' ';
    const char cb = i < b.size() ? b[i] : ' ';
    if (ca != cb) return false;
  }
  return true;
}

namespace {

enum class RotorUnit { None, AmuA, GmCm, Cm1, MHz, GHz };

RotorUnit rotor_unit(const RunContext& ctx, std::string_view w) {
  if (text_equal(w, "AMUA") || text_equal(w, "amua")) return RotorUnit::AmuA;
  if (text_equal(w, "GMCM") || text_equal(w, "gmcm") || (!ctx.transition() && text_equal(w, "GmCm")))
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
    case RotorUnit::None: {
      std::ostream& out = console_of(ctx);
      if (ctx.transition()) {
        write_list(out, {"FATAL: units (VROTIN) for rotations not recongized"});
      } else {
        write_list(out, {std::string(50, '*')});
        write_list(out, {"FATAL: units (VROT) for rotations not recongized"});
        write_list(out, {std::string(50, '*')});
      }
      out.flush();
      stop_every_rank();
    }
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
    case RotorUnit::None: {
      std::ostream& out = console_of(ctx);
      write_list(out, {"FATAL: rotation units (VROTOUT) not recongized"});
      out.flush();
      stop_every_rank();
    }
  }
}

std::optional<double> energy_unit_factor(std::string_view Eunits) {
  if (text_equal(Eunits, "KCAL")) return 349.754;
  if (text_equal(Eunits, "KJOU")) return 83.5932;
  if (text_equal(Eunits, "CM")) return 1.0;
  return std::nullopt;
}

}  // namespace tq
