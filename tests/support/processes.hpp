#pragma once

// Whether a test's child process still runs, as /proc tells it.

#include <sys/types.h>

#include <fstream>
#include <string>

namespace vorna::testing {

// True while `pid` names a process that has not ended: its /proc entry exists and its state is
// neither zombie (ended, not yet reaped) nor dead. `kill(pid, 0)` is no such test: it succeeds
// on a zombie. A process reaped between the open and the read counts as ended.
inline bool process_alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!stat || !std::getline(stat, text)) return false;
  // "pid (name) S ...": the name may hold blanks and parentheses, so the state follows the last ')'.
  auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return false;
  const char state = text[close + 2];
  return state != 'Z' && state != 'X' && state != 'x';
}

}  // namespace vorna::testing
