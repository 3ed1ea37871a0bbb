#include "core/manager.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/config_document.hpp"
#include "core/core_lookup.hpp"
#include "core/exit_text.hpp"
#include "core/run_record.hpp"
#include "core/traffic_stats.hpp"
#include "core/xray_stats_client.hpp"
#include "log/log.hpp"
#include "model/private_file.hpp"
#include "model/state_file.hpp"
#include "platform/random_token.hpp"
#include "runtime/tcp.hpp"

namespace vorna::core {

namespace fs = std::filesystem;
using runtime::Task;

namespace {

auto logger() { return log::target("vorna::core::manager"); }

// How long an orphaned core of an earlier run may take to end after its SIGKILL.
constexpr auto orphan_end_limit = std::chrono::seconds(2);
constexpr auto orphan_end_step = std::chrono::milliseconds(10);

Task<void> wait_for_end(std::vector<platform::ProcessIdentity> processes) {
  const auto deadline = std::chrono::steady_clock::now() + orphan_end_limit;
  for (const auto& process : processes) {
    while (platform::process_alive(process) && std::chrono::steady_clock::now() < deadline) {
      co_await runtime::sleep_for(orphan_end_step);
    }
  }
}

// The core is the supervisor's only child once the supervisor has reported its exec.
std::optional<CoreRunRecord> record_core(const fs::path& dir, pid_t supervisor, std::uint16_t socks_port,
                                         std::uint16_t http_port, std::vector<std::string> command) {
  for (pid_t child : platform::child_pids(supervisor)) {
    if (auto stat = platform::read_process_stat(child)) {
      CoreRunRecord record{platform::boot_id(), platform::self_identity(), stat->identity, socks_port, http_port,
                           std::move(command)};
      write_run_record(dir, record);
      return record;
    }
  }
  return std::nullopt;
}

// The run's supervisor has ended: so must its core, and then its record goes.
Task<void> settle_core(fs::path dir, std::optional<CoreRunRecord> record) {
  if (!record) co_return;
  if (auto signalled = settle_run_record(dir, *record)) {
    std::vector<platform::ProcessIdentity> ending{*signalled};
    co_await wait_for_end(std::move(ending));
    (void)settle_run_record(dir, *record);
  }
}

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

// One launched core. Its flags change only under the child lock.
struct CoreManager::CoreRun {
  CoreRun(runtime::ChildProcess child, std::optional<CoreRunRecord> record)
      : process(std::move(child)), record(std::move(record)) {}
  runtime::ChildProcess process;  // the core's supervisor
  std::optional<CoreRunRecord> record;  // the core itself, as its run file names it
  bool started = false;   // its health check passed: from now on its own end loses a connection
  bool stopping = false;  // stop() asked it to end
  bool lost = false;      // it ended by itself after it had started
  bool reported = false;  // the listener has been told of that end
  std::optional<model::TrafficStats> last_totals;
};

struct CoreManager::ChildSlot {
  std::shared_ptr<CoreRun> running;  // the core process until it is seen to have ended
  std::shared_ptr<CoreRun> latest;   // the latest launch, kept after its end
};

namespace {

// Records the end of a run that nobody asked to end, once; gives what the listener is to be
// told. Called under the child lock by whoever sees the end first.
std::optional<CoreExit> note_own_end(auto& slot, const auto& run, const runtime::ExitStatus& status) {
  if (slot.running == run) slot.running.reset();
  if (!run->started || run->stopping || run->reported) return std::nullopt;
  run->lost = true;
  run->reported = true;
  return CoreExit{exit_status_text(status), run->last_totals.value_or(model::TrafficStats{})};
}

}  // namespace

// The restore the supervisors are to hold, and the line to the latest one. Plain data behind
// a plain mutex: the proxy switch sets it from a blocking thread.
struct CoreManager::RestoreCell {
  std::mutex mutex;
  std::optional<runtime::supervisor::ProxyRestore> restore;
  std::shared_ptr<runtime::SupervisorLine> line;

