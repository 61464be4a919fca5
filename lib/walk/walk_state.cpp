/*
 * Turns the progress of a rank's windows into one checksummed byte string and back, and refuses
 * any string that this job could not continue from. Encoding writes identity and progress into a
 * body, then frames it with magic, version, length and checksum. Decoding goes in the reverse
 * order: frame first, then identity, then each window, whose values are tested against the window
 * and energy model before they are accepted. The put and get functions form pairs that must handle
 * the same fields in the same order, since the body carries no field tags. Reading past the end
 * throws Truncated, which the public readers turn into a result.
 */
#include "walk/walk_state.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "common/output_file.h"

namespace tq {

namespace {

// Eight separate characters with no terminating zero, so sizeof gives exactly the bytes written
// and compared.
constexpr char kMagic[8] = {'T', 'Q', 'W', 'A', 'L', 'K', 'S', 'T'};

// Table-driven CRC-32, one lookup per byte. The table is built on the first call and kept. An
// empty string leaves the start value untouched, and the final inversion makes it 0.
std::uint32_t crc32(const std::string& bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      // Eight rounds shift out the eight bits of the index, lowest first, folding in the
      // polynomial whenever the bit shifted out was 1.
      for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  // The bytes are taken as unsigned char because a signed char above 0x7F would be sign-extended
  // when widened.
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xFFu] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Appends plain values to a byte string.
struct Writer {
  std::string out;
  template <class T>
  void put(T v) {
    // Values are stored as their raw memory, which is meaningful only for trivially copyable
    // types. For a struct such as the walker's stream, its layout therefore becomes part of the
    // file format.
    static_assert(std::is_trivially_copyable_v<T>);
    const char* p = reinterpret_cast<const char*>(&v);
    out.append(p, sizeof v);
  }
  void text(const std::string& s) {
    // The length has a fixed 64-bit width whatever size_t is, and Reader::text expects the same
    // width.
    put<std::uint64_t>(s.size());
    out += s;
  }
  template <class T>
  void array(const Array1<T>& a) {
    put<std::int32_t>(a.size());
    const char* p = reinterpret_cast<const char*>(a.data1());
    out.append(p, sizeof(T) * static_cast<std::size_t>(a.size()));
  }
};

// Takes plain values from a byte string; running past its end is a truncated file.
struct Truncated {};
// Holds a reference, so the string must outlive the reader. Throughout, pos stays at or below
// in.size(), which keeps the unsigned subtractions in the bounds tests from wrapping.
struct Reader {
  const std::string& in;
  std::size_t pos = 0;
  template <class T>
  T get() {
    T v;
    if (in.size() - pos < sizeof v) throw Truncated{};
    std::memcpy(&v, in.data() + pos, sizeof v);
    pos += sizeof v;
    return v;
  }
  std::string text() {
    const auto n = get<std::uint64_t>();
    // The length is compared with what remains rather than added to pos, because a damaged length
    // near the 64-bit maximum would overflow the sum and pass.
    if (in.size() - pos < n) throw Truncated{};
    std::string s = in.substr(pos, n);
    pos += n;
    return s;
  }
  // An array that must hold `expected` elements (its size is stored too).
  template <class T>
  bool array(Array1<T>& a, int expected) {
    const auto n = get<std::int32_t>();
    // A wrong count leaves the array as it was but has already consumed the count, so the caller
    // has to give up reading.
    if (n != expected) return false;
    const std::size_t bytes = sizeof(T) * static_cast<std::size_t>(n);
    if (in.size() - pos < bytes) throw Truncated{};
    a.assign(n);
    std::memcpy(a.data1(), in.data() + pos, bytes);
    pos += bytes;
    return true;
  }
};

// The windows and grains are written as pairs under one count taken from windows, so both vectors
// must have the same length.
void put_identity(Writer& w, const WalkIdentity& id) {
  w.text(id.program);
  w.put(id.input_hash);
  w.text(id.title);
  w.put<std::int32_t>(id.nwind);
  w.put<std::int32_t>(id.replicas);
  w.put<std::int32_t>(id.nprocs);
  w.put<std::int32_t>(id.rank);
  w.put<std::int32_t>(id.nwalkers);
  w.put<std::int32_t>(id.seedmod);
  w.put<std::int32_t>(static_cast<std::int32_t>(id.windows.size()));
  for (std::size_t i = 0; i < id.windows.size(); ++i) {
    w.put<std::int32_t>(id.windows[i]);
    w.put<std::int32_t>(id.grains[i]);
  }
  // The step kind stands last so that the fields before it keep the layout of version 1.
  w.put<std::int32_t>(id.step == StepKind::Sparse ? 1 : 0);
}

WalkIdentity get_identity(Reader& r, std::uint32_t version) {
  WalkIdentity id;
  id.program = r.text();
  id.input_hash = r.get<std::uint64_t>();
  id.title = r.text();
  id.nwind = r.get<std::int32_t>();
  id.replicas = r.get<std::int32_t>();
  id.nprocs = r.get<std::int32_t>();
  id.rank = r.get<std::int32_t>();
  id.nwalkers = r.get<std::int32_t>();
  id.seedmod = r.get<std::int32_t>();
  const auto n = r.get<std::int32_t>();
  // The count is bounded before the loop, so a nonsensical value is rejected without growing the
  // vectors.
  if (n < 0 || n > 1000000) throw Truncated{};
  for (int i = 0; i < n; ++i) {
    id.windows.push_back(r.get<std::int32_t>());
    id.grains.push_back(r.get<std::int32_t>());
  }
  // A version 1 body has no step field; reading one would swallow the first bytes of the progress.
  // The default, Full, stays in place.
  if (version >= 2) {
    const auto step = r.get<std::int32_t>();
    if (step != 0 && step != 1) throw Truncated{};
    id.step = step == 1 ? StepKind::Sparse : StepKind::Full;
  }
  return id;
}

// The first field in which two identities differ, described, or "".
std::string difference(const WalkIdentity& got, const WalkIdentity& want) {
  auto differs = [](const std::string& field, const std::string& g, const std::string& w) {
    return field + " " + g + " (this job: " + w + ")";
  };
  // The first mismatch decides the message, so the order of these tests sets which cause the user
  // is told when several fields differ.
  if (got.program != want.program) return differs("it was written by", got.program, want.program);
  // Before the input: a changed STEP keyword is the change the user will look for.
  if (got.step != want.step)
    return differs("it was walked with", "STEP " + step_kind_word(got.step), "STEP " + step_kind_word(want.step));
  if (got.input_hash != want.input_hash || got.title != want.title)
    return "it belongs to another input file (title \"" + got.title + "\"); the input of this job has changed since";
  if (got.nwind != want.nwind)
    return differs("it belongs to a job of", std::to_string(got.nwind) + " windows", std::to_string(want.nwind));
  if (got.replicas != want.replicas)
    return differs("it belongs to a job of", std::to_string(got.replicas) + " replicas", std::to_string(want.replicas));
  if (got.nprocs != want.nprocs)
    return differs("it belongs to a job of", std::to_string(got.nprocs) + " ranks", std::to_string(want.nprocs));
  if (got.rank != want.rank)
    return differs("it is the state of rank", std::to_string(got.rank), std::to_string(want.rank));
  if (got.nwalkers != want.nwalkers || got.seedmod != want.seedmod || got.windows != want.windows ||
      got.grains != want.grains)
    return "its windows or walkers are not those of this job";
  return {};
}

// The energy scratch and the sparse-step values are left out: walk_windows makes a new scratch,
// and reset_sparse rebuilds the sparse values from the current state.
void put_walker(Writer& w, const Walker& wk) {
  w.put<std::int32_t>(wk.k);
  w.put<std::int32_t>(static_cast<std::int32_t>(wk.phase));
  w.put(wk.stream);
  w.array(wk.trial);
  w.array(wk.current);
  w.put<std::int32_t>(wk.grain);
  w.array(wk.lng);
  w.put<std::int32_t>(wk.stage);
  w.put(wk.lnf);
  w.array(wk.visits);
  w.array(wk.frequency_sum);
  w.array(wk.energy_sum);
  for (std::int32_t c : {wk.Nout, wk.Nrej, wk.Nacc, wk.nsteps, wk.nwraps}) w.put(c);
  w.put<std::int32_t>(wk.flat ? 1 : 0);
  w.put(wk.E_current);
  w.put(wk.Ev_current);
  w.put(wk.frequency_current);
  w.text(wk.log);
}

// The walker must come from make_walker for the same window, as its number and array sizes are
// what the file is checked against. On false it may be partly overwritten.
bool get_walker(Reader& r, Walker& wk) {
  if (r.get<std::int32_t>() != wk.k) return false;
  const auto phase = r.get<std::int32_t>();
  // The number is checked before the cast so that no value outside the three phases enters the
  // walker.
  if (phase < 0 || phase > 2) return false;
  wk.phase = static_cast<WalkerPhase>(phase);
  wk.stream = r.get<RandomStream>();
  // The sizes are taken before anything is read, while they still are those of this job's window
  // rather than the file's.
  const int n = wk.trial.size(), npw = wk.lng.size(), nsums = wk.frequency_sum.size();
  if (!r.array(wk.trial, n) || !r.array(wk.current, n)) return false;
  wk.grain = r.get<std::int32_t>();
  if (!r.array(wk.lng, npw)) return false;
  wk.stage = r.get<std::int32_t>();
  wk.lnf = r.get<double>();
  if (!r.array(wk.visits, npw) || !r.array(wk.frequency_sum, nsums) || !r.array(wk.energy_sum, nsums)) return false;
  // Same order as the list in put_walker; swapping two counters would go unnoticed by the size
  // checks.
  for (std::int32_t* c : {&wk.Nout, &wk.Nrej, &wk.Nacc, &wk.nsteps, &wk.nwraps}) *c = r.get<std::int32_t>();
  wk.flat = r.get<std::int32_t>() != 0;
  wk.E_current = r.get<double>();
  wk.Ev_current = r.get<double>();
  wk.frequency_current = r.get<double>();
  wk.log = r.text();
  return true;
}

// Integer elements are widened to double for the test. An empty array passes, as the stage-1 sums
// do in a walk without a reaction coordinate.
template <class T>
bool all_finite(const Array1<T>& a) {
  for (int i = 1; i <= a.size(); ++i)
    if (!std::isfinite(static_cast<double>(a(i)))) return false;
  return true;
}

template <class T>
bool none_negative(const Array1<T>& a) {
  for (int i = 1; i <= a.size(); ++i)
    if (a(i) < 0) return false;
  return true;
}

// Whether a walker read from a file is one that the walk of window ww can go on with: its
// stream, counters, arrays and the state it stands on are those a walk leaves. The checksum
// only shows that the bytes are those written; this keeps a file made by hand, or by another
// build, from walking out of the window's arrays or the generator's table.
bool walker_fits(const WindowWalk& ww, const WindowProgress& p, const Walker& wk) {
  // The generator takes table entry iy / 2^26 + 1 and the table's values become iy: none may be
  // negative (0 asks for a fresh table).
  if (wk.stream.iy < 0) return false;
  for (int j = 1; j <= 32; ++j)
    if (wk.stream.iv[j] < 0) return false;
  // Every step raises exactly one of the three counters; the step counter wraps at kStepWrap.
  if (wk.nsteps < 0 || wk.nsteps >= kStepWrap || wk.nwraps < 0 || wk.Nout < 0 || wk.Nrej < 0 || wk.Nacc < 0)
    return false;
  // The three counters are added in 64 bits because their sum can exceed the 32-bit range even
  // when each one fits. A walker waiting for a later stage still carries the finished stage's
  // counters, so it meets the same rule.
  const std::int64_t steps = stage_steps(wk);
  if (static_cast<std::int64_t>(wk.Nout) + wk.Nrej + wk.Nacc != steps) return false;
  if (!none_negative(wk.visits) || !none_negative(wk.current)) return false;
  if (!all_finite(wk.lng) || !all_finite(wk.frequency_sum) || !all_finite(wk.energy_sum)) return false;
  if (!std::isfinite(wk.E_current) || !std::isfinite(wk.Ev_current) || !std::isfinite(wk.frequency_current))
    return false;
  // A walker of the stage under way walks it with the window's ln f.
  if (wk.phase != WalkerPhase::waiting && (wk.stage != p.stage || wk.lnf != p.lnf)) return false;
  // Before its first stage a walker stands nowhere; after it, on the grain of its state.
  if (p.stage == 1 && wk.phase == WalkerPhase::waiting) return true;
  // The grain indexes the histogram and ln g directly in the steps, so it must lie in 1..npw.
  if (wk.grain < 1 || wk.grain > ww.npw) return false;
  EnergyScratch scratch = make_energy_scratch(*ww.energy);
  const double E = walk_energy(*ww.energy, scratch, wk.current);
  // The grain is derived again from the recomputed energy and must equal the stored one. With
  // lowbound 100, upbound 200 and dE 10, an energy of 125 gives floor(2.5) + 1 = 3, while exactly
  // 200 gives 10, not 11.
  return E >= ww.lowbound && E <= ww.upbound && grain_index(E, ww.lowbound, ww.upbound, ww.dE) == wk.grain;
}

// The common ln g in out.lng is filled only when the window is done, so an unfinished window
// normally writes it as a bare zero count.
void put_progress(Writer& w, const WindowProgress& p) {
  w.put<std::int32_t>(p.stage);
  w.put(p.lnf);
  w.put<std::int32_t>(p.next_log);
  w.put(p.seconds);
  w.text(p.log_text);
  w.array(p.out.lng);
  w.array(p.out.mean_frequency);
  w.array(p.out.mean_energy);
  w.array(p.out.visits);
  w.put<std::int32_t>(static_cast<std::int32_t>(p.out.stages.size()));
  for (const StageFigure& f : p.out.stages) {
    w.put<std::int32_t>(f.stage);
    w.put(f.steps);
    w.put(f.seconds);
  }
  w.put<std::int32_t>(static_cast<std::int32_t>(p.walkers.size()));
  for (const Walker& wk : p.walkers) put_walker(w, wk);
}

// The progress must be fresh from start_progress for this window, which supplies the expected
// sizes and walker numbers. All fields are read first and their mutual consistency is judged
// afterwards; on false the contents are unusable.
bool get_progress(Reader& r, const WindowWalk& ww, WindowProgress& p) {
  p.stage = r.get<std::int32_t>();
  // Later compared exactly with 2^(1 - stage), so stage 4 requires 0.125. Exact comparison works
  // because halving these doubles involves no rounding.
  p.lnf = r.get<double>();
  p.next_log = r.get<std::int32_t>();
  p.seconds = r.get<double>();
  p.log_text = r.text();
  const int npw = p.out.visits.size(), nmeans = p.out.mean_frequency.size();
  const auto nlng = r.get<std::int32_t>();
  if (nlng != 0 && nlng != npw) return false;
  // The count was only peeked at to tell an empty ln g from a full one. Stepping back lets r.array
  // read it again as its own prefix.
  r.pos -= sizeof(std::int32_t);
  if (!r.array(p.out.lng, nlng) || !r.array(p.out.mean_frequency, nmeans) || !r.array(p.out.mean_energy, nmeans) ||
      !r.array(p.out.visits, npw))
    return false;
  const auto nstages = r.get<std::int32_t>();
  if (nstages < 0 || nstages > kStages) return false;
  p.out.stages.clear();
  for (int s = 0; s < nstages; ++s) {
    StageFigure f;
    f.stage = r.get<std::int32_t>();
    f.steps = r.get<std::int64_t>();
    f.seconds = r.get<double>();
    p.out.stages.push_back(f);
  }
  if (r.get<std::int32_t>() != static_cast<std::int32_t>(p.walkers.size())) return false;
  for (Walker& wk : p.walkers)
    if (!get_walker(r, wk)) return false;
  // A window under way has a walker left to walk in its stage (a stage whose walkers all
  // finished is combined before it is saved).
  if (p.stage < 1 || p.stage > kStages + 1 || nstages != p.stage - 1) return false;
  // Equality with the walker count is allowed: next_log is the index of the next walker whose
  // records are to be written, and it passes the last one when all are out.
  if (p.next_log < 0 || p.next_log > static_cast<int>(p.walkers.size())) return false;
  // ln f is halved after each stage from 1.
  if (p.lnf != std::ldexp(1.0, 1 - p.stage)) return false;
  for (int s = 0; s < nstages; ++s) {
    const StageFigure& f = p.out.stages[static_cast<std::size_t>(s)];
    if (f.stage != s + 1 || f.steps < 0) return false;
  }
  if (!all_finite(p.out.lng) || !all_finite(p.out.mean_frequency) || !all_finite(p.out.mean_energy) ||
      !none_negative(p.out.visits))
    return false;
  // This comes after the stage and ln f tests because walker_fits measures each walker against
  // p.stage and p.lnf.
  for (const Walker& wk : p.walkers)
    if (!walker_fits(ww, p, wk)) return false;
  // An unfinished window whose walkers are all finished would put nothing in the scheduler's
  // queue, and its stage would never be combined.
  if (!p.done()) {
    bool left = false;
    for (const Walker& wk : p.walkers) left = left || wk.phase != WalkerPhase::finished;
    if (!left) return false;
  }
  // A full ln g must go with a finished walk and an empty one with an unfinished walk; either
  // mixture is refused.
  return p.done() == (nlng == npw);
}

// The walk's test of a state write cut short: the n-th write of this process stops the process
// halfway through (TQ_TEST_KILL_IN_STATE_WRITE=n).
bool killed_in_this_write() {
  static int writes = 0;
  // The variable is read once per process. Unset or non-numeric text gives 0, which turns the test
  // off, and then writes are not counted either.
  static const int kill_at = [] {
    const char* v = std::getenv("TQ_TEST_KILL_IN_STATE_WRITE");
    return v != nullptr ? std::atoi(v) : 0;
  }();
  return kill_at > 0 && ++writes == kill_at;
}

}  // namespace

// For example, checkpoint "run.chk" and rank 3 give "run.chk.rank3.state", so ranks sharing a
// directory do not collide.
std::string walk_state_name(const std::string& checkpoint, int rank) {
  return checkpoint + ".rank" + std::to_string(rank) + ".state";
}

// The body is built on its own first because its length goes in front of it and its checksum
// behind. The frame adds 8 + 4 + 8 bytes before and 4 after, so a body of 1000 bytes makes a file
// of 1024.
std::string encode_walk_state(const WalkIdentity& id, const std::vector<const WindowProgress*>& windows) {
  Writer body;
  put_identity(body, id);
  for (const WindowProgress* p : windows) put_progress(body, *p);
  Writer file;
  file.out.append(kMagic, sizeof kMagic);
  file.put<std::uint32_t>(kWalkStateVersion);
  file.put<std::uint64_t>(body.out.size());
  file.out += body.out;
  file.put<std::uint32_t>(crc32(body.out));
  return file.out;
}

namespace {

// The body of a state file behind its magic, version, length and checksum, or the reason it
// cannot be used (thrown Truncated for a file cut short).
std::string checked_body(const std::string& bytes, std::string& body, std::uint32_t& version) {
  Reader head{bytes};
  // A wrong byte is reported as a foreign file, but a file that ends while still matching the
  // magic throws Truncated.
  for (char c : kMagic)
    if (head.get<char>() != c) return "it is not a state file of a walk";
  version = head.get<std::uint32_t>();
  if (version != kWalkStateVersion && version != 1)
    return "it is of format version " + std::to_string(version) + ", this program reads versions 1 to " +
           std::to_string(kWalkStateVersion);
  const auto length = head.get<std::uint64_t>();
  const std::size_t left = bytes.size() - head.pos;
  // The checksum's 4 bytes are subtracted from what is left instead of added to length, which
  // could wrap. The first test keeps that subtraction from going below zero. In a 1024-byte file
  // 1004 bytes are left after the header, so a length up to 1000 passes.
  if (left < sizeof(std::uint32_t) || length > left - sizeof(std::uint32_t)) return "it is truncated";
  body = bytes.substr(head.pos, length);
  std::uint32_t stored = 0;
  // Copied with memcpy because the checksum follows a body of arbitrary length and may be
  // unaligned.
  std::memcpy(&stored, bytes.data() + head.pos + length, sizeof stored);
  if (crc32(body) != stored) return "its checksum is wrong (the file is damaged)";
  return {};
}

}  // namespace

std::string check_walk_identity(const std::string& bytes, const WalkIdentity& expected) {
  try {
    std::string body;
    std::uint32_t version = 0;
    if (std::string why = checked_body(bytes, body, version); !why.empty()) return why;
    Reader r{body};
    const WalkIdentity got = get_identity(r, version);
    WalkIdentity want = expected;
    // Taking the file's own windows and grains makes those two comparisons succeed, leaving the
    // other fields to decide.
    want.windows = got.windows;
    want.grains = got.grains;
    return difference(got, want);
  } catch (const Truncated&) {
    return "it is truncated";
  }
}

bool walk_state_of_input(const std::string& bytes, const WalkIdentity& expected) {
  try {
    std::string body;
    std::uint32_t version = 0;
    if (!checked_body(bytes, body, version).empty()) return false;
    Reader r{body};
    const WalkIdentity got = get_identity(r, version);
    // Rank, rank count, walkers and step kind are deliberately not compared, so a state from a
    // different job layout still counts.
    return got.program == expected.program && got.input_hash == expected.input_hash && got.title == expected.title;
  } catch (const Truncated&) {
    return false;
  }
}

// The caller may use windows only when the result is empty: a failure in the second window leaves
// the first one already in the vector, while a failure before the windows are read leaves the
// vector untouched.
std::string decode_walk_state(const RunContext& ctx, const std::string& bytes, const WalkIdentity& expected,
                              const std::vector<WindowWalk>& walks, std::vector<WindowProgress>& windows) {
  try {
    std::string body;
    std::uint32_t version = 0;
    if (std::string why = checked_body(bytes, body, version); !why.empty()) return why;
    Reader r{body};
    // Agreement here includes the window numbers and grains, which is what lets the loop below
    // pair the i-th saved progress with walks[i].
    const std::string why = difference(get_identity(r, version), expected);
    if (!why.empty()) return why;
    windows.clear();
    for (std::size_t i = 0; i < walks.size(); ++i) {
      WindowProgress p = start_progress(ctx, walks[i]);
      if (!get_progress(r, walks[i], p))
        return "the saved state of window " + std::to_string(walks[i].w) + " is inconsistent";
      windows.push_back(std::move(p));
    }
    // Bytes left over mean that the body and this job's windows do not match, even though every
    // window read so far was consistent.
    if (r.pos != body.size()) return "it holds more than the state of this rank's windows";
  } catch (const Truncated&) {
    return "it is truncated";
  }
  return {};
}

std::string write_state_file(const std::string& name, const std::string& bytes) {
  OutputFile file;
  if (std::string p = file.open(name, OutputMode::Atomic); !p.empty()) return p;
  // Asked only after the file has opened, so a failed open does not count as a write in the test.
  const bool kill_now = killed_in_this_write();
  file.stream().write(bytes.data(), static_cast<std::streamsize>(kill_now ? bytes.size() / 2 : bytes.size()));
  if (kill_now) {
    (void)file.check();  // half the file on the disk, then the process dies
    // SIGKILL cannot be caught, so neither close nor any destructor runs and the half-written file
    // stays as it is.
    std::raise(SIGKILL);
  }
  return file.close();
}

}  // namespace tq
