#pragma once
// Runs to export whose curves are known exactly: harmonic oscillators counted state by state
// on the grain grid (levels at whole multiples of the grain size), and a transition state with
// a tunnelling tail below its threshold. Plus the small readers the export tests share (the
// scratch directories and the file reader are those of the end-to-end tests).
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "apps/job_runner.h"
#include "export/export.h"

namespace tq_test {

// Exact state counts per grain of harmonic oscillators whose quanta are whole numbers of grains.
inline std::vector<double> harmonic_counts(const std::vector<int>& quanta, std::size_t n) {
  std::vector<double> t(n, 0.0);
  t[0] = 1.0;
  for (int q : quanta) {
    const std::size_t L = static_cast<std::size_t>(q);
    for (std::size_t i = L; i < n; ++i) t[i] += t[i - L];
  }
  return t;
}

// A stable molecule with the given per-grain counts (the coupled-mode counts are the same).
inline tq::ExportRun stable_run(const std::vector<double>& counts, double dE, const std::string& title = "HARM") {
  tq::ExportRun r;
  r.kind = tq::SpeciesKind::StableMolecule;
  r.program = "quorvelant";
  r.version = "1.0.0";
  r.title = title;
  r.comment = "harmonic test molecule";
  r.dE = dE;
  double s = 0.0;
  for (double c : counts) {
    r.density.push_back(c / dE);
    s += c;
    r.sum.push_back(s);
  }
  r.coupled = counts;
  r.zpe_coupled = 1234.5;
  r.zpe_total = 1300.25;
  r.symmetry = {{7, "ROT", 2}, {8, "KRO", 1}};
  r.thermo = tq::thermo_table(r.density, dE, 0.0, 0.0, r.kind);
  return r;
}

// A transition state on a grid of n grains of dE: N(E) a smoothed step at Vlow = min(Vf, Vr),
// with a tail below it that starts at exactly zero and passes through a subnormal value.
inline tq::ExportRun transition_run(std::size_t n = 400, double dE = 10.0, double Vf = 1234.5, double Vr = 2000.0) {
  tq::ExportRun r;
  r.kind = tq::SpeciesKind::TransitionState;
  r.program = "tallimor";
  r.version = "1.0.0";
  r.title = "TSX";
  r.dE = dE;
  r.Vf = Vf;
  r.Vr = Vr;
  const double vlow = Vf < Vr ? Vf : Vr;
  double prev = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double E = static_cast<double>(i) * dE;
    double N = 0.0;
    if (i == 1) N = 4e-320;  // subnormal
    if (i >= 2) N = (1.0 + (E > vlow ? (E - vlow) / 300.0 : 0.0)) / (1.0 + std::exp(-(E - vlow) / 40.0));
    if (N < prev) N = prev;
    r.sum.push_back(N);
    r.classical_sum.push_back(E > vlow ? 1.0 + (E - vlow) / 300.0 : 0.0);
    r.density.push_back((N - prev) / dE);
    r.coupled.push_back(0.5 * (N - prev));
    prev = N;
  }
  r.zpe_coupled = 4000.0;
  r.zpe_total = 4100.0;
  r.thermo = tq::thermo_table(r.density, dE, Vf, Vr, r.kind);
  return r;
}

inline std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// The whole text as a number, or false when any of it is not part of the number.
inline bool full_number(const std::string& s, double& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  v = std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size();
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

inline std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

inline const tq::ExportFile* find_file(const std::vector<tq::ExportFile>& files, const std::string& name) {
  for (const tq::ExportFile& f : files)
    if (f.name == name) return &f;
  return nullptr;
}

// A CSV file: the '#' lines above, the column names, the rows as numbers.
struct Csv {
  std::vector<std::string> header;
  std::vector<std::string> columns;
  std::vector<std::vector<double>> rows;
  std::vector<std::vector<std::string>> fields;
  bool numeric = true;  // every field of every row reads as a whole number (empty fields aside)
};

inline Csv read_csv(const std::string& text) {
  Csv c;
  bool named = false;
  for (const std::string& line : lines_of(text)) {
    if (!named && !line.empty() && line[0] == '#') {
      c.header.push_back(line);
      continue;
    }
    if (!named) {
      c.columns = split(line, ',');
      named = true;
      continue;
    }
    std::vector<std::string> f = split(line, ',');
    std::vector<double> v;
    for (const std::string& s : f) {
      double x = std::nan("");
      if (!s.empty() && !full_number(s, x)) c.numeric = false;
      v.push_back(x);
    }
    c.fields.push_back(f);
    c.rows.push_back(v);
  }
  return c;
}

inline bool header_has(const Csv& c, const std::string& piece) {
  for (const std::string& h : c.header)
    if (h.find(piece) != std::string::npos) return true;
  return false;
}

// A MESS data file: the pairs that read as two numbers.
struct Pairs {
  std::vector<double> E, v;
  bool bare = true;  // every line is exactly two whole numbers
};

inline Pairs read_pairs(const std::string& text) {
  Pairs p;
  for (const std::string& line : lines_of(text)) {
    std::vector<std::string> tok;
    for (const std::string& t : split(line, ' '))
      if (!t.empty()) tok.push_back(t);
    double a = 0.0, b = 0.0;
    if (tok.size() != 2 || !full_number(tok[0], a) || !full_number(tok[1], b)) {
      p.bare = false;
      continue;
    }
    p.E.push_back(a);
    p.v.push_back(b);
  }
  return p;
}

// The value of `keyword` in the Read block (the rest of its line up to a comment).
inline std::string keyword_value(const std::string& inp, const std::string& keyword) {
  for (const std::string& line : lines_of(inp)) {
    std::vector<std::string> tok;
    for (const std::string& t : split(line, ' '))
      if (!t.empty()) tok.push_back(t);
    if (tok.size() >= 2 && tok[0] == keyword) return tok[1];
  }
  return "";
}

// Writes the files below `dir`, creating the directories their names hold.
inline void write_files(const fs::path& dir, const std::vector<tq::ExportFile>& files) {
  for (const tq::ExportFile& f : files) {
    const fs::path p = dir / f.name;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << f.text;
  }
}

}  // namespace tq_test
