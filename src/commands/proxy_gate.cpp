#include "commands/proxy_gate.hpp"

#include <utility>

namespace vorna::commands {

ProxyGate::ProxyGate(std::shared_ptr<system::ProxySetter> setter) : setter_(std::move(setter)) {}

std::expected<void, std::string> ProxyGate::enable(std::string_view host, std::uint16_t port) {
  std::scoped_lock lock(mutex_);
  if (closed_) return std::unexpected(std::string(shutting_down_message));
  if (!setter_) return {};
  return setter_->enable(host, port);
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
  return disabled;
}

}  // namespace vorna::commands
