#include "lib/events.hpp"

#include <algorithm>

#include "lib/bridge_message.hpp"

namespace vorna::shell {

bool valid_event_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

EventHub::EventHub(WindowQueue& queue, PageScript page) : queue_(queue), page_(std::move(page)) {}

std::uint32_t EventHub::listen(std::string event, std::uint32_t handler) {
  const std::uint32_t id = next_id_++;
  page_listeners_[std::move(event)].push_back({id, handler});
  return id;
}

void EventHub::unlisten(std::string_view event, std::uint32_t id) {
  auto found = page_listeners_.find(event);
  if (found == page_listeners_.end()) return;
  std::erase_if(found->second, [id](const PageListener& listener) { return listener.id == id; });
  if (found->second.empty()) page_listeners_.erase(found);
}

void EventHub::drop_page_listeners() { page_listeners_.clear(); }

std::size_t EventHub::page_listener_count() const {
  std::size_t count = 0;
  for (const auto& [event, listeners] : page_listeners_) count += listeners.size();
  return count;
}

std::uint32_t EventHub::listen_backend(std::string event, BackendListener listener) {
  const std::uint32_t id = next_id_++;
  backend_listeners_[std::move(event)].push_back({id, std::move(listener)});
  return id;
}

void EventHub::emit(std::string_view event, const nlohmann::json& payload) {
  if (auto found = page_listeners_.find(event); found != page_listeners_.end()) {
    for (const PageListener& listener : found->second)
      queue_.post([page = page_, script = event_dispatch_script(event, listener.id, payload)] { page(script); });
  }
  if (auto found = backend_listeners_.find(event); found != backend_listeners_.end()) {
    // A listener may add listeners; run the ones present now, from a copy.
    const std::vector<Backend> listeners = found->second;
    for (const Backend& backend : listeners) backend.listener(payload);
  }
}

}  // namespace vorna::shell
