/*
 * Routes message records to the channels this rank holds and turns a fatal condition into a
 * RunStop, thrown only after its records are written and flushed.
 */
#include "common/context.h"

#include <iostream>
#include <streambuf>

namespace tq {

namespace {

// A stream that drops everything, standing in for a channel this rank does not hold.
struct NullBuffer : std::streambuf {
  // Returning the character counts as success, so writing to the sink sets no error state.
  int overflow(int c) override { return c; }
};

std::ostream& null_stream() {
  static NullBuffer buffer;
  static std::ostream sink(&buffer);
  return sink;
}

}  // namespace

std::ostream& RunContext::out(Channel c) const {
  std::ostream* s = channels[static_cast<std::size_t>(c)];
  if (s != nullptr) return *s;
  return c == Channel::console ? std::cout : null_stream();
}

RunContext quiet_context(const RunContext& ctx) {
  RunContext q = ctx;
  // A null console would fall back to std::cout in out(), so silence needs the sink itself.
  for (std::ostream*& c : q.channels) c = &null_stream();
  q.output_lock = nullptr;
  return q;
}

void write_records(const RunContext& ctx, Channel to, const std::vector<Record>& records) {
  if (to != Channel::console && !ctx.has(to)) return;
  std::unique_lock<std::mutex> lk;
  // Held until return, so one message's records stay together; the caller must not already hold
  // this mutex.
  if (ctx.output_lock != nullptr) lk = std::unique_lock<std::mutex>(*ctx.output_lock);
  std::ostream& out = ctx.out(to);
  for (const Record& r : records) write_list(out, r);
  out.flush();
}

void stop_every_rank(const RunContext& ctx, std::initializer_list<Channel> to, const std::vector<Record>& records,
                     Reporter reporter, int status) {
  if (reporter == Reporter::every_rank || ctx.rank == 0)
    for (Channel c : to) write_records(ctx, c, records);
  // Ranks that wrote nothing throw as well.
  throw RunStop{true, status};
}

void stop_this_rank(const RunContext& ctx, std::initializer_list<Channel> to, const std::vector<Record>& records,
                    int status) {
  for (Channel c : to) write_records(ctx, c, records);
  throw RunStop{false, status};
}

}  // namespace tq
