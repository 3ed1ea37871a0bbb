#include <algorithm>
#include <csignal>
#include <set>

#include <sys/stat.h>

#include "core/manager.hpp"
#include "support.hpp"

namespace vorna::core::testing {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

class CoreManagerTest : public FakeCoreTest {
 protected:
  json listening(int delay_ms = 0) { return json{{"listen_port", socks_port}, {"listen_delay_ms", delay_ms}}; }
  std::vector<pid_t> pids() {
    std::vector<pid_t> out;
    std::ifstream in(data.path() / "pids");
    for (pid_t pid; in >> pid;) out.push_back(pid);
    return out;
  }
};

TEST_F(CoreManagerTest, FreshManagerAndStartupSettings) {
  auto manager = CoreManager::create(runtime.context(), options());
  EXPECT_EQ(runtime.block_on(manager.get_core_type()), model::CoreType::SingBox);
  EXPECT_EQ(runtime.block_on(manager.get_socks_port()), 10808);
  EXPECT_EQ(runtime.block_on(manager.get_http_port()), 10809);
  EXPECT_FALSE(runtime.block_on(manager.is_running()));
  EXPECT_TRUE(runtime.block_on(manager.get_logs()).empty());
  // The data folder exists now, private, and the creation was logged.
  EXPECT_TRUE(fs::is_directory(manager.data_dir()));
  EXPECT_EQ(fs::status(manager.data_dir()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(log.count("CoreManager data_dir: " + manager.data_dir().string() + " (exists=true)"), 1);

  runtime.block_on(manager.apply_startup_settings(resource.path(), model::CoreType::Xray, 2080, 2081));
  EXPECT_EQ(runtime.block_on(manager.get_core_type()), model::CoreType::Xray);
  EXPECT_EQ(runtime.block_on(manager.get_socks_port()), 2080);
  EXPECT_EQ(runtime.block_on(manager.get_http_port()), 2081);
  EXPECT_EQ(runtime.block_on(manager.find_core_binary(model::CoreType::Xray)), resource.path() / "xray");
}

TEST_F(CoreManagerTest, OutputLinesAreSplitDecodedAndKeptInOrderPerStream) {
  set_fake({{"listen_port", socks_port},
            {"stdout", {"a\r\nb\n\nc"}},
            {"stderr", json::array({"e1 stray\rcr\n", json{{"hex", "6261642dff2d6279746573"}}, "\n", "e3 after bad\n",
                                    "e4 ends in two\r\r\n"})}});
  auto manager = make_manager();
  ASSERT_TRUE(start(manager));
  auto lines = wait_for_logs(manager, [](const auto& l) { return l.size() >= 7; });
  std::vector<std::string> out, err;
  for (const auto& line : lines) (line.starts_with("e") || line.starts_with("bad") ? err : out).push_back(line);
  // "c" has no line ending: it arrives only at the end of the stream.
  EXPECT_EQ(out, (std::vector<std::string>{"a", "b", ""}));
  // Invalid UTF-8 is replaced and the reader goes on.
  EXPECT_EQ(err, (std::vector<std::string>{"e1 stray\rcr", "bad-\xEF\xBF\xBD-bytes", "e3 after bad", "e4 ends in two\r"}));
  runtime.block_on(manager.stop());
  lines = wait_for_logs(manager, [](const auto& l) { return std::find(l.begin(), l.end(), "c") != l.end(); });
  EXPECT_NE(std::find(lines.begin(), lines.end(), "c"), lines.end());
}

TEST_F(CoreManagerTest, LogBufferKeepsTheNewest1500WhenItPasses2000) {
  auto manager = make_manager();
  for (int count : {2000, 2001}) {
    set_fake({{"listen_port", socks_port}, {"repeat_stdout", {{"count", count}, {"prefix", "line "}}}});
    ASSERT_TRUE(start(manager));
    auto last = "line " + std::to_string(count);
    auto lines = wait_for_logs(manager, [&](const auto& l) { return !l.empty() && l.back() == last; });
    if (count == 2000) {
      ASSERT_EQ(lines.size(), 2000u);
      EXPECT_EQ(lines.front(), "line 1");
    } else {
      ASSERT_EQ(lines.size(), 1500u);
      EXPECT_EQ(lines.front(), "line 502");
      EXPECT_EQ(lines.back(), "line 2001");
    }
  }
  runtime.block_on(manager.clear_logs());
  EXPECT_TRUE(runtime.block_on(manager.get_logs()).empty());
}

TEST_F(CoreManagerTest, HealthCheckReportsTheRoundInWhichThePortOpened) {
  auto manager = make_manager();
  // The figures the schedule can report: the sums of its sleeps.
  std::vector<long> sums;
  long sum = 0;
  for (auto sleep : health_check_sleeps) sums.push_back(sum += sleep.count());
  EXPECT_EQ(sums, (std::vector<long>{100, 250, 450, 650, 900, 1200, 1500, 1900}));
  // The figure is the sum of the sleeps, not the time taken: on a quiet machine a port that
  // opens after 300 ms is found at 450, on a loaded one the sleeps overrun and any round may
  // see it. What holds everywhere: a figure of the schedule, and a start that lasted at least
  // as long as the port took to open.
  for (int delay_ms : {0, 300}) {
    set_fake(listening(delay_ms));
    auto before = log.texts(spdlog::level::info).size();
    auto began = Clock::now();
    ASSERT_TRUE(start(manager));
    EXPECT_GE(Clock::now() - began, std::chrono::milliseconds(std::max(delay_ms, 100)));
    auto info = log.texts(spdlog::level::info);
    ASSERT_GT(info.size(), before);
    const std::string prefix = "Core started in ~", suffix = "ms  SOCKS :" + std::to_string(socks_port);
    ASSERT_TRUE(info.back().starts_with(prefix) && info.back().ends_with(suffix)) << info.back();
    long reported = std::stol(info.back().substr(prefix.size(), info.back().size() - prefix.size() - suffix.size()));
    EXPECT_NE(std::find(sums.begin(), sums.end(), reported), sums.end()) << reported;
    EXPECT_TRUE(runtime.block_on(manager.is_running()));
  }
  // The start line names the core, the TUN mark, the server and its endpoint.
  EXPECT_EQ(log.count("Starting SingBox for 'Home' (192.0.2.10:443)"), 2);
  set_fake(listening());
  ASSERT_TRUE(start(manager, /*tun=*/true));
  EXPECT_EQ(log.count("Starting SingBox [TUN] for 'Home' (192.0.2.10:443)"), 1);
}

TEST_F(CoreManagerTest, CoreThatNeverOpensThePortStillCountsAsStarted) {
  set_fake(json::object());
  auto manager = make_manager();
  auto started_at = Clock::now();
  ASSERT_TRUE(start(manager));
  EXPECT_GE(Clock::now() - started_at, 1900ms);
  EXPECT_EQ(log.texts(spdlog::level::warn),
            std::vector<std::string>{"SOCKS port not open after health check \xE2\x80\x94 core may still be starting"});
  EXPECT_TRUE(runtime.block_on(manager.is_running()));
}

TEST_F(CoreManagerTest, CoreThatExitsFailsTheStartAndLeavesItsLines) {
  auto manager = make_manager();
  struct Case {
    json fake;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{{"stderr", {"failed to load config\n"}}, {"exit_after_ms", 0}, {"exit_code", 1}},
       "Core exited with status: exit code: 1. Check the config."},
      {{{"stderr", {"failed to load config\n"}}, {"exit_after_ms", 0}, {"signal", SIGSEGV}},
       "Core exited with status: signal: 11 (SIGSEGV). Check the config."},
  };
  for (const auto& c : cases) {
    set_fake(c.fake);
    auto result = start(manager);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.message);
    EXPECT_FALSE(runtime.block_on(manager.is_running()));
    auto lines = wait_for_logs(manager, [](const auto& l) { return !l.empty(); });
    EXPECT_EQ(lines, std::vector<std::string>{"failed to load config"});
  }
}

TEST_F(CoreManagerTest, EachStageFailsWithItsMessage) {
  auto manager = make_manager();
  auto config = manager.config_path();

  // A running core whose fate the failures below decide.
  auto start_running = [&] {
    set_fake({{"listen_port", socks_port}, {"stdout", {"previous core\n"}}});
    ASSERT_TRUE(start(manager));
    wait_for_logs(manager, [](const auto& l) { return !l.empty(); });
    ASSERT_TRUE(runtime.block_on(manager.is_running()));
  };

  // TUN with Xray-core: refused before anything changes, the running core included.
  start_running();
  auto before = read_file(config);
  runtime.block_on(manager.set_core_type(model::CoreType::Xray));
  auto tun = start(manager, true);
  ASSERT_FALSE(tun);
  EXPECT_EQ(tun.error(), "TUN mode requires sing-box. Switch core to sing-box in settings.");
  EXPECT_TRUE(runtime.block_on(manager.is_running()));
  EXPECT_EQ(read_file(config), before);
  runtime.block_on(manager.set_core_type(model::CoreType::SingBox));

  // A builder's refusal comes back unchanged; the earlier core has been stopped.
  set_refusal("Hysteria2 is not supported by Xray-core");
  auto refused = start(manager);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Hysteria2 is not supported by Xray-core");
  EXPECT_FALSE(runtime.block_on(manager.is_running()));
  EXPECT_EQ(read_file(config), before);
  set_refusal(std::nullopt);

  // The configuration cannot be written: a folder stands where the file goes.
  fs::remove(config);
  fs::create_directory(config);
  for (bool merged : {false, true}) {
    set_merged(merged);
    auto unwritable = start(manager);
    ASSERT_FALSE(unwritable);
    EXPECT_EQ(unwritable.error(), std::string(merged ? "Cannot write merged config to " : "Cannot write config to ") +
                                      config.string() + ": Is a directory");
  }
  set_merged(false);
  fs::remove(config);

  // No executable anywhere: the lookup's message; the configuration is the new one and the
  // lines of the previous core are still there.
  start_running();
  fs::remove(resource.path() / "sing-box");
  auto missing = runtime.block_on(manager.start(server("Other"), {}, "proxy", false));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), core_not_found_message(model::CoreType::SingBox, manager.data_dir()));
  EXPECT_EQ(json::parse(read_file(config))["server"], "Other");
  EXPECT_EQ(runtime.block_on(manager.get_logs()), std::vector<std::string>{"previous core"});

  // Found but not executable: the system's error text; the log buffer was emptied.
  write_file(resource.path() / "sing-box", "not a program");
  auto refused_exec = start(manager);
  ASSERT_FALSE(refused_exec);
  EXPECT_EQ(refused_exec.error(), "Permission denied");
  EXPECT_TRUE(runtime.block_on(manager.get_logs()).empty());
}

