#pragma once

// The core manager: owns the running proxy core (at most one), the configured core type,
// the two local ports, the resource folder searched first for core executables, and the
// buffer of the core's output lines.
//
// A CoreManager is a handle: copies share the same cells. Every field but the data folder
// lives in a cell of its own behind a FIFO async mutex. Lock order: the caller's state lock,
// then the lifecycle lock (held across the whole of start and stop, so that two overlapping
// restarts can never run a core on the other's configuration or leave none running), then
// one field lock at a time. Every operation but create() is a task of the runtime.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/config_constants.hpp"
#include "core/config_source.hpp"
#include "core/core_output.hpp"
#include "core/traffic_stats.hpp"
#include "model/enums.hpp"
#include "model/results.hpp"
#include "model/routing.hpp"
#include "model/server.hpp"
#include "platform/executables.hpp"
#include "runtime/fifo_mutex.hpp"
#include "runtime/guarded.hpp"
#include "runtime/process.hpp"
#include "runtime/runtime.hpp"
#include "runtime/single_flight.hpp"
#include "runtime/supervisor_protocol.hpp"

namespace vorna::core {


class XrayStatsClient;

inline constexpr std::uint16_t default_socks_port = 10808;
inline constexpr std::uint16_t default_http_port = 10809;

// The health check: a sleep before each of the eight probes of the SOCKS port.
inline constexpr std::array<std::chrono::milliseconds, 8> health_check_sleeps{
    std::chrono::milliseconds(100), std::chrono::milliseconds(150), std::chrono::milliseconds(200),
    std::chrono::milliseconds(200), std::chrono::milliseconds(250), std::chrono::milliseconds(300),
    std::chrono::milliseconds(300), std::chrono::milliseconds(400)};

// The random bytes of the secret of sing-box's control interface (written as hex digits).
inline constexpr std::size_t control_secret_bytes = 32;

// The time limit of each probe: a connect to a listener with a full accept queue hangs.
inline constexpr std::chrono::milliseconds health_probe_limit{1000};

inline constexpr std::string_view tun_requires_singbox_message =
    "TUN mode requires sing-box. Switch core to sing-box in settings.";

// "Port 10808 is already in use by another program"
std::string port_in_use_message(std::uint16_t port);
// The supervisor of the cores is missing (a broken installation).
std::string supervisor_missing_message(const std::filesystem::path& supervisor);

struct CoreManagerOptions {
  std::filesystem::path data_dir;  // created (0700) by create() when missing
  // The local control ports and public addresses written into configurations; the traffic
  // statistics read the same control ports.
  BuildOptions build = {};
  // Empty: the builders and the custom merge with `build`.
  ConfigSource config_source = {};
  // Where the lookup searches after the resource folder: the running program's folder (none:
  // skipped), and the search path (unset: $PATH, read at each lookup).
  std::optional<std::filesystem::path> program_dir = platform::program_dir();
  std::optional<std::string> search_path = std::nullopt;
  // How long a stopped core may take to end after SIGTERM before it gets SIGKILL.
  runtime::Duration stop_grace = std::chrono::seconds(2);
  // The supervisor every core runs under, beside the program (installed and in the build
  // tree alike); none when the program's own path is unknown.
  std::optional<std::filesystem::path> supervisor = platform::program_dir().transform(
      [](const std::filesystem::path& dir) { return dir / runtime::supervisor::executable_name; });
  // The limit of each statistics query.
  runtime::Duration stats_limit = std::chrono::seconds(2);
  // The largest reply of sing-box's control interface that is read.
  std::size_t singbox_reply_cap = singbox_connections_cap;
};

// A core that ended without being asked to after its start had succeeded: the connection
// through it is lost.
struct CoreExit {
  std::string status;                  // "exit code: 1", "signal: 9 (SIGKILL)"
  model::TrafficStats last_totals;     // the last totals read from it; (0, 0) when none were
};

// Told of every such end, at once, on a thread of the runtime; must not block.
using ExitListener = std::function<void(CoreExit)>;

namespace manager {

// Starts `program` as a hidden child under `supervisor`: standard input /dev/null, standard
// output and standard error piped to us, its whole process group ended with us. The
// operating system's error when it fails.
std::expected<runtime::ChildProcess, std::error_code> spawn_hidden(runtime::Context context,
                                                                    runtime::Supervision supervisor,
                                                                    const std::filesystem::path& program,
                                                                    std::vector<std::string> args);

}  // namespace manager

class CoreManager {
 public:
  // Creates the data folder when missing and logs it; the cells take their defaults
  // (SingBox, 10808, 10809, no resource folder, no core, no lines).
  static CoreManager create(runtime::Context context, CoreManagerOptions options);

