#include "lib/reply_store.hpp"

#include "platform/random_token.hpp"

namespace vorna::shell {

std::optional<std::string> ReplyStore::put(std::string& bytes, Clock::time_point now) {
  forget_expired(now);
  auto token = platform::random_hex_token(16);
  if (!token) return std::nullopt;
  entries_.insert_or_assign(*token, Entry{std::move(bytes), now + reply_lifetime});
  return std::move(*token);
}

std::optional<std::string> ReplyStore::take(std::string_view token, Clock::time_point now) {
  forget_expired(now);
  const auto found = entries_.find(std::string(token));
  if (found == entries_.end()) return std::nullopt;
  std::string bytes = std::move(found->second.bytes);
  entries_.erase(found);
  return bytes;
}

void ReplyStore::forget_expired(Clock::time_point now) {
  std::erase_if(entries_, [now](const auto& entry) { return entry.second.expires <= now; });
}

}  // namespace vorna::shell
