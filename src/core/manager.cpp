#include "core/manager.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/config_document.hpp"
#include "core/core_lookup.hpp"
#include "core/exit_text.hpp"
#include "core/traffic_stats.hpp"
#include "core/xray_stats_client.hpp"
#include "log/log.hpp"
#include "model/private_file.hpp"
#include "model/state_file.hpp"
#include "runtime/tcp.hpp"

namespace vorna::core {

namespace fs = std::filesystem;
using runtime::Task;

namespace {

auto logger() { return log::target("vorna::core::manager"); }

std::vector<std::string> launch_arguments(model::CoreType type, const fs::path& config) {
  if (type == model::CoreType::Xray) return {"-config", config.string()};
  return {"run", "-c", config.string()};
}

}  // namespace

std::string port_in_use_message(std::uint16_t port) {
  return "Port " + std::to_string(port) + " is already in use by another program";
}

std::string supervisor_missing_message(const fs::path& supervisor) {
  return "Cannot start the core: its supervisor " + supervisor.string() + " is missing";
}

struct CoreManager::Fixed {
  fs::path data_dir;
  BuildOptions build;
  ConfigSource config_source;
  std::optional<fs::path> program_dir;
  std::optional<std::string> search_path;
  runtime::Duration stop_grace;
  runtime::Duration stats_limit;
  std::optional<fs::path> supervisor;
};

namespace manager {

std::expected<runtime::ChildProcess, std::error_code> spawn_hidden(runtime::Context context,
                                                                    runtime::Supervision supervisor,
                                                                    const fs::path& program,
                                                                    std::vector<std::string> args) {
  return context.launcher->spawn(context.executor, runtime::LaunchSpec{program, std::move(args), runtime::Output::pipe,
                                                                       runtime::Output::pipe, std::move(supervisor)});
}

}  // namespace manager

CoreManager CoreManager::create(runtime::Context context, CoreManagerOptions options) {
  auto created = model::create_data_dir(options.data_dir);
  std::error_code error;
  bool exists = fs::is_directory(options.data_dir, error);
  logger()->info("CoreManager data_dir: {} (exists={})", options.data_dir.string(), exists);
  if (!created) logger()->debug("Cannot create the data folder: {}", created.error());

  CoreManager manager;
  manager.context_ = context;
  auto source = options.config_source ? std::move(options.config_source) : builder_config_source(options.build);
  manager.fixed_ = std::make_shared<const Fixed>(Fixed{std::move(options.data_dir), options.build, std::move(source),
                                                       std::move(options.program_dir), std::move(options.search_path),
                                                       options.stop_grace, options.stats_limit,
                                                       std::move(options.supervisor)});
  manager.lifecycle_ = std::make_shared<runtime::FifoMutex>();
  manager.child_ = std::make_shared<runtime::Guarded<std::shared_ptr<runtime::ChildProcess>>>();
  manager.core_type_ = std::make_shared<runtime::Guarded<model::CoreType>>(model::CoreType::SingBox);
  manager.socks_port_ = std::make_shared<runtime::Guarded<std::uint16_t>>(default_socks_port);
  manager.http_port_ = std::make_shared<runtime::Guarded<std::uint16_t>>(default_http_port);
  manager.resource_dir_ = std::make_shared<runtime::Guarded<std::optional<fs::path>>>();
  manager.logs_ = std::make_shared<runtime::Guarded<LogBuffer>>();
  manager.xray_stats_ = std::make_shared<runtime::SingleFlight<model::TrafficStats>>();
  manager.xray_client_ = std::make_shared<XrayStatsClient>();
  return manager;
}

const fs::path& CoreManager::data_dir() const { return fixed_->data_dir; }
fs::path CoreManager::config_path() const { return fixed_->data_dir / "running_config.json"; }

Task<void> CoreManager::apply_startup_settings(fs::path resource_dir, model::CoreType core_type,
                                               std::uint16_t socks_port, std::uint16_t http_port) {
  co_await set_resource_dir(std::move(resource_dir));
  co_await set_core_type(core_type);
  co_await set_ports(socks_port, http_port);
}

Task<void> CoreManager::set_resource_dir(fs::path dir) { co_await resource_dir_->set(std::move(dir)); }
Task<model::CoreType> CoreManager::get_core_type() { co_return co_await core_type_->get(); }
Task<void> CoreManager::set_core_type(model::CoreType core_type) { co_await core_type_->set(core_type); }
Task<std::uint16_t> CoreManager::get_socks_port() { co_return co_await socks_port_->get(); }
Task<std::uint16_t> CoreManager::get_http_port() { co_return co_await http_port_->get(); }

Task<void> CoreManager::set_ports(std::uint16_t socks_port, std::uint16_t http_port) {
  co_await socks_port_->set(socks_port);
  co_await http_port_->set(http_port);
}

Task<bool> CoreManager::is_running() {
  auto child = co_await child_->lock();
  if (!*child) co_return false;
  auto status = (*child)->try_wait();
  if (!status) co_return false;  // the query failed: keep the handle
  if (*status) {
    child->reset();
    co_return false;
  }
  co_return true;
}

Task<void> CoreManager::stop() {
  auto lifecycle = co_await lifecycle_->lock();
  co_await stop_locked();
}

Task<void> CoreManager::stop_locked() {
  auto child = co_await child_->lock();
  if (!*child) co_return;
  auto process = std::exchange(*child, nullptr);
  logger()->info("Stopping core process");
  try {
    co_await process->terminate(fixed_->stop_grace);
  } catch (const std::exception& error) {
    // Dropping the handle below still kills and reaps it.
    logger()->debug("Waiting for the core failed: {}", error.what());
  }
}

Task<std::vector<std::string>> CoreManager::get_logs() {
  auto logs = co_await logs_->lock();
  co_return logs->lines();
}

Task<void> CoreManager::clear_logs() {
  auto logs = co_await logs_->lock();
  logs->clear();
}

Task<std::expected<fs::path, std::string>> CoreManager::find_core_binary(model::CoreType core_type) {
  {
    auto resource_dir = co_await resource_dir_->lock();
    if (*resource_dir) {
      if (auto found = search_core_folder(**resource_dir, core_type)) co_return *found;
    }
  }
  LookupPlaces places{fixed_->program_dir, fixed_->data_dir,
                      fixed_->search_path ? *fixed_->search_path : std::string(platform::search_path_variable())};
  if (auto found = search_other_places(places, core_type)) co_return *found;
  co_return std::unexpected(core_not_found_message(core_type, fixed_->data_dir));
}

Task<std::expected<void, std::string>> CoreManager::start(model::Server server, std::vector<model::RoutingRule> rules,
                                                          std::string default_route, bool tun) {
  auto lifecycle = co_await lifecycle_->lock();

  auto core_type = co_await core_type_->get();
  auto socks_port = co_await socks_port_->get();
  auto http_port = co_await http_port_->get();
  // Refused before anything changes: the working connection stays as it was.
  if (tun && core_type == model::CoreType::Xray) co_return std::unexpected(std::string(tun_requires_singbox_message));

  co_await stop_locked();

  auto config_path = this->config_path();
  (void)model::create_data_dir(config_path.parent_path());  // a failure shows as the write's

  auto produced = fixed_->config_source(ConfigRequest{server, core_type, socks_port, http_port, tun, rules, default_route});
  if (!produced) co_return std::unexpected(produced.error());
  // The file holds passwords and keys: a private temporary file renamed over it, so a link
  // planted at its name is replaced, never followed, and a crash leaves a whole file.
  if (auto written = model::write_private_file(config_path, to_config_text(produced->document)); !written) {
    co_return std::unexpected(std::string(produced->merged ? "Cannot write merged config to " : "Cannot write config to ") +
                              config_path.string() + ": " + std::generic_category().message(written.error().error));
  }

  logger()->info("Starting {}{} for '{}' ({}:{})", model::display_name(core_type), tun ? " [TUN]" : "", server.name,
                 server.address, server.port);

  auto binary = co_await find_core_binary(core_type);
  if (!binary) co_return std::unexpected(binary.error());
  if (!fixed_->supervisor || !platform::is_executable_file(*fixed_->supervisor)) {
    co_return std::unexpected(supervisor_missing_message(fixed_->supervisor.value_or(runtime::supervisor::executable_name)));
  }
  // Another program on a port would take the traffic meant for the core, and the health
  // check could not tell it from the core.
  for (auto port : {socks_port, http_port}) {
    auto free = runtime::loopback_port_free(port);
    if (!free) {
      if (free.error() == std::errc::address_in_use) co_return std::unexpected(port_in_use_message(port));
      logger()->debug("Cannot check port {}: {}", port, free.error().message());
    }
  }

  co_await clear_logs();

  auto child = manager::spawn_hidden(context_, runtime::Supervision{*fixed_->supervisor, fixed_->stop_grace}, *binary,
                                     launch_arguments(core_type, config_path));
  if (!child) co_return std::unexpected(child.error().message());

  std::array streams{child->take_stdout(), child->take_stderr()};
  for (auto& stream : streams) {
    if (stream) runtime::spawn(context_.executor, manager::read_core_output(std::move(*stream), logs_), "core output reader");
  }

  auto core = std::make_shared<runtime::ChildProcess>(std::move(*child));
  {
    auto slot = co_await child_->lock();
    // Only a start that overlapped this one could have left a core here: end it.
    *slot = core;
  }
  co_return co_await health_check(std::move(core), socks_port);
}

// The start's own handle decides: is_running() may have emptied the slot meanwhile, and
// the handle keeps the exit status it saw.
Task<std::expected<void, std::string>> CoreManager::health_check(std::shared_ptr<runtime::ChildProcess> core,
                                                                  std::uint16_t socks_port) {
  auto exited = [&]() -> Task<std::optional<std::string>> {
    auto slot = co_await child_->lock();
    auto status = core->try_wait();
    if (!status || !*status) co_return std::nullopt;  // a failed query counts as running
    if (*slot == core) slot->reset();
    co_return "Core exited with status: " + exit_status_text(**status) + ". Check the config.";
  };

  std::chrono::milliseconds waited{0};
  for (auto sleep : health_check_sleeps) {
    co_await runtime::sleep_for(sleep);
    waited += sleep;
    if (auto text = co_await exited()) co_return std::unexpected(*text);
    if (!co_await runtime::probe_loopback_port(socks_port, health_probe_limit)) {
      // The port answered; it is the core's only if the core still runs.
      if (auto text = co_await exited()) co_return std::unexpected(*text);
      logger()->info("Core started in ~{}ms  SOCKS :{}", waited.count(), socks_port);
      co_return std::expected<void, std::string>{};
    }
  }
  if (auto text = co_await exited()) co_return std::unexpected(*text);
  logger()->warn("SOCKS port not open after health check \xE2\x80\x94 core may still be starting");
  co_return std::expected<void, std::string>{};
}

Task<model::TrafficStats> CoreManager::get_traffic_stats() {
  auto core_type = co_await core_type_->get();
  if (core_type == model::CoreType::SingBox) co_return co_await query_singbox_stats();
  std::function<Task<model::TrafficStats>()> query = [self = *this]() mutable { return self.query_xray_stats(); };
  co_return co_await xray_stats_->run(std::move(query));
}

Task<model::TrafficStats> CoreManager::query_singbox_stats() {
  auto url = "http://" + std::string(loopback_address) + ":" + std::to_string(fixed_->build.clash_api_port) +
             "/connections";
  auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(fixed_->stats_limit);
  // Named, not a temporary inside the co_await expression: g++ 12 destroys captures of such
  // temporaries twice.
  auto fetch = [url, limit] { return fetch_without_proxy(url, limit); };
  auto body = co_await runtime::run_blocking(context_.blocking, std::move(fetch));
  if (!body) {
    logger()->debug("Traffic stats unavailable: {}", body.error());
    co_return model::TrafficStats{};
  }
  auto totals = parse_singbox_connections(*body);
  if (!totals) {
    logger()->debug("Traffic stats unavailable: {}", totals.error());
    co_return model::TrafficStats{};
  }
  co_return *totals;
}

Task<model::TrafficStats> CoreManager::query_xray_stats() {
  auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(fixed_->stats_limit);
  // Named, not a temporary inside the co_await expression (see query_singbox_stats).
  auto ask = [client = xray_client_, port = fixed_->build.xray_stats_port, limit] { return client->query(port, limit); };
  auto totals = co_await runtime::run_blocking(context_.blocking, std::move(ask));
  if (!totals) {
    logger()->debug("Traffic stats unavailable: {}", totals.error());
    co_return model::TrafficStats{};
  }
  co_return *totals;
}

}  // namespace vorna::core
