#include "commands/invocation.hpp"

#include <atomic>

namespace vorna::commands {

// Exactly one of the two sinks is set; the other form of an answer is converted on the way.
struct Responder::Channel {
  Sink sink;
  TextSink text_sink;
  std::atomic<bool> used{false};
};

Responder::Responder(Sink sink) : channel_(std::make_unique<Channel>()) { channel_->sink = std::move(sink); }

Responder::Responder() = default;

Responder Responder::with_text_sink(TextSink sink) {
  Responder responder;
  responder.channel_ = std::make_unique<Channel>();
  responder.channel_->text_sink = std::move(sink);
  return responder;
}

Responder::Responder(Responder&& other) noexcept = default;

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
  if (channel_->sink) {
    channel_->sink(std::move(value));
  } else if (channel_->text_sink) {
    if (value) {
      // Replace, not throw, on ill-formed UTF-8: an answer must always get through.
      channel_->text_sink(value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    } else {
      channel_->text_sink(std::unexpected(std::move(value.error())));
    }
  }
  return true;
}

bool Responder::resolve_text(std::string json_text) {
  if (!channel_ || channel_->used.exchange(true)) return false;
  if (channel_->text_sink) {
    channel_->text_sink(std::move(json_text));
  } else if (channel_->sink) {
    auto value = nlohmann::json::parse(json_text, nullptr, false);
    if (value.is_discarded()) {
      channel_->sink(std::unexpected(std::string("Internal error: a command wrote invalid JSON")));
    } else {
      channel_->sink(std::move(value));
    }
  }
  return true;
}

bool Responder::answered() const { return !channel_ || channel_->used.load(); }

}  // namespace vorna::commands