  const std::filesystem::path& data_dir() const;
  // The runtime the manager's tasks and cores run on.
  runtime::Context runtime_context() const { return context_; }
  std::filesystem::path config_path() const;  // data_dir / running_config_name

  runtime::Task<void> apply_startup_settings(std::filesystem::path resource_dir, model::CoreType core_type,
                                             std::uint16_t socks_port, std::uint16_t http_port);
  runtime::Task<void> set_resource_dir(std::filesystem::path dir);
  runtime::Task<model::CoreType> get_core_type();
  runtime::Task<void> set_core_type(model::CoreType core_type);
  runtime::Task<std::uint16_t> get_socks_port();
  runtime::Task<std::uint16_t> get_http_port();
  runtime::Task<void> set_ports(std::uint16_t socks_port, std::uint16_t http_port);

  // Whether a core runs now; forgets a core that has ended.
  runtime::Task<bool> is_running();
  // Ends the running core, if any (SIGTERM, SIGKILL after the grace). Never fails.
  runtime::Task<void> stop();

  // What the core's supervisor puts back should this program die without doing so itself:
  // handed to the running core's supervisor at once and to every one started later; nothing
  // takes it back. Any thread; it waits only while a supervisor reads.
  void set_proxy_restore(std::optional<runtime::supervisor::ProxyRestore> restore);

  // Who is told when a started core ends by itself (a crash, a kill, its own exit); set once,
  // before the first start. The end is noticed as it happens, not at the next poll.
  void set_exit_listener(ExitListener listener);
  // Whether the latest core ended by itself after it had started; false again after the
  // next start or stop.
  runtime::Task<bool> connection_lost();
  // The last totals read from the latest core (also after its end); none before the first.
  runtime::Task<std::optional<model::TrafficStats>> last_totals();

  runtime::Task<std::vector<std::string>> get_logs();
  runtime::Task<void> clear_logs();

  // Stops any running core, writes running_config.json, finds the executable, launches it
  // and watches it through the health check. The error is the message the user sees.
  runtime::Task<std::expected<void, std::string>> start(model::Server server, std::vector<model::RoutingRule> rules,
                                                        std::string default_route, bool tun);

  runtime::Task<std::expected<std::filesystem::path, std::string>> find_core_binary(model::CoreType core_type);

  // The traffic totals of the running core; (0, 0) whatever goes wrong. Xray-core's come from
  // its statistics service over gRPC (XrayStatsClient); those queries run one at a time:
  // callers at the same moment share the running query's result.
  runtime::Task<model::TrafficStats> get_traffic_stats();

 private:
  struct Fixed;
  struct CoreRun;
  struct ChildSlot;
  struct RestoreCell;
  CoreManager() = default;

  runtime::Task<void> stop_locked();
  runtime::Task<std::expected<void, std::string>> health_check(std::shared_ptr<CoreRun> run, std::uint16_t socks_port,
                                                               std::string start_hint);
  // Outlives the start that spawned it: holds a copy of the handle, never `this`.
  static runtime::Task<void> watch_end(CoreManager self, std::shared_ptr<CoreRun> run, runtime::EndWatch watch);
  void report(CoreExit exit) const;
  runtime::Task<std::optional<model::TrafficStats>> query_stats(model::CoreType core_type);
  runtime::Task<std::optional<model::TrafficStats>> query_singbox_stats();
  runtime::Task<std::optional<model::TrafficStats>> query_xray_stats();

  runtime::Context context_{};
  std::shared_ptr<const Fixed> fixed_;
  std::shared_ptr<runtime::FifoMutex> lifecycle_;
  // The running core and the latest one; a run is shared with the start that launched it
  // until its health check ends, so that an exit noticed by is_running() meanwhile still
  // fails that start, and with the watch of its end.
  std::shared_ptr<runtime::Guarded<ChildSlot>> child_;
  std::shared_ptr<ExitListener> exit_listener_;
  std::shared_ptr<RestoreCell> restore_;
  std::shared_ptr<runtime::Guarded<model::CoreType>> core_type_;
  std::shared_ptr<runtime::Guarded<std::uint16_t>> socks_port_;
  std::shared_ptr<runtime::Guarded<std::uint16_t>> http_port_;
  std::shared_ptr<runtime::Guarded<std::optional<std::filesystem::path>>> resource_dir_;
  manager::SharedLogs logs_;
  std::shared_ptr<runtime::SingleFlight<std::optional<model::TrafficStats>>> xray_stats_;
  std::shared_ptr<XrayStatsClient> xray_client_;
  // sing-box's control interface: the secret of the running core's document, and the last
  // totals it answered, shown again when a reply outgrows the cap. Both renewed at each start.
  std::shared_ptr<runtime::Guarded<std::string>> control_secret_;
  std::shared_ptr<runtime::Guarded<model::TrafficStats>> singbox_totals_;
};

}  // namespace vorna::core
