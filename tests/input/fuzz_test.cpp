// Many truncated and mutated copies of realistic inputs through the whole read sequence: each
// must either read or end in a clean stop with a message, never another exception or a crash.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "input/input_harness.h"
#include "input/keywords.h"

namespace tq {
namespace {

using inputtest::Channels;

// splitmix64: a small generator whose sequence is the same everywhere.
struct Rng {
  // The whole state of the generator. The same seed gives the same sequence, so a failing input
  // comes up again on the next run.
  std::uint64_t s;
  std::uint64_t next() {
    // The state only moves on by a fixed step, wrapping modulo 2^64 as unsigned arithmetic does;
    // the mixing below works on the copy z and never feeds back into it.
    std::uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // A number from 0 to n - 1. For n == 0 it gives 0 without drawing, which is still no valid
  // index, so callers that pick an element test for an empty container first.
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
};

// Words that reach the reader's edges: integers at and just past the 32-bit limits, reals that
// overflow or underflow, repeat counts, separators and keywords in several cases. A lone quote
// opens a text that runs on over the following lines.
const char* const kTokens[] = {
    "0",          "-1",          "1",           "2",     "3",      "4",       "100",          "101",
    "-3",         "1.5",         "2.5",         "1e300", "-1e300", "1d-400",  "1e-320",       "2147483647",
    "2147483648", "-2147483648", "99999999999", "3*",    "2*5",    "0*1",     "2147483647*1", ",",
    ",,",         "/",           "'",           "\"",    "'a b'",  "\"x/y\"", "''",           "abc",
    "!",          "NaN",         "Inf",         "-0",    ".",      "1.0E",    "VIB",          "ROT",
    "QRO",        "KRO",         "BOX",         "TOP",   "HRA",    "HRB",     "HRC",          "HRD",
    "XYZ",        "vibration",   "UPPER",       "LOWER", "Upper",  "lower",   "We",           "W0",
    "Wf",         "wE",          "AMUA",        "CM-1",  "GMCM",   "MHZ",     "GHz",          "KG",
    "KCAL",       "KJOU",        "CM",          "VPT2",  "VPT4A",  "VPT4B",   "VPT9",         "CHEKSTART",
    "COST",       "LOW",         "HIGH",        "MID",   "Vhrd1",  "Bhrd1",   "Ihrd1",        "'../x'"};

// A final line feed adds no empty line, so "a\nb" and "a\nb\n" both give two lines. As join ends
// each line, edits made through this pair also complete an unfinished last line.
std::vector<std::string> split_lines(const std::string& t) {
  std::vector<std::string> v;
  std::size_t a = 0;
  while (a < t.size()) {
    std::size_t b = t.find('\n', a);
    if (b == std::string::npos) b = t.size();
    v.push_back(t.substr(a, b - a));
    a = b + 1;
  }
  return v;
}

std::string join(const std::vector<std::string>& v) {
  std::string t;
  for (const std::string& l : v) t += l + "\n";
  return t;
}

// Positions of the blank-separated words of a text.
std::vector<std::pair<std::size_t, std::size_t>> words(const std::string& t) {
  // Each pair is offset and length. Only blanks and line feeds separate, so "1,2" is one word and
  // is replaced as a whole.
  std::vector<std::pair<std::size_t, std::size_t>> w;
  std::size_t i = 0;
  while (i < t.size()) {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\n')) ++i;
    const std::size_t a = i;
    while (i < t.size() && t[i] != ' ' && t[i] != '\n') ++i;
    if (i > a) w.emplace_back(a, i - a);
  }
  return w;
}

std::string mutate(const std::string& base, Rng& rng) {
  std::string t = base;
  // One to three edits, each applied to the result of the one before. An early cut can leave the
  // text empty, so each case below has to cope with that.
  const int edits = 1 + static_cast<int>(rng.below(3));
  for (int e = 0; e < edits; ++e) {
    switch (rng.below(8)) {
      case 0:  // cut anywhere
        // The + 1 lets the draw reach the full length, which cuts nothing; resize never lengthens
        // the text here.
        t.resize(rng.below(t.size() + 1));
        break;
      case 1: {  // cut at a line end
        std::vector<std::string> l = split_lines(t);
        l.resize(rng.below(l.size() + 1));
        t = join(l);
        break;
      }
      case 2: {  // drop a line
        std::vector<std::string> l = split_lines(t);
        if (!l.empty()) l.erase(l.begin() + static_cast<std::ptrdiff_t>(rng.below(l.size())));
        t = join(l);
        break;
      }
      case 3: {  // repeat a line
        std::vector<std::string> l = split_lines(t);
        if (!l.empty()) {
          const std::size_t k = rng.below(l.size());
          l.insert(l.begin() + static_cast<std::ptrdiff_t>(k), l[k]);
        }
        t = join(l);
        break;
      }
      case 4:
      case 5: {  // replace a word
        auto w = words(t);
        if (!w.empty()) {
          // The offsets hold only for the text as it is now, which is why the words are found anew
          // for each edit.
          auto [a, n] = w[rng.below(w.size())];
          t.replace(a, n, kTokens[rng.below(std::size(kTokens))]);
        }
        break;
      }
      case 6: {  // change one byte
        if (!t.empty()) {
          // The array holds a NUL as its first element, so its length is taken with sizeof and not
          // as that of a C string. Overwriting a line feed joins two lines.
          const char bytes[] = {'\0', '\t', '\r', ',', '/', '*', '\'', '"', 'x', '9', '-', '.', 'D', ' '};
          t[rng.below(t.size())] = bytes[rng.below(sizeof bytes)];
        }
        break;
      }
      default: {  // insert a word
        const std::size_t p = rng.below(t.size() + 1);
        // The blanks keep the token a word of its own even inside another: 7 put into the middle
        // of "12" gives "1 7 2".
        t.insert(p, std::string(" ") + kTokens[rng.below(std::size(kTokens))] + " ");
        break;
      }
    }
  }
  return t;
}

// What a successful read must leave.
void check_consistent(const inputtest::ReadOutcome& r, const std::string& text) {
  const CoupledModeSet& m = r.in.modes;
  // A failed ASSERT leaves only this function; the caller's HasFailure test is what ends the run.
  ASSERT_GE(m.n, 1) << text;
  ASSERT_LE(m.n + r.in.separable.count(), 100) << text;
  EXPECT_TRUE(m.Wtype == "We" || m.Wtype == "W0" || m.Wtype == "Wf") << text;
  for (std::size_t a = 0; a < m.cubic.size(); ++a) {
    const CubicTerm& c = m.cubic[a];
    EXPECT_TRUE(m.n >= c.i && c.i >= c.j && c.j >= c.k && c.k >= 1) << text;
    if (a > 0) {
      const CubicTerm& p = m.cubic[a - 1];
      // Strictly rising index triples mean that the terms are sorted and that none occurs twice:
      // (2,1,1) may precede (2,2,1) but not another (2,1,1).
      EXPECT_LT(std::make_tuple(p.i, p.j, p.k), std::make_tuple(c.i, c.j, c.k)) << text;
    }
  }
  for (const QuarticTerm& q : m.quartic)
    EXPECT_TRUE(m.n >= q.i && q.i >= q.j && q.j >= q.k && q.k >= q.l && q.l >= 1) << text;
  EXPECT_GT(r.in.grid.dE, 0.0);
  EXPECT_GE(r.in.walk.nwalkers, 1);
  // The stem goes into the names of the result files, where a slash would lead to another
  // directory; mutations do put slashes into the title.
  EXPECT_EQ(title_stem(r.in.text).find('/'), std::string::npos);
}

TEST(InputFuzz, MutatedInputsReadOrStopCleanly) {
  struct Base {
    const char* file;
    Program program;
  } bases[] = {{"ts6.tallimor.dat", Program::Transition},
               {"rotors.quorvelant.dat", Program::Density},
               {"water.quorvelant.dat", Program::Density},
               {"formaldehyde.quorvelant.dat", Program::Density},
               {"ts6.tallimor.dat", Program::Density},
               {"rotors.quorvelant.dat", Program::Transition},
               // The shipped examples.
               {"../../../examples/ts-oh-ch4/tallimor.dat", Program::Transition},
               {"../../../examples/formaldehyde/quorvelant.dat", Program::Density}};
  // One generator serves all bases in turn, so adding a base, or a draw in mutate, changes the
  // inputs that follow it.
  Rng rng{20240611};
  int reads = 0, stops = 0;
  for (const Base& b : bases) {
    const std::string base = inputtest::fixture(b.file);
    // fixture gives an empty text for a file it cannot open, and mutating that would test next to
    // nothing.
    ASSERT_FALSE(base.empty()) << b.file;
    for (int it = 0; it < 1200; ++it) {
      const std::string text = mutate(base, rng);
      // Every seventh input is read as rank 1, which has a console but no report or tables.
      const int rank = it % 7 == 0 ? 1 : 0;
      Channels ch(b.program, rank);
      inputtest::ReadOutcome r;
      try {
        // read_everything records a RunStop itself, so whatever arrives in the handlers below is a
        // failure.
        r = inputtest::read_everything(ch, text);
      } catch (const std::exception& e) {
        FAIL() << "unexpected exception " << e.what() << " for input:\n" << text;
      } catch (...) {
        FAIL() << "unexpected exception for input:\n" << text;
      }
      if (r.stopped) {
        ++stops;
        EXPECT_TRUE(r.every_rank) << text;
        // Other ranks may stop silently, so a message is demanded of rank 0 alone.
        if (rank == 0) {
          EXPECT_FALSE(ch.console.str().empty()) << "stop without a message for input:\n" << text;
        }
      } else {
        ++reads;
        check_consistent(r, text);
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
  // Both outcomes must occur, or the mutations are too tame or too wild.
  EXPECT_GT(reads, 100);
  EXPECT_GT(stops, 100);
}

}  // namespace
}  // namespace tq
