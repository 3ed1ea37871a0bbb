#pragma once

// Results too large to travel well inside a reply message (WebKit copies the message as a
// script string, twice the size of the text, and the page parses it again). The page is given
// a one-use token instead, and the page extension fetches the result's file for it with a
// message of its own (lib/page_extension/protocol.hpp). Window thread only, but for new_token:
// the bridge puts, the web view's message handler takes, both on that thread.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/unique_fd.hpp"

namespace vorna::shell {

// From this size a result is taken by token rather than sent in the message.
inline constexpr std::size_t large_reply_bytes = 64 * 1024;
// A page takes its reply at once; what waits longer than this is never handed out.
inline constexpr auto reply_lifetime = std::chrono::minutes(2);

// How much a page that takes nothing can make the store hold: its start sends six calls at
// once, and the summaries of 100,000 servers are an 18 MB text.
struct ReplyLimits {
  std::size_t count = 32;
  std::size_t bytes = std::size_t{256} << 20;
};

class ReplyStore {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ReplyStore(ReplyLimits limits = {}) : limits_(limits) {}

  // A new random token (128 bits in hex); nothing when no random bytes could be had. Any thread.
  static std::optional<std::string> new_token();
  // Keeps `file` (lib/reply_file.hpp) under `token`, one from new_token. Past the limits the
  // oldest results are forgotten first; the newest is kept even when it alone is past them.
  void put(std::string token, model::UniqueFd file, Clock::time_point now = Clock::now());
  // The file kept under the token, forgotten by this call: nothing for a token that was never
  // handed out, has been taken already, is past its lifetime or was pushed out by later ones.
  std::optional<model::UniqueFd> take(std::string_view token, Clock::time_point now = Clock::now());
  // Forgets everything (the page that was told the tokens is gone).
  void clear() {
    entries_.clear();
    bytes_ = 0;
  }
  std::size_t size() const { return entries_.size(); }
  // The sizes of the files kept.
  std::size_t bytes() const { return bytes_; }

 private:
  struct Entry {
    std::string token;
    model::UniqueFd file;
    std::size_t bytes = 0;
    Clock::time_point expires;
  };
  void forget_expired(Clock::time_point now);
  void forget(std::vector<Entry>::iterator first, std::vector<Entry>::iterator last);

  ReplyLimits limits_;
  std::vector<Entry> entries_;  // oldest first; a few dozen at most
  std::size_t bytes_ = 0;
};

}  // namespace vorna::shell
