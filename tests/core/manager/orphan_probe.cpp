// Starts a core through a CoreManager, then obeys its standard input: "stop" stops the core
// and answers "stopped", "start" starts it again (a connect) and answers as the first start
// did; otherwise it waits to be killed. The orphan test kills it, its supervisor, or both, or
// stops the core, and checks that no process of the core is left.
//   orphan_probe <core> <data dir> <socks port> <pid file>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/manager.hpp"

int main(int argc, char** argv) {
  if (argc != 5) return 64;
  namespace fs = std::filesystem;
  fs::path core = argv[1];
  fs::path data_dir = argv[2];
  int socks_port = std::stoi(argv[3]);
  std::string pid_file = argv[4];

  vorna::runtime::Runtime runtime;
  vorna::core::CoreManagerOptions options;
  options.data_dir = data_dir;
  options.program_dir = std::nullopt;
  options.search_path = "";
  options.supervisor = VORNA_CORE_SUPERVISOR;
  options.config_source = [&](const vorna::core::ConfigRequest&) {
    nlohmann::json fake{{"listen_port", socks_port}, {"pid_file", pid_file}};
    return std::expected<vorna::core::ProducedConfig, std::string>(vorna::core::ProducedConfig{{{"fake", fake}}, false});
  };
  auto resource = data_dir / "resource";
  fs::create_directories(resource);
  fs::remove(resource / "sing-box");  // a probe of an earlier round may have made it
  fs::create_symlink(core, resource / "sing-box");
  auto manager = vorna::core::CoreManager::create(runtime.context(), options);
  runtime.block_on(manager.apply_startup_settings(resource, vorna::model::CoreType::SingBox,
                                                  static_cast<std::uint16_t>(socks_port), 0));
  auto start = [&] {
    auto started = runtime.block_on(manager.start(vorna::model::Server{}, {}, "proxy", false));
    std::printf("%s\n", started ? "started" : started.error().c_str());
    std::fflush(stdout);
  };
  start();
  for (std::string line; std::getline(std::cin, line);) {
    if (line == "start") start();
    if (line == "stop") {
      runtime.block_on(manager.stop());
      std::printf("stopped\n");
      std::fflush(stdout);
    }
  }
  for (;;) ::pause();
}
