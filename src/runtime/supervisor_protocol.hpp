#pragma once

// What the launcher and the core supervisor (src/supervisor) agree on. Header only: the
// supervisor links nothing of ours.
//
//   vorna-core-supervisor <report fd> <grace ms> <program> [arguments...]
//
// The supervisor runs with the death signal `death_signal` (catchable), starts the program
// as the leader of a process group of its own, writes one int to <report fd> (0 once the
// program runs, else the errno of its failed exec) and closes it. It ends the whole group
// (SIGTERM, then SIGKILL after the grace) when its parent dies, on SIGTERM, SIGINT or SIGHUP,
// at once on `kill_now_signal`, and when the program ends by itself. It exits with the
// program's own exit code or dies of the program's own signal.

#include <csignal>

namespace vorna::runtime::supervisor {

inline constexpr const char* executable_name = "vorna-core-supervisor";
inline constexpr int death_signal = SIGTERM;
inline constexpr int kill_now_signal = SIGUSR1;
// The exit code when the program could not be started (its exec failed).
inline constexpr int exec_failed_code = 127;

}  // namespace vorna::runtime::supervisor
