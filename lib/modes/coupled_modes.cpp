#include "modes/coupled_modes.h"

namespace tq {

void allocate_coupled_modes(const RunContext& ctx, CoupledModeSet& modes, int n) {
  modes.n = n;
  allocate_or_stop(ctx, "wa", [&] { modes.wa.assign(n, 0.0); });
  allocate_or_stop(ctx, "w0", [&] { modes.w0.assign(n, 0.0); });
  allocate_or_stop(ctx, "wf", [&] { modes.wf.assign(n, 0.0); });
  allocate_or_stop(ctx, "xa", [&] { modes.xa.assign(n, n, 0.0); });
  // The cubic and quartic constants are kept as lists of the entries the input names; they
  // start empty and grow as the records are read.
  modes.cubic.clear();
  modes.quartic.clear();
}

void derive_frequency_sets(CoupledModeSet& modes) {
  const int n = modes.n;
  auto half_offdiag = [&](int i) {
    double s = 0.0;
    for (int j = 1; j <= n; ++j)
      if (j != i) s += modes.xa(i, j);
    return 0.5 * s;
  };
  if (modes.Wtype == "We") {
    for (int i = 1; i <= n; ++i) {
      const double s = half_offdiag(i);
      modes.w0(i) = modes.wa(i) + modes.xa(i, i) + s;
      modes.wf(i) = modes.wa(i) + 2.0 * modes.xa(i, i) + s;
    }
  } else if (modes.Wtype == "W0") {
    for (int i = 1; i <= n; ++i) {
      const double s = half_offdiag(i);
      modes.wa(i) = modes.w0(i) - modes.xa(i, i) - s;
      modes.wf(i) = 2.0 * modes.xa(i, i) + modes.wa(i) + s;
    }
  } else if (modes.Wtype == "Wf") {
    for (int i = 1; i <= n; ++i) {
      const double s = half_offdiag(i);
      modes.wa(i) = modes.wf(i) - 2.0 * modes.xa(i, i) - s;
      modes.w0(i) = modes.wa(i) + modes.xa(i, i) + s;
    }
  }

  double zpe = 0.0, wmin = 10000.0, sa = 0.0, s0 = 0.0, sf = 0.0;
  for (int i = 1; i <= n; ++i) {
    zpe += 0.5 * modes.wa(i);
    for (int j = 1; j <= i; ++j) zpe += 0.25 * modes.xa(j, i);
    if (modes.wa(i) < wmin) wmin = modes.wa(i);
    sa += modes.wa(i);
    s0 += modes.w0(i);
    sf += modes.wf(i);
  }
  modes.zpe = zpe;
  modes.wmin = wmin;
  // For n = 0 the means are 0/0, not a number, as the report then shows.
  const double dn = static_cast<double>(n);
  modes.wa_ave = sa / dn;
  modes.w0_ave = s0 / dn;
  modes.wf_ave = sf / dn;
}

double morse_energy(const CoupledModeSet& modes, int i) {
  const double x = modes.xa(i, i);
  return x < 0.0 ? modes.w0(i) * modes.w0(i) * 0.25 / (-x) : 0.0;
}

}  // namespace tq
