#pragma once

// What a child of the supervisor does before its exec: the signals this program blocks and
// ignores must not reach the program it runs that way.

#include <csignal>

namespace vorna::supervisor {

inline void reset_signals_for_exec() {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &default_action, nullptr);
}

}  // namespace vorna::supervisor
