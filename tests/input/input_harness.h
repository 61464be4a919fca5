#pragma once
// Shared set-up of the input tests: a run context whose channels are string streams, the whole
// read sequence of a driver, the separable records by number, and the fixtures under
// tests/input/data.
#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <variant>

#include "common/context.h"
#include "common/profile.h"
#include "input/reader.h"
#include "input/run_input.h"
#include "modes/reaction.h"
#include "separable/dof.h"

namespace tq::inputtest {

struct Channels {
  std::ostringstream console, states_table, report, thermo_table;
  RunContext ctx;
  // Rank 0 holds the result tables and the report; other ranks only a console.
  explicit Channels(Program p = Program::Transition, int rank = 0) {
    ctx.profile = &program_profile(p);
    ctx.rank = rank;
    ctx.attach(Channel::console, &console);
    if (rank == 0) {
      ctx.attach(Channel::states_table, &states_table);
      ctx.attach(Channel::report, &report);
      ctx.attach(Channel::thermo_table, &thermo_table);
    }
  }
  Channels(const Channels&) = delete;
  Channels& operator=(const Channels&) = delete;
  // The name of the program's input file, as messages show it.
  std::string input_name() const { return std::string(ctx.program().input_file); }
};

struct ReadOutcome {
  bool stopped = false;
  bool every_rank = false;
  RunInput in;                  // as read and derived
  ReactionCoordinate reaction;  // after the perturbation order (as read when it is not applied)
};

// The driver's read sequence on an in-memory input; a RunStop is recorded, not propagated.
inline ReadOutcome read_everything(Channels& ch, const std::string& text, bool apply_vpt = true) {
  ReadOutcome r;
  InputFile f;
  open_input_text(f, ch.input_name(), text);
  try {
    read_title(ch.ctx, f, r.in.text);
    read_comments(ch.ctx, f, r.in.text);
    read_coupled_modes(ch.ctx, f, r.in.modes);
    read_separable(ch.ctx, f, r.in.modes.n, r.in.separable);
    read_run_parameters(ch.ctx, f, r.in);
    close_input(f);
    derive_input_values(r.in);
    r.reaction = r.in.reaction;
    if (apply_vpt && ch.ctx.program().reaction_coordinate) r.reaction = apply_vpt_order(ch.ctx, r.in.reaction);
  } catch (const RunStop& s) {
    r.stopped = true;
    r.every_rank = s.every_rank;
  }
  return r;
}

// The kind of a separable degree of freedom, by the name of its record.
inline std::string kind_of(const DofModel& m) {
  return std::visit(
      Overloaded{[](const Vibration&) { return "Vibration"; }, [](const ClassicalRotor&) { return "ClassicalRotor"; },
                 [](const QuantizedRotor&) { return "QuantizedRotor"; }, [](const KRotor&) { return "KRotor"; },
                 [](const ParticleInBox&) { return "ParticleInBox"; },
                 [](const SymmetricTop&) { return "SymmetricTop"; },
                 [](const SymmetricTorsion&) { return "SymmetricTorsion"; },
                 [](const NonRigidTorsion&) { return "NonRigidTorsion"; }},
      m);
}

// Separable degree of freedom number V (counted on from the coupled modes) as a record of kind
// T. A missing one, or one of another kind, throws, which fails the test that asked.
template <class T>
const T& dof_as(const SeparableSet& s, int V) {
  const int k = V - s.first;
  if (k < 0 || k >= s.count()) throw std::runtime_error("no separable degree of freedom # " + std::to_string(V));
  const T* m = std::get_if<T>(&s.dofs[static_cast<std::size_t>(k)].model);
  if (m == nullptr)
    throw std::runtime_error("separable degree of freedom # " + std::to_string(V) + " is a " +
                             kind_of(s.dofs[static_cast<std::size_t>(k)].model));
  return *m;
}

inline std::string fixture(const std::string& name) {
  std::ifstream in(std::string(TQ_SOURCE_DIR) + "/tests/input/data/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The text with its first occurrence of `from` replaced by `to` (which must exist).
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t p = text.find(from);
  if (p == std::string::npos) throw std::runtime_error("fixture text not found: " + from);
  return text.replace(p, from.size(), to);
}

// Expected records of one failure.
struct FailureCase {
  const char* what;
  Program program;
  std::string text;
  std::string console;             // rank 0's console
  bool report = true;              // the same records in the report
  bool first_result = false;       // the same records in the states table
  bool every_rank_writes = false;  // ranks other than 0 write the same to their consoles
};

inline std::string lines(std::initializer_list<std::string> l) {
  std::string s;
  for (const std::string& x : l) s += " " + x + "\n";
  return s;
}

// Reads the case on rank 0 and on rank 1: both stop, and each writes what it must, where it must.
inline void check_failure(const FailureCase& c) {
  for (int rank : {0, 1}) {
    Channels ch(c.program, rank);
    ReadOutcome r = read_everything(ch, c.text);
    ASSERT_TRUE(r.stopped) << c.what;
    EXPECT_TRUE(r.every_rank) << c.what;
    if (rank == 0 || c.every_rank_writes)
      EXPECT_EQ(ch.console.str(), c.console) << c.what << " (rank " << rank << ")";
    else
      EXPECT_EQ(ch.console.str(), "") << c.what << " (rank " << rank << ")";
    EXPECT_EQ(ch.report.str(), rank == 0 && c.report ? c.console : "") << c.what;
    EXPECT_EQ(ch.states_table.str(), rank == 0 && c.first_result ? c.console : "") << c.what;
    EXPECT_EQ(ch.thermo_table.str(), "") << c.what;
  }
}

}  // namespace tq::inputtest
