#include "lib/save_news.hpp"

namespace vorna::shell {

nlohmann::json save_event_payload(const std::optional<std::string>& failure) {
  nlohmann::json payload{{"failed", failure.has_value()}};
  if (failure) payload["reason"] = *failure;
  return payload;
}

void SaveNews::attach(WindowQueue& queue, EventHub& events) {
  std::lock_guard lock(mutex_);
  queue_ = &queue;
  events_ = &events;
}

void SaveNews::detach() {
  std::lock_guard lock(mutex_);
  queue_ = nullptr;
  events_ = nullptr;
}

void SaveNews::tell(const std::optional<std::string>& failure) {
  std::lock_guard lock(mutex_);
  if (queue_ == nullptr) return;
  // The queue's jobs run only while the window, which owns both, exists.
  queue_->post([events = events_, payload = save_event_payload(failure)] { events->emit(save_event, payload); });
}

}  // namespace vorna::shell
