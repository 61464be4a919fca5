#pragma once
// Shared set-up of the input tests: a run context whose channels are string streams, the whole
// read sequence of a driver, and the fixtures under tests/input/data.
#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

// <signal.h> defines NSIG as a macro, and the separable records have a field of that name:
// take the header in first (its guard keeps it from coming back) and drop the macro.
#undef NSIG

#include "common/context.h"
#include "common/records.h"
#include "input/reader.h"
#include "modes/mode_set.h"

namespace tq::inputtest {

struct Channels {
  std::ostringstream console, u8, u9, u10;
  RunContext ctx;
  // Rank 0 holds the result files and the report; other ranks only a console.
  explicit Channels(Program p = Program::Transition, int rank = 0) {
    ctx.program = p;
    ctx.rank = rank;
    ctx.input_name = p == Program::Transition ? "tallimor.dat" : "quorvelant.dat";
    ctx.console = &console;
    if (rank == 0) {
      ctx.u8 = &u8;
      ctx.u9 = &u9;
      ctx.u10 = &u10;
    }
  }
};

struct ReadOutcome {
  bool stopped = false;
  bool every_rank = false;
  RunInput in;
  CoupledModeSet modes;
  SeparableDofs sep;
  GrainGrid grid;
};

// The driver's read sequence on an in-memory input; a RunStop is recorded, not propagated.
inline ReadOutcome read_everything(Channels& ch, const std::string& text, bool apply_vpt = true) {
  ReadOutcome r;
  InputFile f;
  open_input_text(f, ch.ctx.input_name, text);
  try {
    read_title(ch.ctx, f, r.in);
    read_comments(ch.ctx, f, r.in);
    read_coupled_modes(ch.ctx, f, r.modes);
    read_separable(ch.ctx, f, r.modes, r.sep);
    read_run_parameters(ch.ctx, f, r.in, r.modes);
    close_input(f);
    derive_input_values(r.in, r.modes, r.grid);
    compute_morse_energies(r.modes);
    if (apply_vpt && ch.ctx.transition()) apply_vpt_order(ch.ctx, r.in);
  } catch (const RunStop& s) {
    r.stopped = true;
    r.every_rank = s.every_rank;
  }
  return r;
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

}  // namespace tq::inputtest
