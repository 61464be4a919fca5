#pragma once
// The proposal of the sparse step: which quantum numbers a step moves, and which way, drawn
// without a deviate for every mode.
//
// In the proposal every mode moves with probability 2p, independently of the others, and a mode
// that moves goes down or up with equal odds. The modes that stay between two that move are
// then a run of failures of independent trials: their number G is geometric, P(G >= g) = q^g with
// q = 1 - 2p. One deviate r gives G as the largest g with r <= q^g (so P(G >= g) = P(r <= q^g) =
// q^g), and, given G = g, r lies uniformly in (q^(g+1), q^g]: its lower or upper half is the move
// down or up, each with probability 1/2, independently of g and of the other deviates. A step
// thus draws one deviate per moved mode and one that ends the list, 2np + 1 on the mean (3 for
// p = 1/n) instead of n.
//
// The search for g reads a guide table: the deviate's bucket among kGuideBuckets equal parts of
// the stream's values gives the smallest g of the bucket (a shift of the value, which keeps the
// chain from one gap to the next short), and a short scan of the powers q^g the exact one.
// Every figure is formed once from q by products and halvings in a fixed order, and the search
// compares the deviate with them, so the moves of a stream are the same on every machine.
#include <cmath>
#include <vector>

#include "modes/random.h"

namespace tq {

// One moved mode of a proposal: mode 1..n and its step, -1 (down) or +1 (up).
struct ModeMove {
  int mode = 0;
  int step = 0;
};

// The guide's buckets: the values of the stream (below 2^31) by their top ten bits.
inline constexpr int kGuideShift = 21;
inline constexpr int kGuideBuckets = 1 << (31 - kGuideShift);

struct MoveSampler {
  int n = 0;
  double p = 0.0;           // probability of a move down, and of one up
  std::vector<double> pow;  // pow[g] = q^g, g = 0..n: probability of a gap of at least g modes;
                            // pow[n + 1] = -1 ends every search at n
  std::vector<double> mid;  // mid[g] = (q^g + q^(g+1)) / 2, g = 0..n-1: down below, up from it;
                            // mid[n] = 0 (no mode moves)
  std::vector<int> guide;   // guide[b] = the gap of the largest deviate of bucket b
};

// The sampler of n modes that each move down with probability p and up with probability p
// (0 < p <= 1/4).
MoveSampler make_move_sampler(int n, double p);

// What deviate r of a proposal says when some modes are left undecided and the gap of r does not
// reach past them (r > q^left, which is the test of whether the list ends: it reads one power,
// so it is settled as soon as the deviate is there): the modes that stay before the next one
// that moves, and that one's step. The search for the gap needs no branch but for very many
// modes, whose buckets of the guide table can hold several powers; the step is the sign of
// r - mid, without a branch on it (a branch on a fair coin is mispredicted every other time).
struct MoveGap {
  int stay = 0;
  int step = 0;
};
inline MoveGap gap_of(const MoveSampler& s, std::int32_t value, double r) {
  const double* pw = s.pow.data();
  int g = s.guide[static_cast<std::size_t>(value >> kGuideShift)];
  g += static_cast<int>(r <= pw[g + 1]);
  while (r <= pw[g + 1]) ++g;
  return {g, static_cast<int>(std::copysign(1.0, r - s.mid[static_cast<std::size_t>(g)]))};
}

// Draws the moves of one proposal from the stream into moves[0..] (room for n), modes ascending;
// returns their number k, after k + 1 deviates. A move down is drawn whatever the quantum
// number: the step leaves a zero at zero.
inline int draw_moves(const MoveSampler& s, RandomStream& stream, ModeMove* moves) {
  const int n = s.n;
  int next = 0;  // modes 1..next are decided
  int count = 0;
  for (;;) {
    const std::int32_t value = shuffled_value(stream);
    const double r = deviate_of(value);
    if (r <= s.pow[static_cast<std::size_t>(n - next)]) return count;  // the modes left stay
    const MoveGap x = gap_of(s, value, r);
    next += x.stay;
    moves[count++] = {next + 1, x.step};
    next += 1;
  }
}

}  // namespace tq
