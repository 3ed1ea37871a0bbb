#pragma once

// Large calls: the page extension hands the shell a call whose message is large (a large
// argument, such as an export to import) in a sealed memory file rather than a script message
// (lib/page_extension/protocol.hpp), and the shell reads and parses it here, off the window
// thread, so that neither the window thread nor a script string of the shell's process ever
// holds it.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "lib/bridge_message.hpp"
#include "model/unique_fd.hpp"

namespace vorna::shell {

// The largest call read: far above the export of the most servers a state may hold (300,000
// at about 1.4 KB each in a message), and a bound on what one call makes the shell hold.
inline constexpr std::size_t max_call_file_bytes = std::size_t{1} << 30;

// Why a call file is not read; cheap (no byte of it is read). Nothing when it may be read; an
// empty text when it is no file the extension made (not sealed against change), which is
// ignored like a stranger's message; else the refusal for the page.
std::optional<std::string> call_file_refusal(int fd);

// The call in a file that call_file_refusal lets through, read as a posted message is. Any
// thread.
std::expected<BridgeMessage, std::string> read_call_file(int fd);

// One thread that reads call files in the order they came and hands each outcome to its
// `done`, on that thread. Dropping the reader waits for the read under way; reads not begun
// are dropped with their `done`.
class CallReader {
 public:
  using Done = std::function<void(std::expected<BridgeMessage, std::string> message)>;

  CallReader();
  ~CallReader();
  CallReader(const CallReader&) = delete;
  CallReader& operator=(const CallReader&) = delete;

  void read(model::UniqueFd file, Done done);

 private:
  struct Job {
    model::UniqueFd file;
    Done done;
  };
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once everything above exists
};

}  // namespace vorna::shell
