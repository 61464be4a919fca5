#pragma once
// The state file of a rank: everything the walk of its windows needs to go on where it stopped,
// and what identifies the job that wrote it. It is rewritten whenever a window of the rank
// reaches a point it can be continued from (the walk's start, the end of each stage, a save
// within a stage, the end of the walk by a signal), always beside its name and renamed into
// place, so that the file on disk is always a whole one.
//
// Layout (all numbers little-endian as the machine holds them): the magic "TQWALKST", the format
// version (32 bits), the length of the body (64 bits), the body, and the CRC-32 of the body.
// The body holds the identity of the job, then the progress of each of the rank's windows.
#include <cstdint>
#include <string>
#include <vector>

#include "common/context.h"
#include "walk/walker.h"

namespace tq {

// Version 2 adds the step kind to the identity; a file of version 1 was walked by the full step.
inline constexpr std::uint32_t kWalkStateVersion = 2;

// What a state file belongs to. A resumed job must agree on every field.
struct WalkIdentity {
  std::string program;           // the program that wrote it
  std::uint64_t input_hash = 0;  // of the input file's text
  std::string title;
  int nwind = 0;     // windows of the job
  int replicas = 1;  // replicas of its walk
  int nprocs = 0;    // ranks of the job
  int rank = 0;      // this rank
  int nwalkers = 0;
  int seedmod = 0;
  std::vector<int> windows;  // the windows this rank walks, ascending
  std::vector<int> grains;   // their grains (ngrains_per_wind)
  // How the walkers step.
  StepKind step = StepKind::Full;
};

// The state file of rank `rank` of a job whose checkpoint file is `checkpoint`:
// "<checkpoint>.rank<rank>.state" in the working directory.
std::string walk_state_name(const std::string& checkpoint, int rank);

// The file's bytes for the identity and the windows' progress (in the order of id.windows).
std::string encode_walk_state(const WalkIdentity& id, const std::vector<const WindowProgress*>& windows);

// Reads the bytes of a state file back: "" and the progress of every window of `expected`, or
// the reason the file cannot be used (truncated, a wrong checksum, another format, or a field of
// the identity that differs from `expected`, naming the field and both values). `walks` are the
// rank's windows, in the order of expected.windows.
std::string decode_walk_state(const RunContext& ctx, const std::string& bytes, const WalkIdentity& expected,
                              const std::vector<WindowWalk>& walks, std::vector<WindowProgress>& windows);

// The identity of a state file alone, before the layout of the windows is known: "" when the
// file is whole and its identity agrees with `expected` in every field but the windows and their
// grains, or the reason as decode_walk_state gives it.
std::string check_walk_identity(const std::string& bytes, const WalkIdentity& expected);

// True when the bytes are a whole state file of the program, input file (its text) and title of
// `expected`, whatever job layout wrote them: the saved walk of this input.
bool walk_state_of_input(const std::string& bytes, const WalkIdentity& expected);

// Writes the bytes beside `name` and renames them into place; "" or the reason it failed. The
// file on disk is the old one until the new one is whole.
std::string write_state_file(const std::string& name, const std::string& bytes);

}  // namespace tq