TEST_F(CoreManagerTest, LaunchArgumentsAndThePrivateConfigurationFile) {
  auto manager = make_manager();
  auto args_file = data.path() / "args";
  for (auto type : {model::CoreType::Xray, model::CoreType::SingBox}) {
    runtime.block_on(manager.set_core_type(type));
    auto fake = listening();
    fake["args_file"] = args_file.string();
    set_fake(fake);
    ASSERT_TRUE(start(manager));
    auto config = manager.config_path().string();
    EXPECT_EQ(read_file(args_file), type == model::CoreType::Xray ? "-config\n" + config + "\n" : "run\n-c\n" + config + "\n");
    EXPECT_EQ(log.count(std::string("Starting ") + (type == model::CoreType::Xray ? "Xray" : "SingBox") +
                        " for 'Home' (192.0.2.10:443)"),
              1);
  }
  struct stat info {};
  ASSERT_EQ(::stat(manager.config_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Sorted keys, two spaces, no final line feed.
  auto text = read_file(manager.config_path());
  EXPECT_TRUE(text.starts_with("{\n  \"fake\": {"));
  EXPECT_NE(text.back(), '\n');
}

TEST_F(CoreManagerTest, ALinkPlantedAtTheConfigurationIsReplacedNotFollowed) {
  auto manager = make_manager();
  auto target = data.path() / "victim.txt";
  write_file(target, "keep me");
  ::chmod(target.c_str(), 0644);
  fs::create_directories(manager.config_path().parent_path());
  fs::create_symlink(target, manager.config_path());
  set_fake(listening());
  ASSERT_TRUE(start(manager));
  EXPECT_EQ(read_file(target), "keep me");
  EXPECT_FALSE(fs::is_symlink(manager.config_path()));
  EXPECT_TRUE(read_file(manager.config_path()).starts_with("{\n  \"fake\": {"));
  struct stat info {};
  ASSERT_EQ(::stat(manager.config_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(CoreManagerTest, StopEndsTheCoreOnceAndKillsOneThatIgnoresTheRequest) {
  auto manager = make_manager();
  runtime.block_on(manager.stop());  // nothing runs: nothing logged
  EXPECT_EQ(log.count("Stopping core process"), 0);

  set_fake({{"listen_port", socks_port}, {"pid_file", (data.path() / "pids").string()}, {"ignore_sigterm", true}});
  ASSERT_TRUE(start(manager));
  auto started = pids();
  ASSERT_EQ(started.size(), 1u);
  auto stop_began = Clock::now();
  runtime.block_on(manager.stop());
  runtime.block_on(manager.stop());
  EXPECT_GE(Clock::now() - stop_began, 900ms);  // the grace passed before SIGKILL
  EXPECT_EQ(log.count("Stopping core process"), 1);
  EXPECT_FALSE(process_alive(started[0]));
  EXPECT_FALSE(loopback_port_open(socks_port));
  EXPECT_FALSE(runtime.block_on(manager.is_running()));
}

TEST_F(CoreManagerTest, IsRunningNoticesACoreThatEnded) {
  auto ending = data.path() / "end now";
  set_fake({{"listen_port", socks_port}, {"exit_on_file", ending.string()}, {"exit_code", 0}});
  auto manager = make_manager();
  ASSERT_TRUE(start(manager));
  EXPECT_TRUE(runtime.block_on(manager.is_running()));
  write_file(ending, "");
  bool running = true;
  for (int i = 0; i < 2000 && running; ++i) {
    running = runtime.block_on(manager.is_running());
    if (running) std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(running);
  EXPECT_FALSE(runtime.block_on(manager.is_running()));
  runtime.block_on(manager.stop());
  EXPECT_EQ(log.count("Stopping core process"), 0);
}

TEST_F(CoreManagerTest, OverlappingStartsLeaveExactlyOneCore) {
  set_fake({{"listen_port", socks_port}, {"pid_file", (data.path() / "pids").string()}});
  auto manager = make_manager();
  std::vector<std::expected<void, std::string>> results(4);
  runtime.block_on([&]() -> runtime::Task<void> {
    std::atomic<int> done = 0;
    for (auto& result : results) {
      runtime::spawn(runtime.executor(), [&]() -> runtime::Task<void> {
        result = co_await manager.start(server(), {}, "proxy", false);
        done++;
      });
    }
    while (done.load() < 4) co_await runtime::sleep_for(10ms);
  });
  for (const auto& result : results) EXPECT_TRUE(result) << result.error();
  auto started = pids();
  ASSERT_EQ(started.size(), 4u);
  int alive = 0;
  for (auto pid : started) alive += process_alive(pid) ? 1 : 0;
  EXPECT_EQ(alive, 1);
  EXPECT_TRUE(runtime.block_on(manager.is_running()));
  EXPECT_EQ(log.count("Stopping core process"), 3);
}

TEST_F(CoreManagerTest, APortHeldByAnotherProgramIsRefusedBeforeTheLaunch) {
  auto manager = make_manager();
  set_fake({{"listen_port", socks_port}, {"pid_file", (data.path() / "pids").string()}});
  for (auto port : {socks_port, http_port}) {
    // Another program listens where the core would.
    int foreign = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(foreign, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(foreign, 8), 0);
    auto result = start(manager);
    ::close(foreign);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Port " + std::to_string(port) + " is already in use by another program");
    EXPECT_FALSE(runtime.block_on(manager.is_running()));
  }
  EXPECT_TRUE(pids().empty()) << "a core was launched";
  // Free again: the start goes through (connections left in TIME_WAIT do not count).
  ASSERT_TRUE(start(manager));
  ASSERT_TRUE(start(manager));
  EXPECT_EQ(pids().size(), 2u);
}

TEST_F(CoreManagerTest, AnExitSeenByAStatusPollStillFailsTheStart) {
  // The interface polls the status while the core starts; the poll may notice the exit
  // first and empty the slot.
  set_fake({{"stderr", {"bad config\n"}}, {"exit_after_ms", 150}, {"exit_code", 1}});
  auto manager = make_manager();
  std::atomic<bool> starting = true;
  std::atomic<bool> polling = true;
  std::atomic<int> polls = 0;
  auto result = runtime.block_on([&]() -> runtime::Task<std::expected<void, std::string>> {
    runtime::spawn(runtime.executor(), [&]() -> runtime::Task<void> {
      while (starting.load()) {
        co_await manager.is_running();
        polls++;
        co_await runtime::sleep_for(10ms);
      }
      polling = false;
    });
    auto started = co_await manager.start(server(), {}, "proxy", false);
    starting = false;
    // The poller uses the manager and the counters of this test: it must end before they go.
    while (polling.load()) co_await runtime::sleep_for(1ms);
    co_return started;
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Core exited with status: exit code: 1. Check the config.");
  EXPECT_GT(polls.load(), 0);
  EXPECT_FALSE(runtime.block_on(manager.is_running()));
}

TEST_F(CoreManagerTest, AnEndlessLineIsCutInto64KiBPieces) {
  set_fake({{"listen_port", socks_port}, {"long_line", 1024 * 1024}});
  auto manager = make_manager();
  ASSERT_TRUE(start(manager));
  auto lines = wait_for_logs(manager, [](const auto& l) { return !l.empty() && l.back() == "end"; });
  ASSERT_EQ(lines.size(), 17u);
  const std::string piece(64 * 1024, 'x');
  for (std::size_t i = 0; i + 2 < lines.size(); ++i) EXPECT_EQ(lines[i], piece + " [line cut at 64 KiB]") << i;
  EXPECT_EQ(lines[15], piece);  // the last piece ends where the line feed was
  EXPECT_EQ(lines[16], "end");
}

TEST_F(CoreManagerTest, HealthCheckUsesThePortReadAtTheStart) {
  set_fake(listening());
  auto manager = make_manager();
  runtime.block_on([&]() -> runtime::Task<void> {
    // The ports change once the start has read them (its start line comes after that).
    runtime::spawn(runtime.executor(), [&]() -> runtime::Task<void> {
      while (log.count("Starting SingBox for 'Home' (192.0.2.10:443)") == 0) co_await runtime::sleep_for(1ms);
      co_await manager.set_ports(free_loopback_port(), free_loopback_port());
    });
    auto result = co_await manager.start(server(), {}, "proxy", false);
    EXPECT_TRUE(result);
  });
  // The probes went on to the port read at the start.
  auto info = log.texts(spdlog::level::info);
  ASSERT_FALSE(info.empty());
  EXPECT_TRUE(info.back().starts_with("Core started in ~")) << info.back();
  EXPECT_TRUE(info.back().ends_with("  SOCKS :" + std::to_string(socks_port))) << info.back();
}

}  // namespace
}  // namespace vorna::core::testing
