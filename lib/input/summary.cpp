// Header and input summary: what identifies a run and everything its input set, echoed at the
// top of the report and of both result files before any computation.
#include "input/summary.h"

#include <string>
#include <vector>

#include "common/format.h"
#include "common/timestamp.h"
#include "input/keywords.h"

namespace tq {

namespace {

// The three files in the order every block visits them: unit 8, 9, 10.
struct Unit {
  std::ostream* out;
  int number;
};

std::vector<Unit> units(const RunContext& ctx) {
  std::vector<Unit> u;
  if (ctx.u8 != nullptr) u.push_back({ctx.u8, 8});
  if (ctx.u9 != nullptr) u.push_back({ctx.u9, 9});
  if (ctx.u10 != nullptr) u.push_back({ctx.u10, 10});
  return u;
}

const std::string kRule(70, '=');
const std::string kThinRule(70, '-');

// Morse dissociation energy of mode i: w0^2 / (4 |xii|) for a negative diagonal anharmonicity.
double morse_energy(const CoupledModeSet& m, int i) {
  if (m.D.size() >= i) return m.D(i);
  const double x = m.xa(i, i);
  return x < 0.0 ? m.w0(i) * m.w0(i) * 0.25 / (-x) : 0.0;
}

void write_mode_block(std::ostream& out, int unit, const RunContext& ctx, const CoupledModeSet& m,
                      const SeparableDofs& sep) {
  const int n = m.n;
  write_formatted(out,
                  "(I3, \" Vibrational Frequencies (cm-1)  \", /, "
                  "\"  We; E = We*(v+1/2) +...; Wo: E = W0*v +...;  0<->1 fund.  \", /, "
                  "\"  De: BDE for Separable Morse oscillator [0.0 if non-Morse]\", /, /, "
                  "\"  No.     We         Wo      0-1_Fund.   De(cm-1)\")",
                  {n});
  for (int i = 1; i <= n; ++i)
    write_formatted(out, "(I5, 3(1X, F10.3), 1X, F10.1)", {i, m.wa(i), m.w0(i), m.wf(i), morse_energy(m, i)});
  if (ctx.transition()) {
    write_formatted(out, "(/, \" Ave:\", 3(1X, F10.3), /)", {m.wa_ave, m.w0_ave, m.wf_ave});
  } else if (unit == 9) {
    write_formatted(out,
                    "(/, \" Ave:\", 3(1X, F10.3), /, "
                    "\"Anharmonic ZPE (omitting VPT2 G(0) term) = \", F10.3, \" (cm-1)\", /)",
                    {m.wa_ave, m.w0_ave, m.wf_ave, m.zpe});
  }
  write_formatted(out, "(\"Anharmonicity Matrix (cm-1)\")", {});
  if (ctx.transition() || unit != 10) {
    std::vector<FmtValue> cols;
    cols.reserve(static_cast<std::size_t>(n > 0 ? n : 0));
    for (int j = 1; j <= n; ++j) cols.emplace_back(j);
    write_formatted(out, "(100(7X, I3))", cols);
  }
  std::vector<FmtValue> row;
  for (int i = 1; i <= n; ++i) {
    row.clear();
    row.emplace_back(i);
    for (int j = 1; j <= n; ++j) row.emplace_back(m.xa(i, j));
    write_formatted(out, "(I3, 100(1X, F9.3))", row);
  }
  if (ctx.transition()) {
    write_formatted(out,
                    "(/, \"             Partial ZPEanh = \", F10.3, \" cm-1\", "
                    "\"  (omits Go from VPT2 and separable D.O.F.)\", /)",
                    {m.zpe});
    write_formatted(out, "(/, /, 1X, I2, \" SEPARABLE DEGREES OF FREEDOM\", /)", {sep.nsep});
    if (sep.nsep == 0) write_list(out, {"       (none)"});
  } else {
    write_formatted(out, "(/, /, \" SEPARABLE DEGREES OF FREEDOM\", /)", {});
  }
}

void write_parallel_block(std::ostream& out, const RunContext& ctx, const RunInput& in) {
  write_list(out, {});
  write_list(out, {"------------------------------"});
  write_list(out, {"Parallel execution parameters:"});
  write_list(out, {"------------------------------"});
  write_formatted(out, "(\"Number of windows: \", I3)", {ctx.nwind});
  write_formatted(out, "(\"Number of walkers in each window: \", I3)", {in.nwalkers});
  write_formatted(out, "(\"Overlap: \", F6.2, \"%\")", {in.overlap});
  write_formatted(out, "(\"Flatness criterion: \", F5.3)", {in.flatness});
  write_list(out, {in.addwrite != 0 ? "Additional writinig enabled." : "Additional writinig disabled."});
  write_formatted(out, "(\"Random number generator seed modifier: \", I3)", {in.seedmod});
  write_formatted(out, "(/, \" --- END INPUT ---\")", {});
}

void write_reaction_block(std::ostream& out, const RunInput& in, const CoupledModeSet& m) {
  write_formatted(out,
                  "(5X, \"REACTION PARAMETERS\", /, "
                  "5X, \"Forward and reverse barriers (+ZPE):   Vf           Vr\", /, "
                  "37X, 0P, F10.3, 2X, 0P, F10.3, 2X, A6, /, "
                  "37X, 0P, F10.3, 2X, 0P, F10.3, 2X, \"cm-1\", /)",
                  {in.Vf_read, in.Vr_read, fixed_field(in.Eunits, 6), in.Vf, in.Vr});
  std::string key = fixed_field(in.vpt_key, 5);
  fold_upper(key, 5);
  if (text_equal(key, "VPT2"))
    write_formatted(out, "(5X, A5, \": VPT2, only\", /)", {key});
  else if (key == "VPT4A")
    write_formatted(out, "(5X, A5, \": VPT2 + VPT4 (Eq. 42 in Morwen, 2016)\", /)", {key});
  else if (key == "VPT4B")
    write_formatted(out, "(5X, A5, \": VPT2 + VPT4 (Eq. 37 in Morwen, 2016)\", /)", {key});
  write_formatted(out,
                  "(5X, \"Imaginary frequency (cm-1)    = \", F10.2, /, "
                  "5X, \"Diagonal anharmonicity (cm-1) = \", F10.2, /)",
                  {in.wF_read, in.xFF});
  // Each coupling shown first as the imaginary number -XI(k) i, then as the real coefficient
  // of i given in the input.
  std::vector<FmtValue> v;
  v.reserve(static_cast<std::size_t>(3 * (m.n > 0 ? m.n : 0)));
  for (int k = 1; k <= m.n; ++k) {
    v.emplace_back(k);
    v.emplace_back(-m.XI(k));
    v.emplace_back(m.XI(k));
  }
  write_formatted(out,
                  "(5X, \"Off-Diagonal anharmonicities (cm-1):\", /, /, "
                  "\"         CFOUR style    or   GAUSSIAN style\", /, "
                  "\"      k     X(k,f)      or      i*X(k,f) \", /, /, "
                  "50(5X, I2, 1X, F10.2, \"i \", 9X, F10.2, /))",
                  v);
}

}  // namespace

void write_banner(std::ostream& out, const RunContext& ctx) {
  const char* what = ctx.transition() ? "Cumulative reaction probability and partition function of a"
                                      : "Anharmonic density and sum of vibrational states and the";
  const char* what2 = ctx.transition() ? "transition state with coupled anharmonic vibrations"
                                       : "vibrational partition function of a stable molecule";
  write_formatted(out, "(/, 2X, A)", {kRule});
  write_formatted(out, "(4X, A, 3X, \"version \", A7, 2X, A8)", {ctx.program_name(), kProgramVersion, kProgramDate});
  write_formatted(out, "(4X, A)", {what});
  write_formatted(out, "(4X, A)", {what2});
  write_formatted(out, "(4X, A)", {"by parallel Wang-Landau sampling over overlapping energy windows."});
  write_formatted(out, "(/, 4X, A)", {"Written by the tallimor and quorvelant developers."});
  write_formatted(out, "(2X, A)", {kRule});
}

void write_citations(std::ostream& out, const RunContext& ctx) {
  write_formatted(out, "(/, 4X, A)", {"Suggested citations. Cite the program as"});
  write_formatted(out, "(7X, A, 3X, \"version \", A7, 2X, A8)", {ctx.program_name(), kProgramVersion, kProgramDate});
  write_formatted(out, "(4X, A)", {"and the methods it rests on:"});
  write_formatted(out, "(/, 4X, A)", {"Wang-Landau sampling of the density of states:"});
  write_formatted(out, "(7X, A)", {"F. Wang and D. P. Landau, Phys. Rev. Lett. 86, 2050 (2001)."});
  if (ctx.transition()) {
    write_formatted(out, "(4X, A)", {"Semiclassical transition-state theory:"});
    write_formatted(out, "(7X, A)", {"W. H. Miller, R. Hernandez, N. C. Handy, D. Jayatilaka and A. Willetts,"});
    write_formatted(out, "(7X, A)", {"Chem. Phys. Lett. 172, 62 (1990)."});
    write_formatted(out, "(4X, A)", {"Fourth-order correction of the imaginary frequency (VPT4A, VPT4B):"});
    write_formatted(out, "(7X, A)", {"Morwen, 2016."});
  }
  write_formatted(out, "(2X, A)", {kThinRule});
}

void write_report_header(RunContext& ctx, const RunInput& in) {
  if (ctx.u8 != nullptr) write_formatted(*ctx.u8, "(A46)", {kSummaryLine});
  if (ctx.u10 != nullptr) write_formatted(*ctx.u10, "(A46)", {kSummaryLine});
  for (const Unit& u : units(ctx)) {
    std::ostream& out = *u.out;
    write_banner(out, ctx);
    write_citations(out, ctx);
    // Fields of fixed width: a shorter text is padded on the right, as the field holds it.
    write_formatted(out, "(/, A10)", {fixed_field(in.title, 10)});
    write_formatted(out, "(A100)", {fixed_field(in.comment1, 100)});
    write_formatted(out, "(A100)", {fixed_field(in.comment2, 100)});
    write_time_stamp(out);
  }
  if (ctx.u9 != nullptr) write_formatted(*ctx.u9, "(/)", {});
}

void write_separable_summary(std::ostream& out, const SeparableDofs& sep, int V) {
  const std::string type = fixed_field(sep.DTYPE(V), 3);
  if (type == "VIB") {
    write_formatted(out,
                    "(I3, 2X, \"Vibration:\", 8X, \"Freq(cm-1)  = \", F7.2, "
                    "\" ;  Anharm. = \", F8.3)",
                    {sep.MODE(V), sep.RI(V), sep.RJ(V)});
  } else if (type == "ROT" || type == "QRO") {
    const char* fmt = type == "ROT" ? "(I3, 2X, \"Classical Rotor:  I(Amu.A**2) = \", F8.3, \" ;  Sym. = \", I1, "
                                      "\" ;  Dim. = \", I2, \" ;  B(cm-1) = \", F8.3)"
                                    : "(I3, 2X, \"Quantized Rotor:  I(Amu.A**2) = \", F8.3, \" ;  Sym. = \", I1, "
                                      "\" ;  Dim. = \", I2, \" ;  B(cm-1) = \", F8.3)";
    write_formatted(out, fmt, {sep.MODE(V), sep.RI(V), sep.NRSN(V), sep.IDIM(V), kBI / sep.RI(V)});
  } else if (type == "KRO") {
    write_formatted(out,
                    "(I3, 2X, \"K-Rotor:  I(Amu.A**2) = \", F8.3, \" ;  Sym. = \", I2, "
                    "\" ;  Quantum No. J = \", I2, \" ;  B(cm-1) = \", F7.3)",
                    {sep.MODE(V), sep.RI(V), sep.NRSN(V), sep.IDIM(V), kBI / sep.RI(V)});
  } else if (type == "BOX") {
    write_formatted(out, "(I3, 2X, \"Particle-in-Box:  Freq(cm-1)  = \", F7.2, \" ;  Dim. = \", I2)",
                    {sep.MODE(V), sep.RI(V), sep.IDIM(V)});
  } else if (type == "TOP") {
    write_formatted(out,
                    "(I5, 2X, \"Symm-Top\", 2X, \"2D-Moment =\", F8.2, \" amua, B2 =\", F8.4, "
                    "\" cm-1  ;  1D-Moment =\", F8.2, \" amua, B1 =\", F8.4, \" cm-1\", 2X, "
                    "\";  Symm. No. = \", I1)",
                    {sep.MODE(V), sep.I2D, sep.B2, sep.I1D, sep.B1, sep.NG(V)});
  } else if (type == "HRA" || type == "HRB" || type == "HRC") {
    // The fold is the symmetry number the system uses: it is shown under both names.
    write_formatted(out,
                    "(I3, 2X, \"Hind.Rot\", 2X, \"Freq(har in cm-1)=\", F8.2, 2X, "
                    "\"Mom(amu.A**2)=\", F8.3, 2X, \"fold=\", I2, 2X, \"symm=\", I2, 2X, "
                    "\"B=\", F8.4, \" cm-1\", 2X, \"Uo=\", F7.1, \" cm-1\")",
                    {sep.MODE(V), sep.HRfreq(V), sep.HRI(V), sep.NG(V), sep.NG(V), sep.HRB(V), sep.HRVo(V)});
  } else if (type == "HRD") {
    write_formatted(out, "(I3, 2X, \"Non-Rigid HinRotor:\", 2X, \"Rotor symm. =\", I2)", {sep.MODE(V), sep.NG(V)});
    std::vector<FmtValue> v{fixed_field(sep.Vtype(V), 5), sep.NGV(V), sep.Phav(V)};
    for (int j = 1; j <= sep.NVV(V); ++j) v.emplace_back(sep.Vcoef(V, j));
    write_formatted(out,
                    "(8X, A5, 1X, \" ; symmV =\", I2, 2X, \"; Phase(rad.) = \", F8.4, 2X, "
                    "\"; Coeff. =\", 20(F10.4, 1X))",
                    v);
    v = {fixed_field(sep.Btype(V), 5), sep.NGB(V), sep.Phab(V)};
    for (int j = 1; j <= sep.NBB(V); ++j) v.emplace_back(sep.Bcoef(V, j));
    write_formatted(out,
                    "(8X, A5, 1X, \" ; symmB =\", I2, 2X, \"; Phase(rad.) = \", F8.4, 2X, "
                    "\"; Coeff. =\", 20(F10.4, 1X))",
                    v);
  }
}

void write_input_summary(RunContext& ctx, const RunInput& in, const CoupledModeSet& modes, const SeparableDofs& sep) {
  const std::vector<Unit> us = units(ctx);
  for (const Unit& u : us) write_mode_block(*u.out, u.number, ctx, modes, sep);
  for (int V = sep.n + 1; V <= sep.n + sep.nsep; ++V)
    for (const Unit& u : us) write_separable_summary(*u.out, sep, V);
  for (const Unit& u : us) write_parallel_block(*u.out, ctx, in);
  if (ctx.transition())
    for (const Unit& u : us) write_reaction_block(*u.out, in, modes);
}

}  // namespace tq
