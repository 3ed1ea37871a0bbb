#include "commands/invocation.hpp"

#include <atomic>

namespace vorna::commands {

struct Responder::Channel {
  Sink sink;
  std::atomic<bool> used{false};
};

Responder::Responder(Sink sink) : channel_(std::make_unique<Channel>()) { channel_->sink = std::move(sink); }

Responder::Responder() = default;
Responder::Responder(Responder&&) noexcept = default;

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    if (channel_) answer(std::unexpected(std::string(unanswered_message)));
    channel_ = std::move(other.channel_);
  }
  return *this;
}

Responder::~Responder() {
  if (channel_) answer(std::unexpected(std::string(unanswered_message)));
}

bool Responder::answer(Answer value) {
  if (!channel_ || channel_->used.exchange(true)) return false;
  if (channel_->sink) channel_->sink(std::move(value));
  return true;
}

bool Responder::answered() const { return !channel_ || channel_->used.load(); }

}  // namespace vorna::commands
