#include "export_steps.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <vector>

#include "common/banner.h"
#include "common/constants.h"
#include "common/render.h"
#include "common/text.h"
#include "export/export.h"
#include "export/file_writer.h"
#include "export/plots.h"
#include "results/replicas.h"
#include "separable/hindered.h"

namespace tq {

namespace {

constexpr double kScanStep = 0.0017453292519943296;  // pi/1800: the 0.1-degree scan of a torsion's potential
constexpr int kScanPoints = 3601;                    // 0 .. 360 degrees

// Grains 1..n of a per-grain curve as a plain list; grains beyond the curve hold nothing.
std::vector<double> first_grains(const Array1<double>& a, int n) {
  std::vector<double> v(static_cast<std::size_t>(std::max(n, 0)), 0.0);
  for (int i = 1; i <= n && i <= a.size(); ++i) v[static_cast<std::size_t>(i - 1)] = a(i);
  return v;
}

// The symmetry numbers the convolution divided into the counts, in input order. A K-rotor
// without an excited level in the grid (J = 0, or B above the grid's top) divides by nothing.
std::vector<AppliedSymmetry> applied_symmetry(const SeparableSet& separable, double dE, int N) {
  const double Emax = static_cast<double>(N - 1) * dE;
  std::vector<AppliedSymmetry> out;
  for (const SeparableDof& dof : separable.dofs) {
    auto add = [&](const char* type, int sigma) { out.push_back({dof.label, type, sigma}); };
    std::visit(
        Overloaded{[&](const ClassicalRotor& r) { add("classical rotor", r.sigma); },
                   [&](const QuantizedRotor& r) { add("quantized rotor", r.sigma); },
                   [&](const KRotor& r) {
                     if (r.J > 0 && std::sqrt(Emax / (kBI / r.I)) >= 1.0) add("K-rotor", r.sigma);
                   },
                   [&](const SymmetricTop& t) { add("symmetric top", t.sigma); },
                   [&](const SymmetricTorsion& t) { add("hindered rotor", t.fold); },
                   [&](const NonRigidTorsion& t) { add("non-rigid hindered rotor", t.sigma); }, [](const auto&) {}},
        dof.model);
  }
  return out;
}

// A torsion's potential over the angle, on the energy scale of its levels (above the minimum of
// the solver's 0.1-degree scan, sampled at the same angles), and the levels that were folded.
TorsionPicture torsion_picture(const RunContext& quiet, const SeparableDof& dof, const TorsionFold& fold) {
  double B0 = 0.0;
  const TorsionFunctions fn = std::holds_alternative<SymmetricTorsion>(dof.model)
                                  ? torsion_functions(std::get<SymmetricTorsion>(dof.model), B0)
                                  : torsion_functions(quiet, std::get<NonRigidTorsion>(dof.model), B0);
  const int form = potential_form(fn.Vtype);
  TorsionPicture p;
  p.label = std::to_string(dof.label) +
            (std::holds_alternative<SymmetricTorsion>(dof.model) ? " hindered rotor" : " non-rigid hindered rotor");
  double Vmin = std::numeric_limits<double>::infinity();
  for (int j = 0; j < kScanPoints; ++j) {
    const double v = torsion_potential(form, fn.Vc, fn.NVV, fn.NGV, fn.Phav + static_cast<double>(j) * kScanStep);
    p.angle_deg.push_back(0.1 * static_cast<double>(j));
    p.potential.push_back(v);
    Vmin = std::min(Vmin, v);
  }
  for (double& v : p.potential) v -= Vmin;
  p.levels = fold.levels;
  return p;
}

// N(E) without tunnelling: every state of the coupled modes counts fully once its grain's mean
// energy lies below the energy above the threshold (the classical step of a reaction coordinate
// without a frequency), convolved like the final curve. Computed on a quiet context so that the
// run's records appear once; empty (with a console line) when it cannot be computed.
std::vector<double> classical_sum(const RunContext& ctx, const ExportSources& s, int n) {
  const RunContext quiet = quiet_context(ctx);
  const GrainGrid& grid = s.layout->grid;
  try {
    Array1<double> no_frequency;
    allocate_or_stop(quiet, "classical", [&] { no_frequency.assign(s.joined->counts.size(), 0.0); });
    const CrpCurve step = accumulate_crp(quiet, *s.reaction, grid.dE, grid.ngrains, s.joined->counts, no_frequency,
                                         s.joined->mean_energy);
    const ConvolvedCounts c =
        convolve_separable(quiet, s.input->separable, s.input->modes.zpe, grid.dE, grid.ngrains, step.increments);
    return first_grains(state_tables(quiet, grid.dE, grid.ngrains, c.counts).sum, n);
  } catch (const RunStop&) {
    write_records(ctx, Channel::console, {{"N(E) without tunnelling could not be computed; it is left out"}});
    return {};
  }
}

// Each window's place in the layout and, from a walk, its ln g and its stages.
std::vector<WindowFigures> window_figures(const WindowLayout& layout, const WalkFigures* figures) {
  std::vector<WindowFigures> out;
  for (int w = 1; w <= layout.nwind(); ++w) {
    const EnergyWindow& win = layout.window(w);
    WindowFigures f;
    f.window = w;
    f.lowbound = win.lowbound;
    f.upbound = win.upbound;
    f.own_grains = win.ngrains_per_chunk;
    f.overlap_grains = win.ngrains_to_add;
    out.push_back(f);
  }
  if (figures == nullptr) return out;
  for (const WindowResult& r : figures->windows) {
    if (r.w < 1 || r.w > layout.nwind()) continue;
    std::vector<double>& lng = out[static_cast<std::size_t>(r.w - 1)].ln_g;
    for (int k = 1; k <= r.relative_counts.size(); ++k) {
      const double t = r.relative_counts(k);
      lng.push_back(t > 0.0 ? std::log(t) : std::numeric_limits<double>::quiet_NaN());
    }
  }
  for (const WindowStages& ws : figures->stages) {
    if (ws.w < 1 || ws.w > layout.nwind()) continue;
    double before = 0.0;
    for (const StageFigure& f : ws.stages) {
      out[static_cast<std::size_t>(ws.w - 1)].stages.push_back({f.stage, f.steps, f.seconds - before, f.seconds});
      before = f.seconds;
    }
  }
  return out;
}

std::vector<double> values_of(const Array1<double>& a) { return first_grains(a, a.size()); }

LogSpread spread_of(const LogStatistics& s) { return {values_of(s.mean), values_of(s.sd), values_of(s.sem)}; }

// The spread of the replicas' results over the rows the exports hold: the grains of the curve
// and the rows of the thermal table (each replica's table evaluated as the walk's own is).
ReplicaSpread replica_spread(const std::vector<StateTables>& tables, int n, int summed, const ExportRun& run) {
  ReplicaSpread rs;
  rs.replicas = static_cast<int>(tables.size());
  std::vector<const Array1<double>*> density, sum;
  for (const StateTables& t : tables) {
    density.push_back(&t.density);
    sum.push_back(&t.sum);
  }
  rs.density = spread_of(log_statistics(density, n));
  rs.sum = spread_of(log_statistics(sum, n));
  const int rows = static_cast<int>(run.thermo.size());
  std::vector<Array1<double>> q(tables.size()), c(tables.size()), h(tables.size()), e(tables.size());
  std::vector<const Array1<double>*> pq, pc, ph, pe;
  for (std::size_t r = 0; r < tables.size(); ++r) {
    const std::vector<ThermoRow> t =
        r == 0 ? run.thermo : thermo_table(first_grains(tables[r].density, summed), run.dE, run.Vf, run.Vr, run.kind);
    for (Array1<double>* a : {&q[r], &c[r], &h[r], &e[r]}) a->assign(rows);
    for (int j = 1; j <= rows; ++j) {
      const ThermoRow& row = t[static_cast<std::size_t>(j - 1)];
      q[r](j) = row.Q;
      c[r](j) = row.C;
      h[r](j) = row.H;
      e[r](j) = row.S;
    }
    pq.push_back(&q[r]);
    pc.push_back(&c[r]);
    ph.push_back(&h[r]);
    pe.push_back(&e[r]);
  }
  rs.Q = spread_of(log_statistics(pq, rows));
  rs.C = spread_of(log_statistics(pc, rows));
  rs.H = spread_of(log_statistics(ph, rows));
  rs.S = spread_of(log_statistics(pe, rows));
  return rs;
}

ExportRun export_record(const RunContext& ctx, const CommandLine& options, const ExportSources& s) {
  const RunInput& in = *s.input;
  const GrainGrid& grid = s.layout->grid;
  const bool ts = s.reaction != nullptr;
  // The grains of the report's table, E = 0 .. Emax2; the partition function sums one grain
  // more in the transition-state program.
  const int n = grid.ngrains - 1;
  ExportRun run;
  run.kind = ts ? SpeciesKind::TransitionState : SpeciesKind::StableMolecule;
  run.program = std::string(ctx.program().name);
  run.version = version_text();
  run.title = title_stem(in.text);
  run.comment = trimmed(in.text.comment1);
  run.dE = grid.dE;
  run.density = first_grains(s.tables->density, n);
  run.sum = first_grains(s.tables->sum, n);
  run.coupled = first_grains(ts ? s.crp->increments : s.joined->counts, n);
  if (ts) {
    run.Vf = s.reaction->Vf;
    run.Vr = s.reaction->Vr;
    if (options.plot || options.exports.csv) run.classical_sum = classical_sum(ctx, s, n);
  }
  run.zpe_coupled = in.modes.zpe;
  run.zpe_total = s.convolved->total_zpe;
  run.symmetry = applied_symmetry(in.separable, grid.dE, s.convolved->counts.size());
  const std::vector<double> summed = first_grains(s.tables->density, ts ? grid.ngrains : n);
  run.thermo = thermo_table(summed, grid.dE, run.Vf, run.Vr, run.kind);
  if (s.replicas != nullptr && s.replicas->size() > 1)
    run.replicas = replica_spread(*s.replicas, n, ts ? grid.ngrains : n, run);
  run.windows = window_figures(*s.layout, s.figures);
  if (options.plot) {
    const RunContext quiet = quiet_context(ctx);
    std::size_t k = 0;
    for (const SeparableDof& dof : in.separable.dofs)
      if ((std::holds_alternative<SymmetricTorsion>(dof.model) || std::holds_alternative<NonRigidTorsion>(dof.model)) &&
          k < s.convolved->torsions.size())
        run.torsions.push_back(torsion_picture(quiet, dof, s.convolved->torsions[k++]));
  }
  return run;
}

std::string names_of(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

}  // namespace

bool wants_walk_figures(const CommandLine& options) { return options.plot || options.exports.csv; }

void check_export_title(const RunContext& ctx, const std::string& stem, const CommandLine& options) {
  const std::string problem = export_title_problem(stem, options.exports, options.plot);
  if (!problem.empty()) stop_every_rank(ctx, {Channel::console}, {{std::string(ctx.program().name) + ": " + problem}});
}

void write_exports(RunContext& ctx, const CommandLine& options, const ExportSources& sources) {
  if (ctx.rank != 0 || (!options.exports.any() && !options.plot)) return;
  const ExportRun run = export_record(ctx, options, sources);
  std::vector<Record> problems;
  if (options.exports.any()) {
    const ExportResult files = export_formats(run, options.exports);
    if (!files.ok()) problems.push_back({"--export: " + files.error});
    std::vector<std::string> written;
    for (const std::string& p : write_export_files(files.files, &written))
      problems.push_back({"--export: cannot write " + p});
    if (!written.empty()) write_records(ctx, Channel::console, {{"--export: wrote " + names_of(written)}});
  }
  if (options.plot) {
    const PlotFiles plots = export_plots(run);
    if (!plots.ok()) problems.push_back({"--plot: " + plots.error});
    std::vector<std::string> failed;
    if (plots.ok()) failed = remove_stale_plot_files(plots);
    for (const std::string& p : write_export_files(plots.files)) failed.push_back(p);
    for (const std::string& p : failed) problems.push_back({"--plot: cannot write " + p});
    if (plots.ok() && failed.empty()) {
      write_records(ctx, Channel::console,
                    {{"--plot: wrote the data and scripts of the pictures in " + plots.directory + "/"}});
      // gnuplot runs in child processes, which are started only once the job has ended.
      ctx.after_job = [directory = plots.directory, scripts = plots.scripts] {
        const RenderReport report = render_plots(directory, scripts);
        std::cout << " --plot: " << report.message << std::endl;
        return report.ok || !report.gnuplot_found ? 0 : 1;
      };
    }
  }
  if (!problems.empty()) stop_this_rank(ctx, {Channel::console}, problems);
}

}  // namespace tq
