#pragma once

// The event plugin: the page's listeners (kept by the back end so it knows whom to deliver
// to) and the back end's own. Window thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/window_queue.hpp"

namespace vorna::shell {

// Letters, digits, "-", "/", ":" and "_"; not empty.
bool valid_event_name(std::string_view name);

class EventHub {
 public:
  // Runs a script in the page; called only from jobs of the window queue.
  using PageScript = std::function<void(const std::string& script)>;
  using BackendListener = std::function<void(const nlohmann::json& payload)>;

  EventHub(WindowQueue& queue, PageScript page);

  // A page listener: delivers by calling the page's callback `handler`. Returns its number
  // (unique for the life of the program, so a stale delivery never reaches a new page's listener).
  std::uint32_t listen(std::string event, std::uint32_t handler);
  void unlisten(std::string_view event, std::uint32_t id);
  // Every page listener goes when a new page load commits: the old page's callbacks are gone.
  void drop_page_listeners();
  std::size_t page_listener_count() const;

  std::uint32_t listen_backend(std::string event, BackendListener listener);

  // Queues one delivery per page listener of `event`, then runs the back end's listeners of
  // it synchronously, in the order they were added.
  void emit(std::string_view event, const nlohmann::json& payload);

 private:
  struct PageListener {
    std::uint32_t id;
    std::uint32_t handler;
  };
  struct Backend {
    std::uint32_t id;
    BackendListener listener;
  };
  WindowQueue& queue_;
  PageScript page_;
  std::uint32_t next_id_ = 1;
  std::map<std::string, std::vector<PageListener>, std::less<>> page_listeners_;
  std::map<std::string, std::vector<Backend>, std::less<>> backend_listeners_;
};

}  // namespace vorna::shell
