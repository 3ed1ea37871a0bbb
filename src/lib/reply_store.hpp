#pragma once

// Results too large to travel well inside a reply message (WebKit copies the message as a
// script string, twice the size of the text, and the page parses it again). The page is given
// a one-use path on our page scheme instead and fetches the bytes from there. Window thread
// only: the bridge puts, the page scheme's handler takes, both on that thread.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vorna::shell {

// From this size a result is fetched by the page rather than sent in the message.
inline constexpr std::size_t fetched_reply_bytes = 64 * 1024;
// Below our page origin; no asset bears a name of this form.
inline constexpr std::string_view reply_path_prefix = "/.bridge/reply/";
// A page fetches its reply at once; what waits longer than this is never served.
inline constexpr auto reply_lifetime = std::chrono::minutes(2);

class ReplyStore {
 public:
  using Clock = std::chrono::steady_clock;

  // Keeps `bytes` under a new random token and returns the path the page fetches them from;
  // nothing when no random token could be made (the bytes are then left to the caller).
  std::optional<std::string> put(std::string& bytes, Clock::time_point now = Clock::now());
  // The bytes kept under the path, forgotten by this call: nothing for a path that was never
  // handed out, has been taken already or is past its lifetime.
  std::optional<std::string> take(std::string_view path, Clock::time_point now = Clock::now());
  // Forgets everything (the page that was told the paths is gone).
  void clear() { entries_.clear(); }
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string bytes;
    Clock::time_point expires;
  };
  void forget_expired(Clock::time_point now);

  std::unordered_map<std::string, Entry> entries_;  // by token
};

}  // namespace vorna::shell
