#include "commands/proxy_gate.hpp"

#include <utility>

namespace vorna::commands {

ProxyGate::ProxyGate(std::shared_ptr<system::ProxySetter> setter, RestoreListener on_restore)
    : setter_(std::move(setter)), on_restore_(std::move(on_restore)) {}

std::expected<void, std::string> ProxyGate::enable(std::string_view host, std::uint16_t port) {
  std::scoped_lock lock(mutex_);
  if (closed_) return std::unexpected(std::string(shutting_down_message));
  if (!setter_) return {};
  auto enabled = setter_->enable(host, port);
  if (enabled && on_restore_) on_restore_(setter_->restore_runs());
  return enabled;
}

std::expected<void, std::string> ProxyGate::disable() {
  std::scoped_lock lock(mutex_);
  return switch_off();
}

std::expected<void, std::string> ProxyGate::close() {
  std::scoped_lock lock(mutex_);
  closed_ = true;
  return switch_off();
}

bool ProxyGate::closed() const { return closed_; }

std::expected<void, std::string> ProxyGate::switch_off() {
  if (off_ || !setter_) return {};
  auto disabled = setter_->disable();
  if (disabled && closed_) off_ = true;
  if (disabled && on_restore_) on_restore_(std::nullopt);
  return disabled;
}

}  // namespace vorna::commands
