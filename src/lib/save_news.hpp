#pragma once

// Tells the page when saving the state starts failing and when it works again, as the event
// "state://save": {"failed": true, "reason": "..."} at the first failed save after a good one
// (or after the start), {"failed": false} at the first good save after failures. The page
// shows the failure until then. The saver's thread calls tell(); the events go out on the
// window thread, in order.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/events.hpp"
#include "lib/window_queue.hpp"

namespace vorna::shell {

inline constexpr std::string_view save_event = "state://save";

nlohmann::json save_event_payload(const std::optional<std::string>& failure);

class SaveNews {
 public:
  // The window's queue and events, from now until detach().
  void attach(WindowQueue& queue, EventHub& events);
  // Before the window goes: later news is dropped (the saver writes on past the window).
  void detach();
  // Any thread.
  void tell(const std::optional<std::string>& failure);

 private:
  std::mutex mutex_;
  WindowQueue* queue_ = nullptr;  // not owned
  EventHub* events_ = nullptr;    // not owned, used on the window thread only
};

}  // namespace vorna::shell
