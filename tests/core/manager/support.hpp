#pragma once

// Shared pieces of the core manager tests: temporary folders, free loopback ports, a
// capture of the manager's log records, and a fixture that drives the fake core.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spdlog/sinks/base_sink.h>

#include "core/core_lookup.hpp"
#include "core/manager.hpp"
#include "loopback.hpp"
#include "processes.hpp"
#include "temp_folder.hpp"
#include "log/log.hpp"
#include "runtime/runtime.hpp"

namespace vorna::core::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using TempDir = vorna::testing::TempFolder;

inline void write_file(const fs::path& path, const std::string& text, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  fs::permissions(path, perms);
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using vorna::testing::free_loopback_port;
using vorna::testing::loopback_port_open;

using vorna::testing::process_alive;

// Records what the manager logs (target vorna::core::manager), with the level.
class LogCapture {
 public:
  struct Record {
    spdlog::level::level_enum level;
    std::string text;
  };

  LogCapture() : sink_(std::make_shared<Sink>()) {
    logger_ = log::target("vorna::core::manager");
    logger_->sinks().push_back(sink_);
    logger_->set_level(spdlog::level::debug);
  }
  ~LogCapture() {
    auto& sinks = logger_->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  }

  std::vector<Record> records() const { return sink_->records(); }
  std::vector<std::string> texts(spdlog::level::level_enum level) const {
    std::vector<std::string> out;
    for (const auto& record : records())
      if (record.level == level) out.push_back(record.text);
    return out;
  }
  int count(const std::string& text) const {
    int n = 0;
    for (const auto& record : records()) n += record.text == text ? 1 : 0;
    return n;
  }

 private:
  class Sink : public spdlog::sinks::base_sink<std::mutex> {
   public:
    std::vector<Record> records() const {
      std::lock_guard lock(const_cast<std::mutex&>(this->mutex_));
      return records_;
    }

   protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
      records_.push_back(Record{message.level, std::string(message.payload.data(), message.payload.size())});
    }
    void flush_() override {}

   private:
    std::vector<Record> records_;
  };
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<Sink> sink_;
};

// The real builders' document for the request, with the fake core's behaviour added.
inline ConfigSource builder_source_with_fake(BuildOptions build, nlohmann::json fake) {
  auto real = builder_config_source(build);
  return [real, fake](const ConfigRequest& request) -> std::expected<ProducedConfig, std::string> {
    auto produced = real(request);
    if (produced) produced->document["fake"] = fake;
    return produced;
  };
}

// The fake core as both cores in a resource folder; each start runs the configuration
// {"fake": behaviour} with the behaviour the test set.
class FakeCoreTest : public ::testing::Test {
 protected:
  FakeCoreTest() {
    fs::create_directories(resource.path());
    fs::create_symlink(VORNA_FAKE_CORE, resource.path() / "xray");
    fs::create_symlink(VORNA_FAKE_CORE, resource.path() / "sing-box");
  }

  CoreManagerOptions options() {
    CoreManagerOptions options;
    options.data_dir = data.path() / "vorna";
    options.program_dir = std::nullopt;
    options.search_path = "";
    options.stop_grace = 1s;
    options.supervisor = VORNA_CORE_SUPERVISOR;
    options.config_source = [spec = spec_](const ConfigRequest& request) -> std::expected<ProducedConfig, std::string> {
      std::lock_guard lock(spec->mutex);
      if (spec->refusal) return std::unexpected(*spec->refusal);
      nlohmann::json document{{"fake", spec->fake},
                              {"server", request.server.name},
                              {"socks", request.socks_port},
                              {"http", request.http_port}};
      return ProducedConfig{std::move(document), spec->merged};
    };
    return options;
  }

  // A manager over the fake core, with the resource folder set and ephemeral ports.
  CoreManager make_manager() {
    auto manager = CoreManager::create(runtime.context(), options());
    runtime.block_on(manager.apply_startup_settings(resource.path(), model::CoreType::SingBox, socks_port, http_port));
    return manager;
  }

  void set_fake(nlohmann::json fake) {
    std::lock_guard lock(spec_->mutex);
    spec_->fake = std::move(fake);
  }
  void set_refusal(std::optional<std::string> refusal) {
    std::lock_guard lock(spec_->mutex);
    spec_->refusal = std::move(refusal);
  }
  void set_merged(bool merged) {
    std::lock_guard lock(spec_->mutex);
    spec_->merged = merged;
  }

  model::Server server(std::string name = "Home") {
    model::Server s;
    s.id = "00000000-0000-4000-8000-000000000001";
    s.name = std::move(name);
    s.address = "192.0.2.10";
    s.port = 443;
    return s;
  }

  std::expected<void, std::string> start(CoreManager& manager, bool tun = false) {
    return runtime.block_on(manager.start(server(), {}, "proxy", tun));
  }

  // Polls the log buffer until `done` holds (at most twenty seconds: a loaded machine).
  std::vector<std::string> wait_for_logs(CoreManager& manager, const std::function<bool(const std::vector<std::string>&)>& done) {
    std::vector<std::string> lines;
    for (int i = 0; i < 2000; ++i) {
      lines = runtime.block_on(manager.get_logs());
      if (done(lines)) break;
      std::this_thread::sleep_for(10ms);
    }
    return lines;
  }

  LogCapture log;
  runtime::Runtime runtime;
  TempDir data{"data"};
  TempDir resource{"resource"};
  std::uint16_t socks_port = free_loopback_port();
  std::uint16_t http_port = free_loopback_port();

 private:
  struct Spec {
    std::mutex mutex;
    nlohmann::json fake = nlohmann::json::object();
    std::optional<std::string> refusal;
    bool merged = false;
  };
  std::shared_ptr<Spec> spec_ = std::make_shared<Spec>();
};

}  // namespace vorna::core::testing
