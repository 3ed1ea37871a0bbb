#include "lib/reply_store.hpp"

#include "platform/random_token.hpp"

namespace vorna::shell {

std::optional<std::string> ReplyStore::new_token() {
  auto token = platform::random_hex_token(16);
  if (!token) return std::nullopt;
  return std::move(*token);
}

void ReplyStore::put(std::string token, model::UniqueFd file, Clock::time_point now) {
  forget_expired(now);
  entries_.insert_or_assign(std::move(token), Entry{std::move(file), now + reply_lifetime});
}

std::optional<model::UniqueFd> ReplyStore::take(std::string_view token, Clock::time_point now) {
  forget_expired(now);
  const auto found = entries_.find(std::string(token));
  if (found == entries_.end()) return std::nullopt;
  model::UniqueFd file = std::move(found->second.file);
  entries_.erase(found);
  return file;
}

void ReplyStore::forget_expired(Clock::time_point now) {
  std::erase_if(entries_, [now](const auto& entry) { return entry.second.expires <= now; });
}

}  // namespace vorna::shell
