#pragma once
// Wall-clock seconds for the timings of the records: a steady clock that any thread may read.
#include <chrono>

namespace tq {

inline double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace tq
