#include "lib/reply_store.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "platform/random_token.hpp"

namespace vorna::shell {
namespace {

std::size_t file_bytes(const model::UniqueFd& file) {
  struct stat status {};
  return file.valid() && fstat(file.get(), &status) == 0 ? static_cast<std::size_t>(status.st_size) : 0;
}

}  // namespace

std::optional<std::string> ReplyStore::new_token() {
  auto token = platform::random_hex_token(16);
  if (!token) return std::nullopt;
  return std::move(*token);
}

void ReplyStore::put(std::string token, model::UniqueFd file, Clock::time_point now) {
  forget_expired(now);
  const auto same = std::ranges::find(entries_, token, &Entry::token);
  forget(same, same == entries_.end() ? same : same + 1);
  const std::size_t bytes = file_bytes(file);
  entries_.push_back(Entry{std::move(token), std::move(file), bytes, now + reply_lifetime});
  bytes_ += bytes;
  // The oldest go first, never the one just kept.
  auto keep = entries_.begin();
  std::size_t count = entries_.size();
  std::size_t held = bytes_;
  while (count > 1 && (count > limits_.count || held > limits_.bytes)) {
    held -= keep->bytes;
    --count;
    ++keep;
  }
  forget(entries_.begin(), keep);
}

std::optional<model::UniqueFd> ReplyStore::take(std::string_view token, Clock::time_point now) {
  forget_expired(now);
  const auto found = std::ranges::find(entries_, token, &Entry::token);
  if (found == entries_.end()) return std::nullopt;
  model::UniqueFd file = std::move(found->file);
  forget(found, found + 1);
  return file;
}

void ReplyStore::forget_expired(Clock::time_point now) {
  std::erase_if(entries_, [&](const Entry& entry) {
    if (entry.expires > now) return false;
    bytes_ -= entry.bytes;
    return true;
  });
}

void ReplyStore::forget(std::vector<Entry>::iterator first, std::vector<Entry>::iterator last) {
  for (auto entry = first; entry != last; ++entry) bytes_ -= entry->bytes;
  entries_.erase(first, last);
}

}  // namespace vorna::shell
