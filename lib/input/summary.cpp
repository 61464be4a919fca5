// Header and input summary: what identifies a run and everything its input set, echoed at the
// top of the report and of both result tables before any computation.
#include "input/summary.h"

#include <cstdio>
#include <string>
#include <vector>

#include "common/banner.h"
#include "common/constants.h"
#include "common/format.h"
#include "common/text.h"
#include "common/timestamp.h"

namespace tq {

namespace {

// "Iw" for an integer that fits w columns, else "I0", its own width: a field of stars would hide
// the value.
std::string integer_descriptor(long long v, int w) {
  // room is 10 to the power w, and a minus sign costs one column. For w = 3, 999 and -99 fit and
  // give "I3", while 1000 and -100 give "I0".
  long long room = 1;
  for (int d = 0; d < w; ++d) room *= 10;
  const bool fits = v >= 0 ? v < room : -v < room / 10;
  char d[16];
  std::snprintf(d, sizeof d, "I%d", fits ? w : 0);
  return d;
}

// The result files this rank holds, in their fixed order.
std::vector<Channel> files(const RunContext& ctx) {
  // A rank that holds none of the files gets an empty list, so the loops over it write nothing.
  std::vector<Channel> u;
  for (Channel c : kResultFiles)
    if (ctx.has(c)) u.push_back(c);
  return u;
}

// The channel is passed beside its stream because the profile may give the report and the tables
// different content: the averages and the matrix's column numbers depend on both.
void write_mode_block(std::ostream& out, Channel file, const ProgramProfile& program, const CoupledModeSet& m,
                      int nsep) {
  const int n = m.n;
  write_formatted(out,
                  "(I3, \" Vibrational Frequencies (cm-1)  \", /, "
                  "\"  We; E = We*(v+1/2) +...; Wo: E = W0*v +...;  0<->1 fund.  \", /, "
                  "\"  De: BDE for Separable Morse oscillator [0.0 if non-Morse]\", /, /, "
                  "\"  No.     We         Wo      0-1_Fund.   De(cm-1)\")",
                  {n});
  for (int i = 1; i <= n; ++i)
    write_formatted(out, "(I5, 3(1X, F10.3), 1X, F10.1)", {i, m.wa(i), m.w0(i), m.wf(i), morse_energy(m, i)});
  // Without averages_on_report_only every file gets the averages. With it the report alone gets
  // them, together with the zero-point energy, and the two tables go straight on to the matrix.
  if (!program.averages_on_report_only) {
    write_formatted(out, "(/, \" Ave:\", 3(1X, F10.3), /)", {m.wa_ave, m.w0_ave, m.wf_ave});
  } else if (file == Channel::report) {
    write_formatted(out,
                    "(/, \" Ave:\", 3(1X, F10.3), /, "
                    "\"Anharmonic ZPE (omitting VPT2 G(0) term) = \", F10.3, \" (cm-1)\", /)",
                    {m.wa_ave, m.w0_ave, m.wf_ave, m.zpe});
  }
  write_formatted(out, "(\"Anharmonicity Matrix (cm-1)\")", {});
  // The column numbers are dropped in one case only: on the thermo table of a program that does
  // not set matrix_columns_on_thermo.
  if (program.matrix_columns_on_thermo || file != Channel::thermo_table) {
    std::vector<FmtValue> cols;
    // A negative n cast to size_t would become a huge request, hence the clamp to zero.
    cols.reserve(static_cast<std::size_t>(n > 0 ? n : 0));
    for (int j = 1; j <= n; ++j) cols.emplace_back(j);
    write_formatted(out, "(100(7X, I3))", cols);
  }
  // One buffer serves all rows. It must be cleared on each pass, or a row would begin with the
  // values of the row before. Each record is the row number followed by all n elements, so both
  // triangles are shown.
  std::vector<FmtValue> row;
  for (int i = 1; i <= n; ++i) {
    row.clear();
    row.emplace_back(i);
    for (int j = 1; j <= n; ++j) row.emplace_back(m.xa(i, j));
    write_formatted(out, "(I3, 100(1X, F9.3))", row);
  }
  if (program.partial_zpe_line)
    write_formatted(out,
                    "(/, \"             Partial ZPEanh = \", F10.3, \" cm-1\", "
                    "\"  (omits Go from VPT2 and separable D.O.F.)\", /)",
                    {m.zpe});
  // The count, and the "(none)" that stands in for an empty list, belong to one form of the
  // heading. The other form shows neither, so with nsep = 0 nothing follows it.
  if (program.separable_count_heading) {
    write_formatted(out, "(/, /, 1X, I2, \" SEPARABLE DEGREES OF FREEDOM\", /)", {nsep});
    if (nsep == 0) write_list(out, {"       (none)"});
  } else {
    write_formatted(out, "(/, /, \" SEPARABLE DEGREES OF FREEDOM\", /)", {});
  }
}

// The number of windows comes from the run context, the other values from the input's walk
// parameters.
void write_parallel_block(std::ostream& out, const RunContext& ctx, const WalkParameters& in,
                          const RunOptions& options) {
  write_list(out, {});
  write_list(out, {"------------------------------"});
  write_list(out, {"Parallel execution parameters:"});
  write_list(out, {"------------------------------"});
  write_formatted(out, "(\"Number of windows: \", I3)", {ctx.nwind});
  // The descriptor is spliced into the format at run time: 500 walkers are written with I3, 1000
  // with I0.
  write_formatted(out, "(\"Number of walkers in each window: \", " + integer_descriptor(in.nwalkers, 3) + ")",
                  {in.nwalkers});
  write_formatted(out, "(\"Overlap: \", F6.2, \"%\")", {in.overlap});
  write_formatted(out, "(\"Flatness criterion: \", F5.3)", {in.flatness});
  write_list(out, {in.addwrite != 0 ? "Additional writinig enabled." : "Additional writinig disabled."});
  write_formatted(out, "(\"Random number generator seed modifier: \", " + integer_descriptor(in.seedmod, 3) + ")",
                  {in.seedmod});
  // The options are input too; an input without their block has none of these records.
  if (options.block_line > 0) write_options_in_force(out, options);
  // This line closes the parallel block, not the whole summary: write_input_summary calls
  // write_reaction_block afterwards, so in a program with a reaction coordinate that block stands
  // below it.
  write_formatted(out, "(/, \" --- END INPUT ---\")", {});
}

// Shows the barriers twice, first as read, in the input's own energy unit, then in cm-1, so both
// pairs must be filled in before the call.
void write_reaction_block(std::ostream& out, const ReactionCoordinate& in) {
  write_formatted(out,
                  "(5X, \"REACTION PARAMETERS\", /, "
                  "5X, \"Forward and reverse barriers (+ZPE):   Vf           Vr\", /, "
                  "37X, 0P, F10.3, 2X, 0P, F10.3, 2X, A6, /, "
                  "37X, 0P, F10.3, 2X, 0P, F10.3, 2X, \"cm-1\", /)",
                  {in.Vf_read, in.Vr_read, fixed_field(in.Eunits, 6), in.Vf, in.Vr});
  // Padding and folding work on a copy, so the input keeps its own spelling and the report shows
  // the upper-case one. A key found in none of the three word lists writes no line at all.
  std::string key = fixed_field(in.vpt_key, 5);
  fold_upper(key, 5);
  if (spelled_as(key, kVpt2Words))
    write_formatted(out, "(5X, A5, \": VPT2, only\", /)", {key});
  else if (spelled_as(key, kVpt4aWords))
    write_formatted(out, "(5X, A5, \": VPT2 + VPT4 (Eq. 42 in Morwen, 2016)\", /)", {key});
  else if (spelled_as(key, kVpt4bWords))
    write_formatted(out, "(5X, A5, \": VPT2 + VPT4 (Eq. 37 in Morwen, 2016)\", /)", {key});
  write_formatted(out,
                  "(5X, \"Imaginary frequency (cm-1)    = \", F10.2, /, "
                  "5X, \"Diagonal anharmonicity (cm-1) = \", F10.2, /)",
                  {in.wF_read, in.xFF});
  // Each coupling shown first as the imaginary number -XI(k) i, then as the real coefficient
  // of i given in the input.
  std::vector<FmtValue> v;
  // Each coupling takes three values, in the order the repeated format group consumes them: k,
  // -XI(k), XI(k). With XI(2) = 3.5 the line shows 2, -3.50i and 3.50. Changing the group means
  // changing these pushes with it.
  v.reserve(static_cast<std::size_t>(3 * in.XI.size()));
  for (int k = 1; k <= in.XI.size(); ++k) {
    v.emplace_back(k);
    v.emplace_back(-in.XI(k));
    v.emplace_back(in.XI(k));
  }
  write_formatted(out,
                  "(5X, \"Off-Diagonal anharmonicities (cm-1):\", /, /, "
                  "\"         CFOUR style    or   GAUSSIAN style\", /, "
                  "\"      k     X(k,f)      or      i*X(k,f) \", /, /, "
                  "50(5X, I2, 1X, F10.2, \"i \", 9X, F10.2, /))",
                  v);
}

}  // namespace

void write_report_header(const RunContext& ctx, const RunText& text) {
  // The summary line goes to the two tables only and has to be their first record, so this loop
  // runs before the one that writes the banners.
  for (Channel c : {Channel::states_table, Channel::thermo_table})
    if (ctx.has(c)) write_formatted(ctx.out(c), "(A46)", {kSummaryLine});
  for (Channel c : files(ctx)) {
    std::ostream& out = ctx.out(c);
    write_banner(out, ctx.program());
    write_citations(out, ctx.program());
    // Fields of fixed width: a shorter text is padded on the right, as the field holds it.
    write_formatted(out, "(/, A10)", {fixed_field(text.title, 10)});
    write_formatted(out, "(A100)", {fixed_field(text.comment1, 100)});
    write_formatted(out, "(A100)", {fixed_field(text.comment2, 100)});
    write_time_stamp(out);
  }
  // Extra spacing for the report alone; the tables go from the time stamp straight to the mode
  // block.
  if (ctx.has(Channel::report)) write_formatted(ctx.out(Channel::report), "(/)", {});
}

// std::visit picks the lambda for the type that dof.model holds. A model type added to the variant
// needs its own lambda here, or the call does not compile. Most types write one record;
// NonRigidTorsion writes three.
void write_separable_summary(std::ostream& out, const SeparableDof& dof) {
  // The number shown is the label stored with the degree of freedom, not its position in the list.
  const int MODE = dof.label;
  std::visit(
      Overloaded{
          [&](const Vibration& v) {
            write_formatted(out,
                            "(I3, 2X, \"Vibration:\", 8X, \"Freq(cm-1)  = \", F7.2, "
                            "\" ;  Anharm. = \", F8.3)",
                            {MODE, v.We, v.Xe});
          },
          [&](const ClassicalRotor& r) {
            write_formatted(out,
                            "(I3, 2X, \"Classical Rotor:  I(Amu.A**2) = \", F8.3, \" ;  Sym. = \", I1, "
                            "\" ;  Dim. = \", I2, \" ;  B(cm-1) = \", F8.3)",
                            {MODE, r.I, r.sigma, r.dim, kBI / r.I});
          },
          [&](const QuantizedRotor& r) {
            write_formatted(out,
                            "(I3, 2X, \"Quantized Rotor:  I(Amu.A**2) = \", F8.3, \" ;  Sym. = \", I1, "
                            "\" ;  Dim. = \", I2, \" ;  B(cm-1) = \", F8.3)",
                            {MODE, r.I, r.sigma, r.dim, kBI / r.I});
          },
          [&](const KRotor& r) {
            write_formatted(out,
                            "(I3, 2X, \"K-Rotor:  I(Amu.A**2) = \", F8.3, \" ;  Sym. = \", I2, "
                            "\" ;  Quantum No. J = \", I2, \" ;  B(cm-1) = \", F7.3)",
                            {MODE, r.I, r.sigma, r.J, kBI / r.I});
          },
          [&](const ParticleInBox& b) {
            write_formatted(out, "(I3, 2X, \"Particle-in-Box:  Freq(cm-1)  = \", F7.2, \" ;  Dim. = \", I2)",
                            {MODE, b.a, b.dim});
          },
          [&](const SymmetricTop& t) {
            // Here both moments and both rotational constants are taken as stored; nothing is
            // recomputed.
            write_formatted(out,
                            "(I5, 2X, \"Symm-Top\", 2X, \"2D-Moment =\", F8.2, \" amua, B2 =\", F8.4, "
                            "\" cm-1  ;  1D-Moment =\", F8.2, \" amua, B1 =\", F8.4, \" cm-1\", 2X, "
                            "\";  Symm. No. = \", I1)",
                            {MODE, t.I2D, t.B2, t.I1D, t.B1, t.sigma});
          },
          [&](const SymmetricTorsion& t) {
            // The fold is the symmetry number the system uses: it is shown under both names.
            write_formatted(out,
                            "(I3, 2X, \"Hind.Rot\", 2X, \"Freq(har in cm-1)=\", F8.2, 2X, "
                            "\"Mom(amu.A**2)=\", F8.3, 2X, \"fold=\", I2, 2X, \"symm=\", I2, 2X, "
                            "\"B=\", F8.4, \" cm-1\", 2X, \"Uo=\", F7.1, \" cm-1\")",
                            {MODE, t.frequency, t.I, t.fold, t.fold, t.B, t.V0});
          },
          [&](const NonRigidTorsion& t) {
            // The rotor's symmetry number stands on this first record. The potential and the
            // rotational constant each carry a symmetry and a phase of their own, shown on the two
            // records below.
            write_formatted(out, "(I3, 2X, \"Non-Rigid HinRotor:\", 2X, \"Rotor symm. =\", I2)", {MODE, t.sigma});
            // Lays out one function as form, symmetry, phase and then its coefficients, however
            // many it has. The caller supplies the format because the two records differ only in
            // their labels, symmV and symmB.
            auto function_record = [&](const TorsionFunction& fn, const char* fmt) {
              std::vector<FmtValue> v{fixed_field(fn.form, 5), fn.symmetry, fn.phase};
              for (double c : fn.coefficients) v.emplace_back(c);
              write_formatted(out, fmt, v);
            };
            function_record(t.potential,
                            "(8X, A5, 1X, \" ; symmV =\", I2, 2X, \"; Phase(rad.) = \", F8.4, 2X, "
                            "\"; Coeff. =\", 20(F10.4, 1X))");
            function_record(t.rotational_constant,
                            "(8X, A5, 1X, \" ; symmB =\", I2, 2X, \"; Phase(rad.) = \", F8.4, 2X, "
                            "\"; Coeff. =\", 20(F10.4, 1X))");
          },
      },
      dof.model);
}

// Writes block by block, each to all files before the next begins, so every file has the same
// order: modes, separable degrees of freedom, parallel parameters, reaction.
void write_input_summary(const RunContext& ctx, const RunInput& in) {
  const std::vector<Channel> us = files(ctx);
  for (Channel c : us) write_mode_block(ctx.out(c), c, ctx.program(), in.modes, in.separable.count());
  // The degrees of freedom form the outer loop, which keeps them in input order within each file.
  for (const SeparableDof& dof : in.separable.dofs)
    for (Channel c : us) write_separable_summary(ctx.out(c), dof);
  for (Channel c : us) write_parallel_block(ctx.out(c), ctx, in.walk, in.options);
  // The profile decides, not the content of in.reaction: a program without a reaction coordinate
  // never shows it.
  if (ctx.program().reaction_coordinate)
    for (Channel c : us) write_reaction_block(ctx.out(c), in.reaction);
}

}  // namespace tq