  void hand_over() {
    if (line && !line->send(restore)) line.reset();
  }
};

struct CoreManager::Fixed {
  fs::path data_dir;
  BuildOptions build;
  ConfigSource config_source;
  std::optional<fs::path> program_dir;
  std::optional<std::string> search_path;
  runtime::Duration stop_grace;
  runtime::Duration stats_limit;
  std::optional<fs::path> supervisor;
  std::size_t singbox_reply_cap;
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
                                                       std::move(options.supervisor), options.singbox_reply_cap});
  manager.lifecycle_ = std::make_shared<runtime::FifoMutex>();
  manager.child_ = std::make_shared<runtime::Guarded<ChildSlot>>();
  manager.exit_listener_ = std::make_shared<ExitListener>();
  manager.restore_ = std::make_shared<RestoreCell>();
  manager.core_type_ = std::make_shared<runtime::Guarded<model::CoreType>>(model::CoreType::SingBox);
  manager.socks_port_ = std::make_shared<runtime::Guarded<std::uint16_t>>(default_socks_port);
  manager.http_port_ = std::make_shared<runtime::Guarded<std::uint16_t>>(default_http_port);
  manager.resource_dir_ = std::make_shared<runtime::Guarded<std::optional<fs::path>>>();
  manager.logs_ = std::make_shared<runtime::Guarded<LogBuffer>>();
  manager.xray_stats_ = std::make_shared<runtime::SingleFlight<std::optional<model::TrafficStats>>>();
  manager.xray_client_ = std::make_shared<XrayStatsClient>();
  manager.control_secret_ = std::make_shared<runtime::Guarded<std::string>>();
  manager.singbox_totals_ = std::make_shared<runtime::Guarded<model::TrafficStats>>();
  return manager;
}

const fs::path& CoreManager::data_dir() const { return fixed_->data_dir; }
fs::path CoreManager::config_path() const { return fixed_->data_dir / running_config_name; }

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
  std::optional<CoreExit> ended;
  bool running = false;
  {
    auto slot = co_await child_->lock();
    auto run = slot->running;
    if (!run) co_return false;
    auto status = run->process.try_wait();
    if (!status) co_return false;  // the query failed: keep the handle
    if (*status) {
      // The watch of its end settles its record.
      ended = note_own_end(*slot, run, **status);
    } else {
      running = true;
    }
  }
  if (ended) report(std::move(*ended));
  co_return running;
}

Task<void> CoreManager::stop() {
  auto lifecycle = co_await lifecycle_->lock();
  co_await stop_locked();
}

Task<void> CoreManager::stop_locked() {
  std::shared_ptr<CoreRun> run;
  {
    auto slot = co_await child_->lock();
    if (slot->latest) slot->latest->lost = false;
    run = std::exchange(slot->running, nullptr);
    if (!run) co_return;
    run->stopping = true;
  }
  logger()->info("Stopping core process");
  try {
    co_await run->process.terminate(fixed_->stop_grace);
  } catch (const std::exception& error) {
    // Dropping the handle below still kills and reaps it.
    logger()->debug("Waiting for the core failed: {}", error.what());
  }
  co_await settle_core(fixed_->data_dir, run->record);
}

void CoreManager::set_proxy_restore(std::optional<runtime::supervisor::ProxyRestore> restore) {
  std::lock_guard lock(restore_->mutex);
  restore_->restore = std::move(restore);
  restore_->hand_over();
}

void CoreManager::set_exit_listener(ExitListener listener) { *exit_listener_ = std::move(listener); }

Task<bool> CoreManager::connection_lost() {
  auto slot = co_await child_->lock();
  co_return slot->latest && slot->latest->lost;
}

Task<std::optional<model::TrafficStats>> CoreManager::last_totals() {
  auto slot = co_await child_->lock();
  if (!slot->latest) co_return std::nullopt;
  co_return slot->latest->last_totals;
}

void CoreManager::report(CoreExit exit) const {
  logger()->error("The core ended by itself ({}): the connection is lost", exit.status);
  if (*exit_listener_) (*exit_listener_)(std::move(exit));
}

