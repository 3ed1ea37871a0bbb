#pragma once

// One desktop's proxy settings store, as the switch of kept_proxy.hpp sees it: a few named
// values in the store's own text form (GVariant text for GNOME, the key file's text for KDE).

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorna::system {

// Addresses that never go through the proxy: localhost, loopback and the private ranges.
inline constexpr std::array<std::string_view, 6> bypass_hosts{"localhost",  "127.0.0.0/8",    "::1",
                                                              "10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16"};

// Value texts under the store's names; nothing: the value is not set at all.
using ProxyValues = std::map<std::string, std::optional<std::string>, std::less<>>;

// What one desktop's settings are, as data: the same whichever way its store is reached.
struct ProxyPlan {
  // The values that point the proxy at host:port.
  ProxyValues (*ours)(std::string_view host, std::uint16_t port);
  // The switch alone, off: what disabling writes when nothing of the user's is kept.
  ProxyValues (*off)();
  // The names whose values tell our settings apart and show that a write took effect.
  std::span<const std::string_view> checked_names;
  // Every name a store's read gives, which a kept file must hold.
  std::span<const std::string_view> names;
};

class ProxyStore {
 public:
  explicit ProxyStore(const ProxyPlan& plan) : plan_(plan) {}
  virtual ~ProxyStore() = default;
  const ProxyPlan& plan() const { return plan_; }
  // Every value ours replace: what is kept for the user and put back.
  virtual std::expected<ProxyValues, std::string> read() = 0;
  // Writes the values given (a missing value is removed), the switch itself last so that
  // the proxy is never on with half its values, and tells running programs.
  virtual std::expected<void, std::string> write(const ProxyValues& values) = 0;
  // The longest value text write can take, when it has a bound (a store that hands each
  // value to a program as one argument); nothing: any length.
  virtual std::optional<std::size_t> longest_value() const { return std::nullopt; }

 private:
  ProxyPlan plan_;
};

}  // namespace vorna::system
