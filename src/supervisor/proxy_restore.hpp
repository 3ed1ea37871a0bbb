#pragma once

// The supervisor's part in putting the user's proxy settings back: the control socket the
// program hands its restore over on, and the runs of that restore.

#include <optional>

#include "runtime/supervisor_protocol.hpp"

namespace vorna::supervisor {

// The supervisor's end of the control socket. Non-blocking, and it raises SIGIO whenever
// something arrives (the supervisor waits for signals, not on descriptors).
class ControlLine {
 public:
  // Takes `fd` over; false when it cannot be set up (the line is then left closed).
  bool open(int fd);
  // Reads all that has arrived; the latest whole frame replaces the restore held.
  void read();
  // The restore the program asked for last, if any.
  const std::optional<runtime::supervisor::ProxyRestore>& restore() const { return restore_; }
  void forget() { restore_.reset(); }

 private:
  int fd_ = -1;
  runtime::supervisor::FrameReader frames_;
  std::optional<runtime::supervisor::ProxyRestore> restore_;
};

// Makes the restore's runs: the checks, then the restore runs or, when one of those fails,
// the fallback. Blocks until the last run has ended or been killed at its limit.
void run_proxy_restore(const runtime::supervisor::ProxyRestore& restore);

}  // namespace vorna::supervisor
