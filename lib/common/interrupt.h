#pragma once
// The request to end a walk early, as a batch system sends it before it kills a job (SIGTERM) or
// a user at a terminal (SIGINT). A signal handler can reach the program only through an object
// with static storage; this flag is the one such object, set by the handler and read by the
// walkers at their step boundaries.
#include <atomic>

namespace tq {

// Set once SIGTERM or SIGINT arrived while an InterruptWatch was alive.
const std::atomic<bool>& interrupt_flag();

// While alive, SIGTERM and SIGINT set interrupt_flag() instead of ending the process; the
// handlers that were there before come back when it ends.
class InterruptWatch {
 public:
  InterruptWatch();
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

 private:
  struct Saved;
  Saved* saved_;
};

// The exit status of a job whose walk was ended by a signal after saving its state (as in the
// system's "temporary failure; try again").
inline constexpr int kInterruptedStatus = 75;

}  // namespace tq
