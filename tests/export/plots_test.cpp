// The pictures: every script reads only data files written beside it; with gnuplot on the
// search path they draw valid PNG and SVG files; without it the data and scripts stay and the
// message says how to draw them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "common/render.h"
#include "export/export.h"
#include "export/plots.h"
#include "export_fixtures.h"

namespace tq {
namespace {

using namespace tq_test;

// A transition state with every optional part: classical N(E), windows, stages, two torsions.
ExportRun full_transition_run() {
  // The 2500 given here is the energy at which the test of crp.gp looks for the threshold arrow.
  ExportRun run = transition_run(600, 10.0, 2500.0, 3000.0);
  for (int w = 1; w <= 3; ++w) {
    WindowFigures c;
    c.window = w;
    // Windows start 2000 apart but span 2300, so neighbours share 300: window 1 covers 0 to 2300
    // and window 2 covers 2000 to 4300. In grains of 10 that is 200 of its own plus 30 shared,
    // hence the 230 values of ln_g below.
    c.lowbound = 2000.0 * (w - 1);
    c.upbound = c.lowbound + 2300.0;
    c.own_grains = 200;
    c.overlap_grains = 30;
    // The first three values are nan, so the writer also meets grains that have no ln g.
    for (int j = 0; j < 230; ++j) c.ln_g.push_back(j < 3 ? std::nan("") : 0.01 * j * j / (w + 1.0));
    // The last figure is the running sum of the third: 0.1 + 0.2 + ... + 0.1 s = 0.05 s (s + 1),
    // which is 23.1 at stage 21.
    for (int s = 1; s <= 21; ++s) c.stages.push_back({s, 40000LL * s * w, 0.1 * s, 0.05 * s * (s + 1)});
    run.windows.push_back(c);
  }
  for (int k = 0; k < 2; ++k) {
    TorsionPicture t;
    t.label = k == 0 ? "9 HRB" : "10 HRD";
    // Both ends are included, 361 points, so the curve closes on itself at 360 degrees.
    for (int i = 0; i <= 360; ++i) {
      const double a = static_cast<double>(i);
      t.angle_deg.push_back(a);
      // The first torsion has three wells, with tops of 1000 at 60, 180 and 300 degrees. The
      // second is flat at zero, so its picture cannot take an energy range from the potential.
      t.potential.push_back(k == 0 ? 500.0 * (1.0 - std::cos(3.0 * a * M_PI / 180.0)) : 0.0);
    }
    // Levels run on past the barrier: of the first torsion's 40, those up to v = 6 (980) lie below
    // its top of 1000 and the rest above. The second torsion's rise as v squared, up to 7605.
    for (int v = 0; v < 40; ++v) t.levels.push_back(k == 0 ? 80.0 + 150.0 * v : 5.0 * v * v);
    run.torsions.push_back(t);
  }
  return run;
}

// The names keep their directory prefix, so lookups must add p.directory and a slash.
std::set<std::string> names_in(const PlotFiles& p) {
  std::set<std::string> out;
  for (const ExportFile& f : p.files) out.insert(f.name);
  return out;
}

TEST(Plots, ScriptsReadOnlyTheDataWrittenBesideThem) {
  struct Case {
    ExportRun run;
    std::vector<std::string> scripts;
  };
  // The script lists are compared in order as well as content. The stable run has no transition
  // state, torsions, windows or stages, so only two scripts may appear for it.
  const Case cases[] = {
      {full_transition_run(),
       {"states.gp", "crp.gp", "thermo.gp", "torsion_1.gp", "torsion_2.gp", "windows.gp", "stages.gp"}},
      {stable_run(harmonic_counts({160, 370, 380}, 2001), 10.0), {"states.gp", "thermo.gp"}},
  };
  for (const Case& c : cases) {
    const PlotFiles p = export_plots(c.run);
    ASSERT_TRUE(p.ok()) << p.error;
    EXPECT_EQ(p.directory, c.run.title + ".plot");
    EXPECT_EQ(p.scripts, c.scripts);
    // Each script draws one PNG and one SVG, so seven scripts must announce 14 pictures.
    EXPECT_EQ(p.pictures.size(), 2 * c.scripts.size());
    const std::set<std::string> names = names_in(p);
    // rfind with start 0 can match only at the beginning, which makes this a test for the prefix.
    for (const ExportFile& f : p.files) EXPECT_EQ(f.name.rfind(p.directory + "/", 0), 0u) << f.name;
    for (const std::string& s : c.scripts) {
      // This has to stop the test on a missing script, because the next line dereferences what
      // find_file returns.
      ASSERT_TRUE(names.count(p.directory + "/" + s)) << s;
      const std::string& text = find_file(p.files, p.directory + "/" + s)->text;
      // Every quoted name ending in .dat is a data file of the set; nothing leaves the directory.
      for (std::size_t q = text.find(".dat\""); q != std::string::npos; q = text.find(".dat\"", q + 1)) {
        // q stands on the dot of .dat, so searching backwards from it finds the opening quote of
        // the same name.
        const std::size_t open = text.rfind('"', q);
        // For "states.dat" with its opening quote at 0, q is 7 and the length is 7 + 4 - 0 - 1 =
        // 10, the name without its quotes.
        const std::string data = text.substr(open + 1, q + 4 - open - 1);
        EXPECT_TRUE(names.count(p.directory + "/" + data)) << s << " reads " << data;
        EXPECT_EQ(data.find('/'), std::string::npos) << data;
      }
      const std::string stem = s.substr(0, s.size() - 3);
      // The extension is a gnuplot variable joined to the stem, which lets one script serve both
      // terminals.
      EXPECT_NE(text.find("set output \"" + stem + ".\".ext"), std::string::npos) << s;
      EXPECT_NE(text.find("pngcairo"), std::string::npos);
      EXPECT_NE(text.find("terminal svg"), std::string::npos);
    }
  }
}

TEST(Plots, TruncatedTemperaturesAreShadedAndTheThresholdMarked) {
  const PlotFiles p = export_plots(full_transition_run());
  ASSERT_TRUE(p.ok());
  const std::string& thermo = find_file(p.files, "TSX.plot/thermo.gp")->text;
  EXPECT_NE(thermo.find("rect from"), std::string::npos);
  EXPECT_NE(thermo.find("shaded: the top of the grid truncates Q"), std::string::npos);
  const std::string& crp = find_file(p.files, "TSX.plot/crp.gp")->text;
  // Graph coordinates run from 0 to 1 over the plot's height, so the arrow spans the picture
  // whatever the range of N(E).
  EXPECT_NE(crp.find("set arrow 1 from 2500, graph 0 to 2500, graph 1"), std::string::npos);
  EXPECT_NE(crp.find("without tunnelling"), std::string::npos);
  const std::string& windows = find_file(p.files, "TSX.plot/windows.gp")->text;
  // The shaded bands are the overlaps: each begins where the later window starts and ends where
  // the earlier one stops, 2000 to 2300 and then 4000 to 4300.
  EXPECT_NE(windows.find("rect from 2000, graph 0 to 2300, graph 1"), std::string::npos);
  EXPECT_NE(windows.find("rect from 4000, graph 0 to 4300, graph 1"), std::string::npos);
}

TEST(Plots, GnuplotDrawsValidPngAndSvgPictures) {
  const char* env = std::getenv("PATH");
  const std::string path = env ? env : "";
  if (find_program("gnuplot", path).empty()) GTEST_SKIP() << "gnuplot is not on PATH";
  for (const ExportRun& run : {full_transition_run(), stable_run(harmonic_counts({160, 370, 380}, 2001), 10.0)}) {
    const fs::path dir = scratch_dir("draw-" + run.title);
    const PlotFiles p = export_plots(run);
    ASSERT_TRUE(p.ok());
    write_files(dir, p.files);
    const RenderReport rep = render_plots((dir / p.directory).string(), p.scripts, path, 120);
    EXPECT_TRUE(rep.gnuplot_found);
    EXPECT_TRUE(rep.ok) << rep.message;
    // Picture names are relative to the plot directory, unlike the names in p.files, which already
    // contain it.
    for (const std::string& pic : p.pictures) {
      const fs::path f = dir / p.directory / pic;
      ASSERT_TRUE(fs::exists(f)) << pic << "\n" << rep.message;
      const std::string bytes = read_file(f);
      EXPECT_GT(bytes.size(), 2000u) << pic;
      if (pic.ends_with(".png")) {
        EXPECT_EQ(bytes.substr(0, 4), "\x89PNG") << pic;
      } else {
        EXPECT_NE(bytes.find("<svg"), std::string::npos) << pic;
        // The closing tag is checked as well because an SVG cut short would still contain the
        // opening one.
        EXPECT_NE(bytes.find("</svg>"), std::string::npos) << pic;
      }
    }
    fs::remove_all(dir);
  }
}

TEST(Plots, WithoutGnuplotTheDataStayAndTheMessageSaysHowToDraw) {
  const fs::path dir = scratch_dir("no gnuplot");  // a blank, quoted in the message
  // An empty directory as the whole search path hides a gnuplot installed on the machine.
  const fs::path empty_bin = scratch_dir("empty-bin");
  const ExportRun run = full_transition_run();
  const PlotFiles p = export_plots(run);
  ASSERT_TRUE(p.ok());
  write_files(dir, p.files);
  const std::string where = (dir / p.directory).string();
  const RenderReport rep = render_plots(where, p.scripts, empty_bin.string(), 120);
  EXPECT_FALSE(rep.gnuplot_found);
  EXPECT_FALSE(rep.ok);
  EXPECT_NE(rep.message.find("gnuplot was not found"), std::string::npos) << rep.message;
  // The single quotes keep the blank in the directory name from splitting the cd argument when the
  // command is pasted into a shell.
  EXPECT_NE(rep.message.find("cd '" + where + "' && for f in *.gp; do gnuplot \"$f\"; done"), std::string::npos)
      << rep.message;
  for (const ExportFile& f : p.files) EXPECT_TRUE(fs::exists(dir / f.name)) << f.name;
  for (const std::string& pic : p.pictures) EXPECT_FALSE(fs::exists(dir / p.directory / pic)) << pic;
  fs::remove_all(dir);
  fs::remove_all(empty_bin);
}

TEST(Plots, RendererReportsAFailingScriptAndFindsOnlyExecutables) {
  const fs::path bin = scratch_dir("fake-bin");
  const fs::path work = scratch_dir("fake-work");
  // A stand-in "gnuplot" that fails with a message, and a non-executable one earlier on the path.
  const fs::path plain = scratch_dir("plain-bin");
  {
    // The temporary stream closes at the end of this statement and leaves a file without execute
    // permission. The second stream closes with the block, so the script is complete on disk
    // before it is run.
    std::ofstream(plain / "gnuplot") << "not a program\n";
    std::ofstream f(bin / "gnuplot");
    // The loop leaves the last argument in $last, so the message also shows that the script name
    // is passed last.
    f << "#!/bin/sh\nfor a; do last=$a; done\necho \"line 3: undefined variable in $last\" >&2\nexit 1\n";
  }
  chmod((bin / "gnuplot").c_str(), 0755);
  const std::string path = plain.string() + ":" + bin.string();
  // The plain file comes first on the path and must be passed over, not end the search.
  EXPECT_EQ(find_program("gnuplot", path), (bin / "gnuplot").string());
  EXPECT_EQ(find_program("gnuplot", plain.string()), "");
  EXPECT_EQ(find_program("../gnuplot", path), "");
  const RenderReport rep = render_plots(work.string(), {"states.gp"}, path, 60);
  EXPECT_TRUE(rep.gnuplot_found);
  EXPECT_FALSE(rep.ok);
  // The expected text joins the script, its exit status and what the program wrote to standard
  // error.
  EXPECT_NE(rep.message.find("gnuplot states.gp: exit status 1: line 3: undefined variable in states.gp"),
            std::string::npos)
      << rep.message;
  fs::remove_all(bin);
  fs::remove_all(work);
  fs::remove_all(plain);
}

// A picture reaches its name only whole: gnuplot ends with status 0 also when the disk fills
// under a picture, and it would write through a link at a picture's name.
TEST(Plots, PicturesReachTheirNamesWholeAndNeverThroughALink) {
  const fs::path bin = scratch_dir("fake-gnuplot");
  // Writes what its first argument after -e asks into the temporaries the renderer made.
  const std::string whole_png = "printf '\\211PNG....\\0\\0\\0\\0IEND\\256B`\\202' > states.png.tmp\n";
  // The doubled backslashes leave single ones in the shell script, where printf turns them into
  // line breaks.
  const std::string whole_svg = "printf '<svg>\\n</svg>\\n' > states.svg.tmp\n";
  struct Case {
    const char* what;
    std::string body;  // the stand-in's commands
    bool ok;
    const char* message;  // part of the message when not ok
  };
  // The last case writes no SVG at all, so that temporary stays empty.
  const Case cases[] = {
      {"both whole", whole_png + whole_svg, true, ""},
      {"a PNG cut short", "printf '\\211PNG....' > states.png.tmp\n" + whole_svg, false,
       "states.png could not be drawn whole"},
      {"an empty SVG", whole_png, false, "states.svg could not be drawn whole"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path work = scratch_dir(std::string("pictures ") + c.what);
    {
      std::ofstream f(bin / "gnuplot");
      f << "#!/bin/sh\n" << c.body << "exit 0\n";
    }
    chmod((bin / "gnuplot").c_str(), 0755);
    // An older picture under the final name shows whether a failed drawing replaces it.
    write_file(work / "states.png", "picture of the run before");
    const RenderReport rep = render_plots(work.string(), {"states.gp"}, bin.string(), 60);
    EXPECT_EQ(rep.ok, c.ok) << rep.message;
    if (c.ok) {
      EXPECT_NE(read_file(work / "states.png").find("IEND"), std::string::npos);
      EXPECT_NE(read_file(work / "states.svg").find("</svg>"), std::string::npos);
    } else {
      EXPECT_NE(rep.message.find(c.message), std::string::npos) << rep.message;
      // This holds even in the case where the new PNG was whole and only the SVG was empty: one
      // bad picture keeps the script's other one from being renamed.
      EXPECT_EQ(read_file(work / "states.png"), "picture of the run before");
    }
    // The temporaries must be gone after success and failure alike.
    EXPECT_FALSE(fs::exists(work / "states.png.tmp"));
    EXPECT_FALSE(fs::exists(work / "states.svg.tmp"));
    fs::remove_all(work);
  }
  // A link at a picture's name is left as it is, and its target is not written.
  const fs::path work = scratch_dir("pictures link");
  const fs::path outside = scratch_dir("pictures outside");
  write_file(outside / "precious", "precious\n");
  fs::create_symlink(outside / "precious", work / "states.svg");
  const RenderReport rep = render_plots(work.string(), {"states.gp"}, bin.string(), 60);
  EXPECT_FALSE(rep.ok);
  EXPECT_NE(rep.message.find("states.svg is a symbolic link"), std::string::npos) << rep.message;
  EXPECT_EQ(read_file(outside / "precious"), "precious\n");
  EXPECT_TRUE(fs::is_symlink(work / "states.svg"));
  fs::remove_all(bin);
  fs::remove_all(work);
  fs::remove_all(outside);
}

// The directory of the pictures holds this run's files alone: the files of ours that a run before
// wrote and this one does not are removed; links and files of other names stay.
TEST(Plots, FilesOfARunBeforeAreRemoved) {
  // Any torsion number counts, with one digit or more, and so does a temporary left by an
  // interrupted drawing.
  for (const char* name :
       {"windows.png", "stages.gp", "replicas_thermo.dat", "torsion_3.svg", "torsion_12_levels.dat", "states.png.tmp"})
    EXPECT_TRUE(plot_file_name(name)) << name;
  // Near misses: a foreign prefix, a torsion without a number or with a letter for it, another
  // extension, and none.
  for (const char* name : {"my_states.gp", "torsion_.dat", "torsion_x.png", "states.txt", "notes", "states"})
    EXPECT_FALSE(plot_file_name(name)) << name;
}

TEST(Plots, ATorsionWithoutAnglesIsRefused) {
  ExportRun run = full_transition_run();
  // The second torsion now has 360 angles for 361 potential values, while the first stays valid.
  run.torsions[1].angle_deg.pop_back();
  const PlotFiles p = export_plots(run);
  EXPECT_FALSE(p.ok());
  EXPECT_NE(p.error.find("10 HRD"), std::string::npos) << p.error;
  // One bad torsion refuses the whole export, so a caller never gets a partial set of files to
  // write.
  EXPECT_TRUE(p.files.empty());
}

}  // namespace
}  // namespace tq