// Waits for the run's end; an end nobody asked for is reported at once. The end seen is the
// supervisor's: a core that outlived it (one with file capabilities does) is ended here too.
Task<void> CoreManager::watch_end(CoreManager self, std::shared_ptr<CoreRun> run, runtime::EndWatch watch) {
  for (;;) {
    co_await watch.wait();
    std::optional<CoreExit> ended;
    bool seen = false;
    {
      auto slot = co_await self.child_->lock();
      // A stop settles what it ended.
      if (run->stopping) co_return;
      auto status = run->process.try_wait();
      if (status && *status) {
        seen = true;
        // Before its start succeeded the end is that start's failure, which its health check
        // reports.
        if (run->started) ended = note_own_end(*slot, run, **status);
      }
    }
    if (seen) {
      if (ended) self.report(std::move(*ended));
      co_await settle_core(self.fixed_->data_dir, run->record);
      co_return;
    }
    // The descriptor said ended and the status query did not agree: ask again later.
    co_await runtime::sleep_for(std::chrono::seconds(1));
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

  // A new secret for the control interface at every start: only who can read the document
  // (the user's own files) can ask the core what it carries.
  auto secret = platform::random_hex_token(control_secret_bytes);
  if (!secret) co_return std::unexpected("Cannot make a secret for the core's control interface: " + secret.error().message());
  co_await control_secret_->set(*secret);
  co_await singbox_totals_->set(model::TrafficStats{});

  auto produced =
      fixed_->config_source(ConfigRequest{server, core_type, socks_port, http_port, tun, rules, default_route, *secret});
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
  // A core an earlier run left behind (one with file capabilities outlives its supervisor)
  // would hold our ports for good.
  // So would one of this run whose supervisor ended before it.
  if (auto orphans = end_orphaned_cores(fixed_->data_dir, true); !orphans.empty()) co_await wait_for_end(std::move(orphans));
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

  auto arguments = launch_arguments(core_type, config_path);
  std::vector<std::string> command{binary->string()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  auto child = manager::spawn_hidden(context_, runtime::Supervision{*fixed_->supervisor, fixed_->stop_grace}, *binary,
                                     std::move(arguments));
  if (!child) co_return std::unexpected(child.error().message());
  auto record = record_core(fixed_->data_dir, child->pid(), socks_port, http_port, std::move(command));
  {
    // A restart keeps the system proxy on us: its new supervisor must know what to put back.
    std::lock_guard lock(restore_->mutex);
    restore_->line = child->supervisor_line();
    if (restore_->restore) restore_->hand_over();
  }

  std::array streams{child->take_stdout(), child->take_stderr()};
  for (auto& stream : streams) {
    if (stream) runtime::spawn(context_.executor, manager::read_core_output(std::move(*stream), logs_), "core output reader");
  }

  auto run = std::make_shared<CoreRun>(std::move(*child), std::move(record));
  {
    auto slot = co_await child_->lock();
    // Empty: this start stopped the last core under the lifecycle lock it still holds, and
    // only a start fills the slot, so no core is left here to end.
    slot->running = run;
    slot->latest = run;
  }
  // Watched before the health check, so that no end can slip between the check and the watch
  // (a watch made after an end still sees it).
  if (auto watch = run->process.watch_end(context_.executor)) {
    runtime::spawn(context_.executor, watch_end(*this, run, std::move(*watch)), "core end watch");
  } else {
    logger()->debug("Cannot watch the core's end, only poll it: {}", watch.error().message());
  }
  co_return co_await health_check(std::move(run), socks_port, std::move(produced->start_hint));
}

// The start's own handle decides: is_running() may have emptied the slot meanwhile, and
// the handle keeps the exit status it saw.
Task<std::expected<void, std::string>> CoreManager::health_check(std::shared_ptr<CoreRun> run,
                                                                  std::uint16_t socks_port, std::string start_hint) {
  // With `confirm`, a core that still runs counts as started in the same step, so that its
  // end is either this start's failure or a lost connection, never neither.
  auto exited = [&](bool confirm) -> Task<std::optional<std::string>> {
    auto slot = co_await child_->lock();
    auto status = run->process.try_wait();
    if (!status || !*status) {  // a failed query counts as running
      if (confirm) run->started = true;
      co_return std::nullopt;
    }
    if (slot->running == run) slot->running.reset();
    std::string text = "Core exited with status: " + exit_status_text(**status) + ". Check the config.";
    if (!start_hint.empty()) text += " " + start_hint + ".";
    co_return text;
  };

  std::chrono::milliseconds waited{0};
  for (auto sleep : health_check_sleeps) {
    co_await runtime::sleep_for(sleep);
    waited += sleep;
    if (auto text = co_await exited(false)) co_return std::unexpected(*text);
    if (!co_await runtime::probe_loopback_port(socks_port, health_probe_limit)) {
      // The port answered; it is the core's only if the core still runs.
      if (auto text = co_await exited(true)) co_return std::unexpected(*text);
      logger()->info("Core started in ~{}ms  SOCKS :{}", waited.count(), socks_port);
      co_return std::expected<void, std::string>{};
    }
  }
  if (auto text = co_await exited(true)) co_return std::unexpected(*text);
  logger()->warn("SOCKS port not open after health check \xE2\x80\x94 core may still be starting");
  co_return std::expected<void, std::string>{};
}

Task<model::TrafficStats> CoreManager::get_traffic_stats() {
  std::shared_ptr<CoreRun> run;
  {
    auto slot = co_await child_->lock();
    run = slot->running;
  }
  auto totals = co_await query_stats(co_await core_type_->get());
  if (!totals) co_return model::TrafficStats{};
  if (run) {
    // Kept for the record of a connection whose core dies: it can no longer be asked.
    auto slot = co_await child_->lock();
    run->last_totals = *totals;
  }
  co_return *totals;
}

Task<std::optional<model::TrafficStats>> CoreManager::query_stats(model::CoreType core_type) {
  if (core_type == model::CoreType::SingBox) co_return co_await query_singbox_stats();
  std::function<Task<std::optional<model::TrafficStats>>()> query = [self = *this]() mutable {
    return self.query_xray_stats();
  };
  co_return co_await xray_stats_->run(std::move(query));
}

Task<std::optional<model::TrafficStats>> CoreManager::query_singbox_stats() {
  auto url = "http://" + std::string(loopback_address) + ":" + std::to_string(fixed_->build.clash_api_port) +
             "/connections";
  auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(fixed_->stats_limit);
  auto secret = co_await control_secret_->get();
  // Named, not a temporary inside the co_await expression: g++ 12 destroys captures of such
  // temporaries twice.
  auto fetch = [url, limit, secret, cap = fixed_->singbox_reply_cap] { return fetch_without_proxy(url, limit, secret, cap); };
  auto body = co_await runtime::run_blocking(context_.blocking, std::move(fetch));
  if (!body) {
    if (body.error().over_cap) {
      // Thousands of open connections: the totals have not gone back to zero.
      logger()->debug("Traffic stats unavailable: the control interface's reply is larger than {} bytes",
                      fixed_->singbox_reply_cap);
      co_return co_await singbox_totals_->get();
    }
    logger()->debug("Traffic stats unavailable: {}", body.error().text);
    co_return std::nullopt;
  }
  auto totals = parse_singbox_connections(*body);
  if (!totals) {
    logger()->debug("Traffic stats unavailable: {}", totals.error());
    co_return std::nullopt;
  }
  co_await singbox_totals_->set(*totals);
  co_return *totals;
}

Task<std::optional<model::TrafficStats>> CoreManager::query_xray_stats() {
  auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(fixed_->stats_limit);
  // Named, not a temporary inside the co_await expression (see query_singbox_stats).
  auto ask = [client = xray_client_, port = fixed_->build.xray_stats_port, limit] { return client->query(port, limit); };
  auto totals = co_await runtime::run_blocking(context_.blocking, std::move(ask));
  if (!totals) {
    logger()->debug("Traffic stats unavailable: {}", totals.error());
    co_return std::nullopt;
  }
  co_return *totals;
}

}  // namespace vorna::core
