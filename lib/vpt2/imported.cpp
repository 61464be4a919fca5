/*
 * Turns a parsed VPT2 block into the modes, matrix and couplings of the input, then recomputes
 * fundamentals and zero-point energy from them to set against the printed values. order_modes runs
 * first; its source list leads from each new position back to the block, and check_import follows
 * it to fetch the printed value, so both need the same block. passes() folds the resulting flags
 * into one verdict.
 */
#include "vpt2/imported.h"

#include <algorithm>
#include <cmath>

namespace tq::vpt2 {

ImportedModes order_modes(const Vpt2Block& b) {
  ImportedModes m;
  const auto f = b.imaginary_mode();
  for (int k = 0; k < static_cast<int>(b.modes.size()); ++k)
    if (!f || k != *f) m.source.push_back(k);
  // Sorting indices lets one list permute omega, x and XI alike: omegas 500, 1600, 900 give source
  // 1, 2, 0, so x(1,0) is read from b.x(2,1).
  std::stable_sort(m.source.begin(), m.source.end(), [&](int a, int c) {
    return b.modes[static_cast<std::size_t>(a)].omega > b.modes[static_cast<std::size_t>(c)].omega;
  });
  const int n = m.n();
  m.x = SymmetricMatrix(n);
  for (int i = 0; i < n; ++i) {
    m.omega.push_back(b.modes[static_cast<std::size_t>(m.source[static_cast<std::size_t>(i)])].omega);
    for (int j = 0; j <= i; ++j)
      m.x.set(i, j, b.x(m.source[static_cast<std::size_t>(i)], m.source[static_cast<std::size_t>(j)]));
  }
  if (f) {
    m.reaction_source = *f;
    m.wF = b.modes[static_cast<std::size_t>(*f)].omega;
    m.xFF = b.x(*f, *f);
    for (int i = 0; i < n; ++i) m.XI.push_back(b.x(m.source[static_cast<std::size_t>(i)], *f));
  }
  return m;
}

// A value that was not printed leaves its flag false, so a block with nothing to compare passes.
bool ImportCheck::passes() const {
  if (zero_point_exceeds) return false;
  if (reaction && reaction->exceeds) return false;
  for (const FundamentalCheck& c : modes)
    if (c.exceeds) return false;
  return true;
}

ImportCheck check_import(const Vpt2Block& b, const ImportedModes& m, double tolerance) {
  ImportCheck c;
  c.tolerance = tolerance;
  const int n = m.n();
  auto note_difference = [&](FundamentalCheck& f, int where) {
    if (!f.printed) return;
    f.difference = f.on_footing - *f.printed;
    // The negated comparison makes a NaN difference count as exceeding, which a plain > would let
    // through.
    f.exceeds = !(std::fabs(*f.difference) <= tolerance);
    if (c.largest_mode < 0 || std::fabs(*f.difference) > c.largest) {
      c.largest = std::fabs(*f.difference);
      c.largest_mode = where;
    }
  };
  // The sums in the order of the programs' own input summary, so that the values agree to the
  // last bit with its "0-1_Fund." column and its zero-point energy.
  for (int i = 0; i < n; ++i) {
    double s = 0.0;
    for (int j = 0; j < n; ++j)
      if (j != i) s += m.x(i, j);
    FundamentalCheck f;
    f.mode = i + 1;
    // With omega 1000, x_ii -5 and s -8 this gives 1000 - 10 - 4 = 986; a coupling XI of 6 then
    // puts on_footing at 989.
    f.recomputed = m.omega[static_cast<std::size_t>(i)] + 2.0 * m.x(i, i) + 0.5 * s;
    f.on_footing = f.recomputed;
    if (m.reaction_source && b.fundamentals_add_half_coupling)
      f.on_footing = f.recomputed + 0.5 * m.XI[static_cast<std::size_t>(i)];
    const SourceMode& src = b.modes[static_cast<std::size_t>(m.source[static_cast<std::size_t>(i)])];
    f.printed = src.printed_fundamental;
    f.resonance = src.resonance;
    note_difference(f, i + 1);
    c.modes.push_back(f);
  }
  double zpe = 0.0;
  for (int i = 0; i < n; ++i) {
    zpe += 0.5 * m.omega[static_cast<std::size_t>(i)];
    for (int j = 0; j <= i; ++j) zpe += 0.25 * m.x(j, i);
  }
  c.zero_point = zpe;
  if (b.zero_point.value && b.zero_point.comparable) {
    c.zero_point_difference = zpe - *b.zero_point.value;
    c.zero_point_exceeds = !(std::fabs(*c.zero_point_difference) <= tolerance);
  }
  if (m.reaction_source) {
    double half = 0.0;
    for (double xi : m.XI) half += 0.5 * xi;
    c.barrier_frequency = m.wF - half;
    if (b.imaginary_fundamental) {
      FundamentalCheck f;
      f.mode = 0;
      // With wF 1500, xFF -20 and half 5 this gives -1535, negative like the printed value, and
      // the barrier frequency is 1495.
      f.recomputed = -m.wF + 2.0 * m.xFF + half;
      f.on_footing = f.recomputed;
      f.printed = b.imaginary_fundamental;
      note_difference(f, 0);
      c.reaction = f;
    }
  }
  return c;
}

}  // namespace tq::vpt2
