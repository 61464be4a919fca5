/*
 * Swaps one handler in for both signals while a watch lives, then restores the saved actions.
 */
#include "common/interrupt.h"

#include <csignal>

namespace tq {

namespace {

// Stays true once set, even after the watch ends.
std::atomic<bool> g_interrupt{false};

extern "C" void on_interrupt(int) { g_interrupt.store(true); }

}  // namespace

const std::atomic<bool>& interrupt_flag() { return g_interrupt; }

struct InterruptWatch::Saved {
  struct sigaction term {};
  struct sigaction intr {};
};

InterruptWatch::InterruptWatch() : saved_(new Saved) {
  // An atomic with a hidden lock could deadlock the thread the handler interrupted.
  static_assert(std::atomic<bool>::is_always_lock_free);
  struct sigaction sa {};
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  // Restartable system calls resume after the handler instead of failing with EINTR.
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, &saved_->term);
  sigaction(SIGINT, &sa, &saved_->intr);
}

InterruptWatch::~InterruptWatch() {
  sigaction(SIGTERM, &saved_->term, nullptr);
  sigaction(SIGINT, &saved_->intr, nullptr);
  delete saved_;
}

}  // namespace tq
