#pragma once

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "model/state_file.hpp"

namespace vorna::model {

// Writes the state file on a thread of its own. A command makes the state's text while it
// holds the state lock and hands it over here; the write, the syncs and the rename happen
// after the lock is free, so other commands do not wait for the disk.
//
// Texts are written one at a time, in the order they were handed over. A text handed over
// while an earlier one still waits for its turn takes that one's place: each text holds the
// whole state, so the later one holds the earlier change as well. Hand texts over under the
// state lock, so that their order is the order of the changes.
//
// The destructor writes what still waits before it ends the thread.
class StateSaver {
 public:
  // The place of a text among all handed over, counted from 1; 0 stands for none.
  using Ticket = std::uint64_t;
  // What writes one text, giving the reason of a failure. The default is the state file's own
  // save_text; tests wrap it.
  using Write = std::function<std::expected<void, std::string>(StateFile& file, std::string_view text)>;
  using Done = std::move_only_function<void()>;
  // Told when saves start failing (the first failure's reason) and when a save succeeds after
  // failures (nothing). Runs on the saver's thread, before the waiters of that write resume;
  // it must be quick and must not throw.
  using Watch = std::function<void(const std::optional<std::string>& failure)>;

  // `file` must already be loaded: load_state is never called again.
  explicit StateSaver(StateFile file, Write write = {}, Watch watch = {});
  ~StateSaver();
  StateSaver(const StateSaver&) = delete;
  StateSaver& operator=(const StateSaver&) = delete;

  // Its path and what loading found do not change any more: safe to read from any thread.
  const StateFile& file() const { return file_; }

  // Hands a text over for writing and returns at once.
  Ticket save(std::string text);

  // The ticket of the last text handed over (0 before the first).
  Ticket last_ticket();

  // Runs `done` once the text of `ticket`, or a later one that took its place, has been
  // written (or its write failed: the file logs that). It runs on the saver's thread, or at
  // once on the caller's when that write is already over; it must be quick and must not
  // throw.
  void when_written(Ticket ticket, Done done);

  // Blocks the calling thread until `ticket` is written (see when_written).
  void wait(Ticket ticket);

 private:
  void run();
  // Tells the watcher when this outcome changes whether saves fail.
  void report(const std::expected<void, std::string>& outcome);

  StateFile file_;
  Write write_;
  Watch watch_;
  bool failing_ = false;  // the last write failed; the saver's thread only
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<std::string> pending_;  // the latest text not yet begun
  Ticket handed_over_ = 0;
  Ticket written_ = 0;  // every ticket up to this one is written
  bool stopping_ = false;
  std::vector<std::pair<Ticket, Done>> waiting_;
  std::thread thread_;  // last: it starts once everything above exists
};

}  // namespace vorna::model
