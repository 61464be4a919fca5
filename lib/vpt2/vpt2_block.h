#pragma once
// What a VPT2 calculation printed, as one reader of its program found it: the modes in the
// program's own order with their harmonic frequencies and printed fundamentals, the x matrix of
// the energy expression E = sum w_i (v_i + 1/2) + sum_{i<=j} x_ij (v_i + 1/2)(v_j + 1/2), and the
// zero-point energy. The readers of the programs fill it (vpt2/readers.h).
#include <optional>
#include <string>
#include <vector>

namespace tq::vpt2 {

enum class Program { Gaussian, Orca, Cfour };

// The program's name as the console shows it ("Gaussian", "ORCA", "CFOUR").
const char* program_name(Program p);

// A square symmetric matrix, 0-based.
struct SymmetricMatrix {
  int n = 0;
  std::vector<double> v;
  explicit SymmetricMatrix(int size = 0)
      : n(size), v(static_cast<std::size_t>(size) * static_cast<std::size_t>(size)) {}
  double operator()(int i, int j) const { return v[static_cast<std::size_t>(i * n + j)]; }
  void set(int i, int j, double x) {
    v[static_cast<std::size_t>(i * n + j)] = x;
    v[static_cast<std::size_t>(j * n + i)] = x;
  }
};

// One vibrational mode, as the program numbers it in its VPT2 tables.
struct SourceMode {
  int number = 0;      // the program's number of the mode in its VPT2 tables
  std::string also;    // where another table of the file numbers it otherwise ("" when not)
  double omega = 0.0;  // harmonic frequency, cm-1: its magnitude for the imaginary mode
  bool imaginary = false;
  std::string omega_text;                     // as printed, e.g. "-1020.0226" or "1890.0000i"
  std::optional<double> printed_fundamental;  // the program's 0->1 value on the footing it prints
  // A mode the program lists in resonance: the value it compares against is its deperturbed one
  // (printed_fundamental then holds it) and `after_resonance` its value after the treatment of
  // the resonance, when it prints one.
  bool resonance = false;
  std::optional<double> after_resonance;
};

// The zero-point energy the program printed, brought to the footing of the x matrix where the
// program prints the terms that the matrix does not hold.
struct PrintedZeroPoint {
  std::optional<double> value;  // cm-1, on the footing of sum w/2 + sum x/4; none when not printed
  bool comparable = false;      // whether `value` stands on that footing for sure
  std::string what;             // how `value` was formed from the printed lines, or why it is not compared
};

struct Vpt2Block {
  Program program = Program::Gaussian;
  std::string program_text;        // program and version, e.g. "Gaussian 16 C.02"
  std::string method;              // the route or keyword line of the calculation, "" when not found
  std::string source;              // the file's name as given
  std::string heading;             // the block's heading as printed
  int line = 0;                    // of the heading
  int job = 1, jobs = 1;           // which VPT2 block of the file this is, of how many
  std::vector<std::string> notes;  // what the reader tells the user about its choices

  std::vector<SourceMode> modes;  // in the program's order
  // x(i, j) of the energy expression in the order of `modes`. A coupling with the imaginary mode
  // F holds XI = i X(k,F), the real coefficient of i that the input takes ("GAUSSIAN style"):
  // the reader converts a program that prints X(k,F) as an imaginary number a i to XI = -a.
  SymmetricMatrix x;
  // How the program printed the couplings with the imaginary mode: as the real numbers XI
  // (true: Gaussian) or as imaginary numbers X(k,F) = -XI i (false: CFOUR).
  bool couplings_printed_real = true;
  // The program's printed fundamentals of the real modes of a transition state add 1/2 XI(k)
  // (Gaussian), or stand on the footing of the real modes alone (false).
  bool fundamentals_add_half_coupling = false;
  // Gaussian's printed 0->1 value of the imaginary mode, -wF + 2 xFF + 1/2 sum XI(k) on its
  // footing of a real mode of frequency -wF.
  std::optional<double> imaginary_fundamental;

  PrintedZeroPoint zero_point;

  // The index in `modes` of the imaginary mode, if there is one.
  std::optional<int> imaginary_mode() const {
    for (std::size_t k = 0; k < modes.size(); ++k)
      if (modes[k].imaginary) return static_cast<int>(k);
    return std::nullopt;
  }
};

}  // namespace tq::vpt2
