#pragma once

// Command tests over a real core manager that runs the fake core (installed as both cores in
// a resource folder), with a system-proxy switch that records what it was told.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "command_fixture.hpp"
#include "core/manager.hpp"
#include "loopback.hpp"
#include "model/json_forms.hpp"
#include "system/proxy_setter.hpp"

namespace vorna::commands::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The proxy as the desktop would have it, and what the switch was asked.
class RecordingProxySetter final : public system::ProxySetter {
 public:
  struct Seen {
    bool on = false;
    std::uint16_t port = 0;
    int enables = 0;
    int disables = 0;
  };

  std::expected<void, std::string> enable(std::string_view host, std::uint16_t port) override {
    std::lock_guard lock(mutex_);
    ++seen_.enables;
    if (fail_enable_) return std::unexpected(*fail_enable_);
    if (host == system::local_proxy_host) {
      seen_.on = true;
      seen_.port = port;
    }
    return {};
  }
  std::expected<void, std::string> disable() override {
    std::lock_guard lock(mutex_);
    ++seen_.disables;
    seen_.on = false;
    return {};
  }
  Seen seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  void fail_enable(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    fail_enable_ = std::move(message);
  }

 private:
  std::mutex mutex_;
  Seen seen_;
  std::optional<std::string> fail_enable_;
};

class CoreCommandFixture : public CommandFixture {
 protected:
  void SetUp() override {
    fs::create_directories(resource_.path());
    fs::create_symlink(VORNA_FAKE_CORE, resource_ / "xray");
    fs::create_symlink(VORNA_FAKE_CORE, resource_ / "sing-box");
    make_context(initial_state());
  }

  virtual model::AppState initial_state() {
    auto state = model::fresh_state();
    state.settings.socks_port = vorna::testing::free_loopback_port();
    state.settings.http_port = vorna::testing::free_loopback_port();
    state.servers = {server("s1", "Home"), server("s2", "Work")};
    return state;
  }

  static model::Server server(std::string id, std::string name) {
    model::Server s;
    s.id = std::move(id);
    s.name = std::move(name);
    s.address = "192.0.2.10";
    s.port = 443;
    s.protocol = model::Protocol::vless;
    return s;
  }

  void make_context(model::AppState state) {
    core::CoreManagerOptions options;
    options.data_dir = folder_ / "data";
    options.program_dir = std::nullopt;
    options.search_path = "";
    options.stop_grace = 1s;
    options.supervisor = VORNA_CORE_SUPERVISOR;
    options.config_source = [this](const core::ConfigRequest& request) -> std::expected<core::ProducedConfig, std::string> {
      std::lock_guard lock(fake_mutex_);
      starts_.push_back({request.server.id, request.core_type, request.socks_port, request.http_port, request.tun,
                         std::vector<model::RoutingRule>(request.rules.begin(), request.rules.end()),
                         request.default_route});
      return core::ProducedConfig{nlohmann::json{{"fake", fake_for(request.socks_port)}}, false};
    };
    auto manager = core::CoreManager::create(runtime_.context(), options);
    runtime_.block_on(manager.apply_startup_settings(resource_.path(), state.selected_core, state.settings.socks_port,
                                                     state.settings.http_port));
    context_ = make_app_context(std::move(manager), std::move(state), model::StateFile(state_path()), proxy_);
  }

  // What the fake core does at its next start: listen on the SOCKS port after `delay`, or
  // end at once with `exit_code`.
  void core_listens(std::chrono::milliseconds delay = 0ms) {
    std::lock_guard lock(fake_mutex_);
    exit_code_.reset();
    listen_delay_ = delay;
  }
  void core_exits(int code) {
    std::lock_guard lock(fake_mutex_);
    exit_code_ = code;
  }

  // What each start was asked to run, oldest first.
  struct Start {
    std::string server_id;
    model::CoreType core_type;
    std::uint16_t socks_port;
    std::uint16_t http_port;
    bool tun;
    std::vector<model::RoutingRule> rules;
    std::string default_route;
  };
  std::vector<Start> starts() {
    std::lock_guard lock(fake_mutex_);
    return starts_;
  }

  // The pids of the fake cores started so far, oldest first.
  std::vector<pid_t> started_pids() const {
    std::vector<pid_t> pids;
    std::ifstream in(folder_ / "pids");
    for (pid_t pid; in >> pid;) pids.push_back(pid);
    return pids;
  }
  void wait_for_starts(std::size_t count) const {
    while (started_pids().size() < count) std::this_thread::sleep_for(2ms);
  }

  nlohmann::json status() { return value("get_status"); }
  nlohmann::json save_settings(const model::Settings& settings) {
    return value("save_settings", nlohmann::json{{"settings", nlohmann::json::parse(model::to_compact_json(settings))}});
  }
  nlohmann::json connect(std::string id) { return value("connect", nlohmann::json{{"serverId", std::move(id)}}); }

  TempFolder resource_{"resource"};
  std::shared_ptr<RecordingProxySetter> proxy_ = std::make_shared<RecordingProxySetter>();

 private:
  nlohmann::json fake_for(std::uint16_t socks_port) {
    nlohmann::json fake{{"pid_file", (folder_ / "pids").string()}};
    if (exit_code_) {
      fake["exit_after_ms"] = 0;
      fake["exit_code"] = *exit_code_;
    } else {
      fake["listen_port"] = socks_port;
      fake["listen_delay_ms"] = listen_delay_.count();
    }
    return fake;
  }

  std::mutex fake_mutex_;
  std::vector<Start> starts_;
  std::optional<int> exit_code_;
  std::chrono::milliseconds listen_delay_{0};
};

}  // namespace vorna::commands::testing
