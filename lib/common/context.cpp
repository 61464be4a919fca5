#include "common/context.h"

#include <fstream>
#include <iostream>

namespace tq {

std::ostream& console_of(const RunContext& ctx) { return ctx.console ? *ctx.console : std::cout; }

void close_rank_log(RunContext& ctx) {
  if (ctx.rank_log == nullptr) return;
  ctx.rank_log->flush();
  if (auto* f = dynamic_cast<std::ofstream*>(ctx.rank_log)) f->close();
  ctx.rank_log = nullptr;
}

void stop_every_rank() { throw RunStop{true, 1}; }
void stop_this_rank() { throw RunStop{false, 1}; }

void stop_not_enough_memory(RunContext& ctx, const char* name) {
  std::ostream& out = console_of(ctx);
  out << " *** Not enough memory " << name << "***\n";
  out.flush();
  stop_this_rank();
}

}  // namespace tq
