#pragma once

// The GNOME proxy settings through GIO's GSettings in this process: one delayed batch per
// schema (the one holding the mode last), synced, for the commands. Each call makes its
// GSettings objects under a private main context on the calling thread and drops them before
// it returns, so no object of ours lives on or signals into another thread.

#include <memory>
#include <mutex>

#include "system/proxy_setter.hpp"
#include "system/proxy_store.hpp"

namespace vorna::system {

class GnomeGioStore final : public ProxyStore {
 public:
  // Nothing when the schema is not installed for this process.
  static std::unique_ptr<GnomeGioStore> create(const ProxySetterOptions& options);
  ~GnomeGioStore() override;

  std::expected<ProxyValues, std::string> read() override;
  std::expected<void, std::string> write(const ProxyValues& values) override;

 private:
  struct Handles;
  explicit GnomeGioStore(std::unique_ptr<Handles> handles);
  std::unique_ptr<Handles> handles_;
  std::mutex using_;
};

}  // namespace vorna::system
