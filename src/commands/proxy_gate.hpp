#pragma once

// The one way of the commands to the system proxy. Once the program has begun to shut down
// the gate is closed: the proxy is switched off and nothing switches it on again, so that a
// connect or a restart still under way finishes into the switched-off state.
//
// Its calls block (the switch runs short programs): commands make them on the blocking pool,
// the shut-down on the window thread. Enable, disable and close run one at a time, so a close
// comes after an enable already running, never before it.
//
// After each switch the gate tells `on_restore` what would put the user's settings back now
// (nothing once they are back), for whatever outlives the program: the core's supervisor.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "system/proxy_setter.hpp"

namespace vorna::commands {

// The answer to an enable once the gate is closed.
inline constexpr std::string_view shutting_down_message = "Vorna is shutting down";

class ProxyGate {
 public:
  // A null setter leaves the desktop alone (tests of commands that do not switch it); the
  // gate still closes.
  using RestoreListener = std::function<void(std::optional<runtime::supervisor::ProxyRestore>)>;
  explicit ProxyGate(std::shared_ptr<system::ProxySetter> setter, RestoreListener on_restore = {});

  std::expected<void, std::string> enable(std::string_view host, std::uint16_t port);
  std::expected<void, std::string> disable();

  // Closes the gate for good and switches the proxy off. Once that succeeded, later disables
  // have nothing to do; after a failure they try again.
  std::expected<void, std::string> close();
  bool closed() const;

 private:
  std::expected<void, std::string> switch_off();  // under the mutex

  std::mutex mutex_;
  std::atomic<bool> closed_ = false;  // written under the mutex; read without it
  bool off_ = false;                  // closed, and the proxy is off since
  std::shared_ptr<system::ProxySetter> setter_;
  RestoreListener on_restore_;
};

}  // namespace vorna::commands
